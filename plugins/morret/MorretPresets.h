#pragma once
// MORRET's 13 factory presets, in display order. Each sets Morret, Retune Speed, Human, Humanize, Natural Vibrato,
// Input Type, Quality, Formant 0, Mix 100, Morret In, Clean Note Changes and Clean Breaks, the three macro targets as
// the curves give them at the preset's dial positions. Like every parameter a row leaves out, Key, Scale, the notes
// and Tuning take their defaults; Track keeps its value. The page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::morret {

inline constexpr int kNumFactoryPresets = 13;

const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::morret
