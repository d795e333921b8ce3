#pragma once
// SANDIL's parameters: the enumerators, the table every parameter is declared from, the Sandil macro and the
// parameters-to-settings step. Hosts store automation by index: an index never moves, new parameters are appended.
//
// Sandil is a macro: it reaches the engine only through Formant, as the macro engine computes it.
#include <iterator>

#include "frame/NuvelMacros.h"
#include "frame/ParamTable.h"
#include "plugins/sandil/FormantEngine.h"

namespace nuvel::sandil {

enum EParams : int {
    kFormant = 0,
    kPitch,
    kMix,
    kCharacter,
    kInputType,
    kQuality,
    kFormantIn,
    kTrack,
    kSandil,
    kOutputDb,
    kNumParams
};

namespace detail {
inline constexpr const char* kCharacterTexts[] = {"Off", "Deeper", "Lighter", "Bigger", "Smaller"};
inline constexpr const char* kInputTypeTexts[] = {"Voice Low", "Voice Normal", "Voice High"};
inline constexpr const char* kQualityTexts[] = {"Fast", "Studio"};
inline constexpr const char* kOutIn[] = {"Out", "In"};
inline constexpr const char* kOffOn[] = {"off", "on"};
} // namespace detail

inline constexpr ParamRow kParamRows[] = {
    Real("Formant", -12.0, 12.0, 0.0, 0.01, "st"),
    Real("Pitch", -12.0, 12.0, 0.0, 0.01, "st"),
    Percent("Mix", 0.0, 100.0, 100.0),
    List("Character", 0, detail::kCharacterTexts),
    List("Input Type", 1, detail::kInputTypeTexts),
    List("Quality", 0, detail::kQualityTexts),
    Switch("Formant In", true, detail::kOutIn),
    Switch("Track", false, detail::kOffOn),
    Percent("Sandil", 0.0, 100.0, 50.0),
    Real("Output", -12.0, 12.0, 0.0, 0.01, "dB"),
};
static_assert(std::size(kParamRows) == kNumParams);

inline constexpr int kNumMacros = 1;
extern const MacroDef kSandilMacros[kNumMacros];

// The parameters as engine settings, Formant as the Sandil macro puts it. Any thread (the audio thread builds it
// inside a settings snapshot): no allocation.
FormantSettings readSandilSettings(MacroHost& params, MacroEngine& macros);

} // namespace nuvel::sandil
