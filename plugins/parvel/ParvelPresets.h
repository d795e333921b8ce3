#pragma once
// PARVEL's 13 factory presets, in display order. Every preset sets Auto Makeup on, Detector Peak, RMS Window
// 10 ms, Auto Release off, Lookahead on, In on and Auto Level on, its two macro positions with the targets they
// give (Threshold and Ratio from Parvel, Attack and Release from Speed), and its Knee, Makeup, Mix and SC HPF;
// every other parameter takes its default. The page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::parvel {

inline constexpr int kNumFactoryPresets = 13;

// Built once when the module loads, before any instance exists.
const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::parvel
