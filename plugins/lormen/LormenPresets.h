#pragma once
// LORMEN's 13 factory presets, in display order. Each sets the two macros with the values their curves give
// (Peak Reduction, Gain, Emphasis), Mode, SC HPF, Mix, On and Auto Level (both on); every other parameter takes
// its default when a preset loads, except Track, which the frame keeps.
#include "frame/FactoryPreset.h"

namespace nuvel::lormen {

inline constexpr int kNumFactoryPresets = 13;

// Built once when the module loads, before any instance exists.
const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::lormen
