#pragma once
// PARVEL's parameters: the enumerators, the table every parameter is declared from, the two macros and the
// parameters-to-settings step.
//
// 24 parameters. Hosts store automation by index, so an index never moves and a name never changes; new
// parameters are appended. The macros Parvel (Threshold and Ratio) and Speed (Attack and Release) drive their
// targets relative to the macro engine's anchor, so a hand edit of a target stays and the macro moves it on from
// there.
#include <string>

#include "frame/NuvelMacros.h"
#include "frame/ParamTable.h"
#include "plugins/parvel/ParvelEngine.h"

namespace nuvel {
class IEditorDelegate;
}

namespace nuvel::parvel {

enum EParams : int {
    kThreshold = 0,
    kRatio,
    kKnee,
    kAttack,
    kRelease,
    kAutoRelease,
    kMakeup,
    kAutoMakeup,
    kDetector,
    kRmsWindow,
    kScHpf,
    kMix,
    kLookahead,
    kIn,
    kTrack,
    kParvel,
    kSpeed,
    kAdaptiveMakeup,
    kRmsExtra,
    kKneeExtra,
    kLimiter,
    kCeiling,
    kLimiterRelease,
    kAutoLevel,
    kNumParams
};

static_assert(kNumParams == 24);

// The Detector and SC HPF lists as the engine numbers them.
enum EDetector : int { kDetectorPeak = 0, kDetectorRms };
enum EScHpf : int { kScHpfOff = 0, kScHpf60, kScHpf120, kScHpf250 };

// The text of a Ratio value: "4.00:1", and "inf:1" from the value the engine takes as infinite.
void ratioDisplay(const IParam& param, double value, std::string& text);

// Declares every parameter from the table, Ratio with its own display. Constructing thread; allocates.
void DeclareParams(IEditorDelegate& plugin);

inline constexpr int kNumMacros = 2;
extern const MacroDef kMacroTable[kNumMacros];

// The parameters as engine settings; the macro targets through the macro engine. Any thread (the audio thread
// builds it inside a settings snapshot): no allocation.
ParvelSettings readParvelSettings(MacroHost& params, MacroEngine& macros);

} // namespace nuvel::parvel
