#pragma once
// BIRSEL's 14 factory presets, in display order. Each sets Birsel, Depth and Selectivity (as the macro gives them
// for Birsel), Sharpness, Speed, the focus band, Persistence, Mode, Mix, Delta, Res In and Auto Level; the last
// three set advanced settings too. Track keeps its value. The page keeps the same list: change both together.
#include "frame/FactoryPreset.h"

namespace nuvel::birsel {

inline constexpr int kNumFactoryPresets = 14;

const FactoryPresetTable& FactoryPresets();

} // namespace nuvel::birsel
