#pragma once
// URVANE's parameters: the enumerators, the table every parameter is declared from, the macro and the
// parameters-to-settings step.
//
// 13 parameters. Hosts store automation by index, so an index never moves and a name never changes; new
// parameters are appended. The macro Urvane drives Range Up and Range Down relative to the macro engine's anchor,
// so a hand edit of a range stays and the macro moves it on from there.
#include <iterator>

#include "frame/NuvelMacros.h"
#include "frame/ParamTable.h"
#include "plugins/urvane/UrvaneEngine.h"

namespace nuvel::urvane {

enum EParams : int {
    kTarget = 0,
    kRangeUp,
    kRangeDown,
    kSpeed,
    kFloor,
    kScHpf,
    kOutputTrim,
    kLookahead,
    kRiderIn,
    kTrack,
    kUrvane,
    kMix,
    kAutoLevel,
    kNumParams
};

static_assert(kNumParams == 13);

// The SC HPF list as the engine numbers it.
enum EScHpf : int { kScHpfOff = 0, kScHpf80, kScHpf160 };

inline constexpr const char* kOffOn[] = {"off", "on"};
inline constexpr const char* kOutIn[] = {"Out", "In"};
inline constexpr const char* kScHpfTexts[] = {"Off", "80 Hz", "160 Hz"};

// The default speed is the square root of 180 dB/s.
inline constexpr ParamRow kParamRows[] = {
    Real("Target", -30.0, -6.0, -18.0, 0.1, "dB"),
    Real("Range Up", 0.0, 12.0, 6.0, 0.1, "dB"),
    Real("Range Down", 0.0, 12.0, 6.0, 0.1, "dB"),
    Real("Speed", 3.0, 60.0, 13.416407864998739, 0.01, "dB/s", true),
    Real("Floor", -60.0, -30.0, -45.0, 0.1, "dB"),
    List("SC HPF", kScHpf80, kScHpfTexts),
    Real("Output", -12.0, 12.0, 0.0, 0.1, "dB"),
    Switch("Lookahead", true, kOffOn),
    Switch("Rider In", true, kOutIn),
    Switch("Track", false, kOffOn),
    Percent("Urvane", 0.0, 100.0, 40.0),
    Percent("Mix", 0.0, 100.0, 100.0),
    Switch("Auto Level", false, kOffOn),
};
static_assert(std::size(kParamRows) == kNumParams);

inline constexpr int kNumMacros = 1;
extern const MacroDef kMacroTable[kNumMacros];

// The parameters as engine settings; the ranges through the macro engine. Any thread (the audio thread builds it
// inside a settings snapshot): no allocation.
UrvaneSettings readUrvaneSettings(MacroHost& params, MacroEngine& macros);

} // namespace nuvel::urvane
