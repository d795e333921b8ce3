#pragma once
// URVANE's 12 factory presets, in display order. Every preset sets its Urvane position with the ranges it gives
// (Range Up and Range Down alike), its Speed, Target, Floor, SC HPF and Output, and Lookahead on, Rider In on,
// Mix 100 and Auto Level on; every other parameter takes its default when a preset loads, except Track, which the
// frame keeps. The page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::urvane {

inline constexpr int kNumFactoryPresets = 12;

// Built once when the module loads, before any instance exists.
const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::urvane
