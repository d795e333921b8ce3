#pragma once
// RUSKAN's twelve factory presets, in display order, "Default" first. Every preset sets Ruskan, Depth, Spread,
// Motion, Rate, Mode, Voices, Tone, Mix and In (on), in that order; the macro targets take the macro curves'
// values at the preset's dial positions, so a preset loads with its dials exactly on their curves. Every other
// parameter takes its default. The page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::ruskan {

inline constexpr int kNumFactoryPresets = 12;

// Built once when the module loads, before any instance exists.
const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::ruskan
