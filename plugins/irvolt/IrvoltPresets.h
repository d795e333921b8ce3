#pragma once
// IRVOLT's eighteen factory presets, in display order, "Default" first. Every preset sets Distance, Mix,
// Pre-Delay, Irvolt, Size, Decay, Bright, Damping, Algorithm, Low Cut, High Cut, Duck, Pre-Delay Sync, Width and
// In, in that order, then its own extra parameters; the macro targets take the macro curves' values at the
// preset's dial positions, so a preset loads with its dials exactly on their curves. Every other parameter takes
// its default. The page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::irvolt {

inline constexpr int kNumFactoryPresets = 18;

// Built once when the module loads, before any instance exists.
const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::irvolt
