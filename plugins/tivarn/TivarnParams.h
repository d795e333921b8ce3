#pragma once
// TIVARN's parameters: the enumerators, the table every parameter is declared from, the macro table and the
// parameters-to-settings step.
//
// 13 parameters. Hosts store automation by index, so an index never moves and a name never changes; new
// parameters are appended.
//
// Two macros move the doubler's parameters along breakpoint curves: TIVARN (Doubles) and APART (Detune, Time
// and Humanize).
#include <string>

#include "plugins/tivarn/DoublerEngine.h"
#include "frame/NuvelMacros.h"
#include "frame/ParamAccess.h"
#include "frame/ParamTable.h"

namespace nuvel::tivarn {

enum EParams : int {
    kMode = 0,
    kVoices,
    kDetune,
    kTime,
    kHumanize,
    kWidth,
    kTone,
    kDoubles,
    kMix,
    kTivarnIn,
    kTrack,
    kTivarn,
    kApart,
    kNumParams
};
static_assert(kNumParams == 13);

// Doubles at or below this is off (the doubles silent); a host's normalised round trip lands a hair above -36.
inline constexpr double kDoublesOffDb = -35.95;

extern const ParamRow kParamRows[kNumParams];

// Doubles' value text: "Off" at kDoublesOffDb and below, else "-6.0 dB". UI thread.
void DoublesDisplay(const IParam& param, double value, std::string& text);

inline constexpr int kNumMacros = 2;
extern const MacroDef kMacroTable[kNumMacros];

// The parameters as engine settings. Doubles, Detune, Time and Humanize are read through the macro engine. Any
// thread (the audio thread builds it inside a settings snapshot): no allocation.
DoublerSettings readTivarnSettings(MacroHost& params, MacroEngine& macros);

} // namespace nuvel::tivarn
