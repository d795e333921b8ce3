#pragma once
// MIRDAS's 11 factory presets, in display order. Each sets the three macro positions, every target as the macro
// curves give it there, the compressors' ratios and times at their fitted values, the two thresholds of the
// preset, Dips Follow on, Mix 100, In on and Auto Level on. Track keeps its value. The page keeps the same list:
// change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::mirdas {

inline constexpr int kNumFactoryPresets = 11;

const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::mirdas
