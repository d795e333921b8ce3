#pragma once
// TOLVEN's 16 factory presets, in display order. Each sets Tolven, Look Ahead, Mix, Output, In, Auto Level, Split,
// Knee, Release Mode, Character, the three dividers and every band but its Listen switch (41 values); Crossover,
// Crossover Q and Ratio take their defaults on a load, Track and the Listen switches keep their values. The page
// keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::tolven {

inline constexpr int kNumFactoryPresets = 16;

const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::tolven
