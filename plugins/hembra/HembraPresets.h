#pragma once
// HEMBRA's 14 factory presets, in display order. Each sets Speed, Depth Limit, Find Sensitivity 50, Quality
// Normal, Mix 100, Output 0, In on and every cut's six fields (an unused cut off at its default frequency, "Fixed",
// -20 dB, Above 6, Width 0.25); Find, Listen and Track keep their values. "Find For Me" (also found as "Start
// Empty") switches Find on when it is loaded (NuvelHembra). The page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::hembra {

inline constexpr int kNumFactoryPresets = 14;
inline constexpr char kFindForMePreset[] = "Find For Me";

const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::hembra
