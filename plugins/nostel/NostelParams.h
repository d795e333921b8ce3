#pragma once
// NOSTEL's parameters: the enumerators, the table every parameter is declared from, the Speed macro and the
// parameters-to-settings step.
//
// 20 parameters. Hosts store automation by index, so an index never moves and a name never changes; new
// parameters are appended. Speed drives Attack and Let Go relative to the macro engine's anchor; it reaches the
// engine only through them.
#include <iterator>

#include "plugins/nostel/MultibandCompressor.h"
#include "frame/NuvelMacros.h"
#include "frame/ParamTable.h"

namespace nuvel::nostel {

enum EParams : int {
    kNostel = 0,
    kSpeed,
    kLift,
    kLowHold,
    kMidHold,
    kHighHold,
    kLowTrim,
    kMidTrim,
    kHighTrim,
    kXoverLow,
    kXoverHigh,
    kLiftAmount,
    kAttack,
    kRelease,
    kKnee,
    kLookahead,
    kMix,
    kOutputDb,
    kIn,
    kTrack,
    kNumParams
};

static_assert(kNumParams == 20);

enum EKnee : int { kKneeSoft = 0, kKneeFirm };

namespace detail {
inline constexpr const char* kOffOnCapital[] = {"Off", "On"};
inline constexpr const char* kOffOn[] = {"off", "on"};
inline constexpr const char* kKneeTexts[] = {"Soft", "Firm"};
} // namespace detail

inline constexpr ParamRow kParamRows[] = {
    Percent("Nostel", 0.0, 100.0, 50.0),
    Percent("Speed", 0.0, 100.0, 50.0),
    Switch("Lift", false, detail::kOffOnCapital),
    Percent("Low Hold", 0.0, 100.0, 50.0),
    Percent("Mid Hold", 0.0, 100.0, 50.0),
    Percent("High Hold", 0.0, 100.0, 50.0),
    Real("Low Loudness", -12.0, 12.0, 0.0, 0.01, "dB"),
    Real("Mid Loudness", -12.0, 12.0, 0.0, 0.01, "dB"),
    Real("High Loudness", -12.0, 12.0, 0.0, 0.01, "dB"),
    Real("Low-Mid Split", 60.0, 1000.0, 250.0, 0.1, "Hz", true),
    Real("Mid-High Split", 1000.0, 12000.0, 3000.0, 0.1, "Hz", true),
    Real("Lift Amount", 0.0, 12.0, 6.0, 0.01, "dB"),
    Real("Attack", 0.3, 100.0, 10.0, 0.01, "ms", true),
    Real("Let Go", 20.0, 1500.0, 150.0, 0.1, "ms", true),
    List("Knee", kKneeSoft, detail::kKneeTexts),
    Switch("Look Ahead", true, detail::kOffOnCapital),
    Percent("Mix", 0.0, 100.0, 100.0),
    Real("Output", -12.0, 12.0, 0.0, 0.01, "dB"),
    Switch("In", true, detail::kOffOn),
    Switch("Track", false, detail::kOffOn),
};
static_assert(std::size(kParamRows) == kNumParams);

inline constexpr int kNumMacros = 1;
extern const MacroDef kMacroTable[kNumMacros];

// The parameters as engine settings; Attack and Let Go through the macro engine. Any thread (the audio thread
// builds it inside a settings snapshot): no allocation.
NostelSettings readNostelSettings(MacroHost& params, MacroEngine& macros);

} // namespace nuvel::nostel
