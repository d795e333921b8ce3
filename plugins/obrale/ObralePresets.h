#pragma once
// OBRALE's 16 factory presets, in display order. Each sets the same fourteen parameters (the three macros with
// the Gain, Tone and Mode their curves give, Focus, Sag, Speaker, Mix, Output, Auto Gain, Pedal In and Auto
// Level); Heavy and Track are not listed, so a preset load sets Heavy to its default and leaves Track alone. The
// page keeps the same list with the same values: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::obrale {

inline constexpr int kNumFactoryPresets = 16;
inline constexpr int kParamsPerPreset = 14;

// Built once, on first use.
const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::obrale
