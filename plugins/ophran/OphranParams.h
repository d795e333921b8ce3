#pragma once
// OPHRAN's parameters: the enumerators, the table every parameter is declared from, the Ophran and Keep Air
// macros and the parameters-to-settings step. Hosts store automation by index: an index never moves, new
// parameters are appended.
//
// Ophran drives Reduction; Keep Air drives Threshold, Room, Release and Top, each along its breakpoint line as the
// macro engine computes it. On off fades the wet amount to 0 (the engine's 20 ms), so the dry signal plays on
// the path's delay.
#include <iterator>

#include "frame/NuvelMacros.h"
#include "frame/ParamTable.h"
#include "plugins/ophran/NoiseReductionEngine.h"

namespace nuvel::ophran {

enum EParams : int {
    kOphran = 0,
    kKeepAir,
    kReduction,
    kThreshold,
    kRoom,
    kRelease,
    kTop,
    kLearn,
    kKeepLearning,
    kMix,
    kPower,
    kTrack,
    kNumParams
};

enum ELearning : int { kLearnFast = 0, kLearnNormal, kLearnSlow };

namespace detail {
inline constexpr const char* kOffOn[] = {"off", "on"};
inline constexpr const char* kLearningTexts[] = {"Fast", "Normal", "Slow"};
} // namespace detail

inline constexpr ParamRow kParamRows[] = {
    Percent("Ophran", 0.0, 100.0, 50.0),
    Percent("Keep Air", 0.0, 100.0, 40.0),
    Real("Reduction", 0.0, 30.0, 20.0, 0.1, "dB"),
    Real("Threshold", 3.0, 24.0, 12.0, 0.1, "dB"),
    Real("Room", 10.0, 60.0, 18.0, 0.1, "dB"),
    Real("Release", 10.0, 500.0, 20.0, 0.1, "ms", true),
    Percent("Top", 0.0, 100.0, 60.0),
    List("Learning", kLearnNormal, detail::kLearningTexts),
    Switch("Keep Learning", true, detail::kOffOn),
    Percent("Mix", 0.0, 100.0, 100.0),
    Switch("On", true, detail::kOffOn),
    Switch("Track", false, detail::kOffOn),
};
static_assert(std::size(kParamRows) == kNumParams);

inline constexpr int kNumMacros = 2;
extern const MacroDef kOphranMacros[kNumMacros];

// The parameters as engine settings, the macro targets as the macros put them. Any thread (the audio thread
// builds it inside a settings snapshot): no allocation.
OphranSettings readOphranSettings(MacroHost& params, MacroEngine& macros);

} // namespace nuvel::ophran
