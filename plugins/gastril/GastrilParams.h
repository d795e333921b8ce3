#pragma once
// GASTRIL's parameters: the enumerators, the table every parameter is declared from, the macro table and the
// parameters-to-settings step.
//
// 21 parameters. Hosts store automation by index, so an index never moves and a name never changes; new
// parameters are appended (Send and Half Time came last for that reason).
//
// Three macros move the delay's parameters along breakpoint curves: REPEAT EVERY (a list of five: it turns Sync
// on and picks the note), REPEATS (Feedback) and LOUDNESS (Mix).
#include "plugins/gastril/DelayEngine.h"
#include "frame/NuvelMacros.h"
#include "frame/ParamAccess.h"
#include "frame/ParamTable.h"

namespace nuvel::gastril {

enum EParams : int {
    kTimeMode = 0,
    kTime,
    kNote,
    kFeedback,
    kLowCut,
    kHighCut,
    kDrive,
    kWow,
    kPingPong,
    kWidth,
    kDuck,
    kDuckRelease,
    kMix,
    kTimeChange,
    kIn,
    kTrack,
    kRepeat,
    kRepeats,
    kLoudness,
    kSend,
    kHalfTime,
    kNumParams
};
static_assert(kNumParams == 21);

// Repeat Every's choices, in list order.
enum ERepeat : int { kRepeatBeat = 0, kRepeatHalfBeat, kRepeatQuarterBeat, kRepeatDotted, kRepeatTriplet, kNumRepeats };

extern const ParamRow kParamRows[kNumParams];

inline constexpr int kNumMacros = 3;
extern const MacroDef kMacroTable[kNumMacros];

// The parameters as engine settings at the host's tempo (beats per minute). Time Mode, Note, Feedback and Mix
// are read through the macro engine. Any thread (the audio thread builds it inside a settings snapshot; the idle
// tick for the repeats it predicts): no allocation.
DelaySettings readGastrilSettings(MacroHost& params, MacroEngine& macros, double tempoBpm);

} // namespace nuvel::gastril
