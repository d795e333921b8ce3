#pragma once
// KALVIR's 16 factory presets, in display order. Each sets Kalvir, Threshold, Range, Frequency, Width, Mode,
// Detection, Listen, Audition, On, Mix and Auto Level, Threshold and Range as the macro gives them for the
// preset's Kalvir amount; Legacy and S Level take their defaults on a load and Track keeps its value. The page
// keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::kalvir {

inline constexpr int kNumFactoryPresets = 16;

const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::kalvir
