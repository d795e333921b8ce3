#pragma once
// OPHRAN's 12 factory presets, in display order. Each stores parameters 0 to 10: the two macro positions, their
// targets as the macro lines give them, Learning Normal, Keep Learning on, Mix 100 and On; Track keeps its value.
// The page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::ophran {

inline constexpr int kNumFactoryPresets = 12;

const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::ophran
