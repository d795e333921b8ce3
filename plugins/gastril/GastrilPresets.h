#pragma once
// GASTRIL's fifteen factory presets, in display order, "Default" first. Every preset sets Repeat Every, Time Mode,
// Note, Repeats, Feedback, Loudness, Mix, Low Cut, High Cut, Duck, Ping-Pong, Drive, Wow, Width and In, in that
// order, then its own extra parameters; the macro targets take the macro curves' values at the preset's dial
// positions, so a preset loads with its dials exactly on their curves. Every other parameter takes its default.
// The page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::gastril {

inline constexpr int kNumFactoryPresets = 15;

// Built once when the module loads, before any instance exists.
const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::gastril
