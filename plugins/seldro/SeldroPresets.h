#pragma once
// SELDRO's 12 factory presets, in display order. Every preset sets its two macro positions with the targets they
// give (Threshold and Hysteresis from Seldro, Release and Hold from Fade), its Range, Mode, Attack, Focus Low and
// Focus High, both "Listen" switches off, "On" on, Mix 100 and Auto Level on; every other parameter takes its
// default when a preset loads, except Track, which the frame keeps. The page keeps the same list: change both
// together.
#include "frame/FactoryPreset.h"

namespace nuvel::seldro {

inline constexpr int kNumFactoryPresets = 12;

// Built once when the module loads, before any instance exists.
const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::seldro
