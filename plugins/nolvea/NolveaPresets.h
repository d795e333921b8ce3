#pragma once
// NOLVEA's 15 factory presets, in display order. Each sets both amounts, Drive, Mid From, High From, Mix 100,
// Output, In on and Auto Level on; Transients, Top and Snap take their defaults and Track keeps its value. The
// page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::nolvea {

inline constexpr int kNumFactoryPresets = 15;

const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::nolvea
