#pragma once
// SELDRO's parameters: the enumerators, the table every parameter is declared from, the two macros and the
// parameters-to-settings step.
//
// Eighteen parameters. Hosts store automation by index, so an index never moves and a name never changes; new
// parameters are appended. Two of them are named "Listen" (index 9 hears the focused side-chain, index 13 only
// what the gate removes): states and presets tell them apart by their order among parameters of one name. The
// macros Seldro (Threshold and Hysteresis) and Fade (Release and Hold) drive their targets relative to the macro
// engine's anchor, so a hand edit of a target stays and the macro moves it on from there.
#include <string>

#include "frame/NuvelMacros.h"
#include "frame/ParamTable.h"
#include "plugins/seldro/SeldroEngine.h"

namespace nuvel {
class IEditorDelegate;
}

namespace nuvel::seldro {

enum EParams : int {
    kThreshold = 0,
    kRange,
    kAttack,
    kHold,
    kRelease,
    kHysteresis,
    kMode,
    kFocusLow,
    kFocusHigh,
    kListen,
    kTrack,
    kSeldro,
    kFade,
    kSeldroListen,
    kPower,
    kMix,
    kLongRelease,
    kAutoLevel,
    kNumParams
};

static_assert(kNumParams == 18);

// The Mode list as the engine numbers it.
enum EMode : int { kModeGate = 0, kModeExpand2, kModeExpand4 };

// Range at its bottom is the fully silent closed gate; its text from -80.5 down.
inline constexpr double kRangeMute = -81.0;
inline constexpr double kRangeMuteBelow = -80.5;

// The text of a Range value: "Mute" from -80.5 down, else "-40.0 dB".
void rangeDisplay(const IParam& param, double value, std::string& text);

// Declares every parameter from the table, Range with its own display. Constructing thread; allocates.
void DeclareParams(IEditorDelegate& plugin);

inline constexpr int kNumMacros = 2;
extern const MacroDef kMacroTable[kNumMacros];

// The parameters as engine settings; the macro targets through the macro engine. With "On" off the gate stays
// wide open and both listens are off. Any thread (the audio thread builds it inside a settings snapshot): no
// allocation.
SeldroSettings readSeldroSettings(MacroHost& params, MacroEngine& macros);

} // namespace nuvel::seldro
