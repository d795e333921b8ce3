#pragma once
// KETHRA's 14 factory presets, in display order. Each sets Kethra, Drive, Edge, Soft, Ceiling, Mix, Delta, Limit,
// Clip In and Auto Level, Drive and Soft as the macros give them for Kethra and Edge; Ceiling Lift and Sample Clip
// take their defaults on a load and Track keeps its value. The page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::kethra {

inline constexpr int kNumFactoryPresets = 14;

const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::kethra
