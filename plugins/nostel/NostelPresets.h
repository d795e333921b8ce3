#pragma once
// NOSTEL's 13 factory presets, in display order. Each sets every parameter but Track: Nostel, Speed with the
// Attack and Let Go its curves give, Lift and its amount, the three holds and loudnesses, both splits, Knee and
// Output, and Look Ahead on, Mix 100, In on. The page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::nostel {

inline constexpr int kNumFactoryPresets = 13;

// Built once when the module loads, before any instance exists.
const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::nostel
