#pragma once
// LUVIAN's 14 factory presets, in display order. Each sets Luvian, Drive, Roundness, Round, Tone, Bump, Speed, Mix,
// Output, Auto Gain, Luvian In and Auto Level, Drive, Round and Tone as the macro curves give them at the preset's
// dial positions; Track keeps its value. The page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::luvian {

inline constexpr int kNumFactoryPresets = 14;

const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::luvian
