#pragma once
// ARDISH's 14 factory presets, in display order. Each sets Look Ahead, Mix, Output, In, Auto Level and every
// zone but its Listen switch (71 values); Track, Phase and Lift Floor take their defaults on a load, Track and the
// Listen switches keep their values. The page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::ardish {

inline constexpr int kNumFactoryPresets = 14;

const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::ardish
