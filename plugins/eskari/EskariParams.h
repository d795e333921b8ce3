#pragma once
// ESKARI's parameters: the enumerators, the table every parameter is declared from, the three macros and the
// parameters-to-settings step. Hosts store automation by index: an index never moves, new parameters are appended.
//
// Eskari, Shine and Smooth are macros: they reach the engine only through Low Boost and Low Atten, High Boost and
// High Atten, as the macro engine computes them.
#include <iterator>

#include "frame/NuvelMacros.h"
#include "frame/ParamTable.h"
#include "plugins/eskari/EskariEngine.h"

namespace nuvel::eskari {

enum EParams : int {
    kLowBoost = 0,
    kLowAtten,
    kLowFreq,
    kHighBandwidth,
    kHighBoost,
    kHighFreq,
    kHighAtten,
    kHighAttenFreq,
    kEqIn,
    kMix,
    kOutputTrim,
    kTrack,
    kEskari,
    kShine,
    kSmooth,
    kNumParams
};

namespace detail {
inline constexpr const char* kOffOn[] = {"off", "on"};
inline constexpr const char* kOutIn[] = {"Out", "In"};
inline constexpr const char* kLowFreqTexts[] = {"20 Hz", "30 Hz", "60 Hz", "100 Hz"};
inline constexpr const char* kHighFreqTexts[] = {"3 kHz", "4 kHz", "5 kHz", "8 kHz", "10 kHz", "12 kHz", "16 kHz"};
inline constexpr const char* kAttenFreqTexts[] = {"5 kHz", "10 kHz", "20 kHz"};
} // namespace detail

inline constexpr ParamRow kParamRows[] = {
    Real("Low Boost", 0.0, 10.0, 0.0, 0.01, ""),
    Real("Low Atten", 0.0, 10.0, 0.0, 0.01, ""),
    List("Low Freq", 2, detail::kLowFreqTexts),
    Real("Bandwidth", 0.0, 10.0, 5.0, 0.01, ""),
    Real("High Boost", 0.0, 10.0, 0.0, 0.01, ""),
    List("High Freq", 3, detail::kHighFreqTexts),
    Real("High Atten", 0.0, 10.0, 0.0, 0.01, ""),
    List("Atten Sel", 1, detail::kAttenFreqTexts),
    Switch("EQ In", true, detail::kOutIn),
    Percent("Mix", 0.0, 100.0, 100.0),
    Real("Output", -12.0, 12.0, 0.0, 0.1, "dB"),
    Switch("Track", false, detail::kOffOn),
    Percent("Eskari", 0.0, 100.0, 30.0),
    Percent("Shine", 0.0, 100.0, 25.0),
    Percent("Smooth", 0.0, 100.0, 10.0),
};
static_assert(std::size(kParamRows) == kNumParams);

inline constexpr int kNumMacros = 3;
extern const MacroDef kEskariMacros[kNumMacros];

// The parameters as engine settings, the boosts and attenuations as the macros put them. Any thread (the audio
// thread builds it inside a settings snapshot): no allocation.
EskariSettings readEskariSettings(MacroHost& params, MacroEngine& macros);

} // namespace nuvel::eskari
