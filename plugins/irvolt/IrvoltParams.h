#pragma once
// IRVOLT's parameters: the enumerators, the table every parameter is declared from, the macro table and the
// parameters-to-settings step.
//
// 23 parameters. Hosts store automation by index, so an index never moves and a name never changes; new
// parameters are appended (Send came last for that reason).
//
// Three macros move the reverb's parameters along breakpoint curves: DISTANCE (Mix and Pre-Delay), IRVOLT (Size
// and Decay) and BRIGHT (Damping).
#include "plugins/irvolt/ReverbEngine.h"
#include "frame/NuvelMacros.h"
#include "frame/ParamAccess.h"
#include "frame/ParamTable.h"

namespace nuvel::irvolt {

enum EParams : int {
    kAlgorithm = 0,
    kPreDelay,
    kPreDelaySync,
    kPreDelayNote,
    kDecay,
    kSize,
    kDamping,
    kLowDamp,
    kDiffusion,
    kModulation,
    kBalance,
    kLowCut,
    kHighCut,
    kWidth,
    kDuck,
    kDuckRelease,
    kMix,
    kIn,
    kTrack,
    kDistance,
    kIrvolt,
    kBright,
    kSend,
    kNumParams
};
static_assert(kNumParams == 23);

extern const ParamRow kParamRows[kNumParams];

inline constexpr int kNumMacros = 3;
extern const MacroDef kMacroTable[kNumMacros];

// The parameters as engine settings at the host's tempo (beats per minute). Mix, Pre-Delay, Size, Decay and
// Damping are read through the macro engine. Any thread (the audio thread builds it inside a settings
// snapshot): no allocation.
ReverbSettings readIrvoltSettings(MacroHost& params, MacroEngine& macros, double tempoBpm);

} // namespace nuvel::irvolt
