#pragma once
// JOSSEL's 14 factory presets, in display order. Each sets the two macros, Input, Ratio and Make-up as the Jossel
// curve gives them and Attack and Release as the Speed curve does, Output (matched to the unprocessed vocal's
// loudness), SC HPF, Mix, On and Auto Level (both on), and Headroom where it shows; Meter, Wide Gain and Voicing
// take their defaults on a load and Track keeps its value. The page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::jossel {

inline constexpr int kNumFactoryPresets = 14;

// Built once when the module loads, before any instance exists.
const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::jossel
