#pragma once
// ESKARI's 14 factory presets, in display order. Each sets the three macros, the boosts and attenuations as the
// macro curves give them at those positions, the three frequency selectors, Bandwidth, Mix, Output and EQ In;
// Track keeps its value. The page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::eskari {

inline constexpr int kNumFactoryPresets = 14;

const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::eskari
