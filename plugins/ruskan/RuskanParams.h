#pragma once
// RUSKAN's parameters: the enumerators, the table every parameter is declared from, the macro table and the
// parameters-to-settings step.
//
// 11 parameters. Hosts store automation by index, so an index never moves and a name never changes; new
// parameters are appended.
//
// Two macros move the chorus's parameters along breakpoint curves: RUSKAN (Depth and Spread) and MOTION (Rate);
// MOTION also adds up to 15 points of depth of its own.
#include <string>

#include "plugins/ruskan/ChorusEngine.h"
#include "frame/NuvelMacros.h"
#include "frame/ParamAccess.h"
#include "frame/ParamTable.h"

namespace nuvel::ruskan {

enum EParams : int {
    kMode = 0,
    kRate,
    kDepth,
    kVoices,
    kSpread,
    kTone,
    kMix,
    kIn,
    kTrack,
    kRuskan,
    kMotion,
    kNumParams
};
static_assert(kNumParams == 11);

extern const ParamRow kParamRows[kNumParams];

// Tone's value text: "Off" at 0, else the value and the cutoff it gives, "40 % (7.8 kHz)". UI thread.
void ToneDisplay(const IParam& param, double value, std::string& text);

inline constexpr int kNumMacros = 2;
extern const MacroDef kMacroTable[kNumMacros];

// The parameters as engine settings. Depth, Spread and Rate are read through the macro engine. Any thread (the
// audio thread builds it inside a settings snapshot): no allocation.
ChorusSettings readRuskanSettings(MacroHost& params, MacroEngine& macros);

} // namespace nuvel::ruskan
