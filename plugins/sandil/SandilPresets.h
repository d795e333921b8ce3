#pragma once
// SANDIL's 13 factory presets, in display order. Each sets Sandil, Formant (the macro curve's value at the dial),
// Character, Quality, Input Type Voice Normal, Pitch 0, Mix 100 and Formant In; Tiny and Giant also set Output.
// Track keeps its value. The page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::sandil {

inline constexpr int kNumFactoryPresets = 13;

const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::sandil
