#pragma once
// WENDAL's 20 factory presets, in display order. Each sets Output, EQ In, Mix and every band's On, Shape, Freq,
// Gain, Width and Steepness; Auto Gain, Phase, Quality and Analyzer take their defaults on a load, the Listen
// switches and Track keep their values. The page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::wendal {

inline constexpr int kNumFactoryPresets = 20;

const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::wendal
