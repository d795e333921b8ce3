#pragma once
// TIVARN's twelve factory presets, in display order, "Default" first. Every preset sets Tivarn, Doubles, Apart,
// Detune, Time, Humanize, Width, Voices, Tone, Mode, Mix (100) and Tivarn In (on), in that order; the macro
// targets take the macro curves' values at the preset's dial positions, so a preset loads with its dials exactly
// on their curves. Every other parameter takes its default. The page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::tivarn {

inline constexpr int kNumFactoryPresets = 12;

// Built once when the module loads, before any instance exists.
const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::tivarn
