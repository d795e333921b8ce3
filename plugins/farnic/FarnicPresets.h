#pragma once
// FARNIC's 11 factory presets, in display order. Each sets Depth, Time, the three band levels, Up and Down
// Amount, the six lines and both splits, Output, and In Level 0, Mix 100, In on, Auto Level on and Split
// Transparent; some set Look Ahead on and an Attack. Track, Depth Mode and the two ranges belong to no preset.
// The page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::farnic {

inline constexpr int kNumFactoryPresets = 11;

// Built once when the module loads, before any instance exists.
const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::farnic
