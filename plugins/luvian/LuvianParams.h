#pragma once
// LUVIAN's parameters: the enumerators, the table every parameter is declared from, the two macros and the
// parameters-to-settings step. Hosts store automation by index: an index never moves, new parameters are appended.
//
// Luvian and Roundness are macros: they reach the engine only through Drive, Round and Tone, as the macro engine
// computes them.
#include <iterator>

#include "frame/NuvelMacros.h"
#include "frame/ParamTable.h"
#include "plugins/luvian/LuvianEngine.h"

namespace nuvel::luvian {

enum EParams : int {
    kDrive = 0,
    kRound,
    kTone,
    kBump,
    kSpeed,
    kMix,
    kOutputTrim,
    kAutoGain,
    kLuvianIn,
    kTrack,
    kLuvian,
    kRoundness,
    kAutoLevel,
    kNumParams
};

namespace detail {
inline constexpr const char* kOffOn[] = {"off", "on"};
inline constexpr const char* kOutIn[] = {"Out", "In"};
inline constexpr const char* kSpeedTexts[] = {"7.5 ips", "15 ips", "30 ips"};
} // namespace detail

inline constexpr ParamRow kParamRows[] = {
    Real("Drive", 0.0, 24.0, 9.0, 0.1, "dB"),
    Percent("Round", 0.0, 100.0, 25.0),
    Real("Tone", -6.0, 6.0, 0.0, 0.1, "dB"),
    Real("Bump", 0.0, 6.0, 2.0, 0.1, "dB"),
    List("Speed", 1, detail::kSpeedTexts),
    Percent("Mix", 0.0, 100.0, 100.0),
    Real("Output", -12.0, 12.0, 0.0, 0.1, "dB"),
    Switch("Auto Gain", true, detail::kOffOn),
    Switch("Luvian In", true, detail::kOutIn),
    Switch("Track", false, detail::kOffOn),
    Percent("Luvian", 0.0, 100.0, 30.0),
    Percent("Roundness", 0.0, 100.0, 50.0),
    Switch("Auto Level", false, detail::kOffOn),
};
static_assert(std::size(kParamRows) == kNumParams);

inline constexpr int kNumMacros = 2;
extern const MacroDef kLuvianMacros[kNumMacros];

// The parameters as engine settings, Drive, Round and Tone as the macros put them. Any thread (the audio thread
// builds it inside a settings snapshot): no allocation.
LuvianSettings readLuvianSettings(MacroHost& params, MacroEngine& macros);

} // namespace nuvel::luvian
