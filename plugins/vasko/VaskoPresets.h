#pragma once
// VASKO's 21 factory presets, in display order. Every preset sets the same 36 parameters (the macro dials with
// their band gains, Output, Scale, EQ In, Analyzer, the two macro bands and the five editor bands Rumble, Mud,
// Presence, Harsh and Nasal); every other parameter takes its default when a preset is loaded. The page keeps
// the same list with the same values: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::vasko {

inline constexpr int kNumFactoryPresets = 21;
inline constexpr int kParamsPerPreset = 36;

// Built once when the module loads, before any instance exists.
const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::vasko
