#pragma once
// LORMEN's parameters: the enumerators, the table every parameter is declared from, the macro table and the
// parameters-to-settings step.
//
// Fourteen parameters. Hosts store automation by index, so an index never moves and a name never changes; new
// parameters are appended. Two macros: Lormen drives Peak Reduction and Gain (the Gain curve keeps the loudness
// about the same while Peak Reduction rises), Color drives Emphasis.
#include <iterator>

#include "frame/NuvelMacros.h"
#include "frame/ParamAccess.h"
#include "frame/ParamTable.h"
#include "plugins/lormen/LormenEngine.h"

namespace nuvel::lormen {

enum EParams : int {
    kPeakReduction = 0,
    kGain,
    kMode,
    kEmphasis,
    kScHpf,
    kMeterMode,
    kMix,
    kTrack,
    kLormen,
    kLormenColor,
    kPower,
    kVoicing,
    kCatch,
    kAutoLevel,
    kNumParams
};

inline constexpr const char* kOffOn[] = {"off", "on"};
inline constexpr const char* kModeTexts[] = {"Compress", "Limit"};
inline constexpr const char* kScHpfTexts[] = {"Off", "60 Hz", "120 Hz"};
inline constexpr const char* kMeterTexts[] = {"GR", "+4", "+10"};
inline constexpr const char* kVoicingTexts[] = {"Warm", "Open"};

inline constexpr ParamRow kParamRows[] = {
    Real("Peak Reduction", 0.0, 100.0, 40.0, 0.1, ""),
    Real("Gain", -20.0, 30.0, 0.0, 0.1, "dB"),
    List("Mode", 0, kModeTexts),
    Real("Emphasis", -6.0, 6.0, -3.0, 0.1, "dB"),
    List("SC HPF", 0, kScHpfTexts),
    List("Meter", 0, kMeterTexts, false), // stored with the state for the page; no processing reads it
    Percent("Mix", 0.0, 100.0, 100.0),
    Switch("Track", false, kOffOn),
    Percent("Lormen", 0.0, 100.0, 35.0),
    Percent("Color", 0.0, 100.0, 25.0),
    Switch("On", true, kOffOn),
    List("Voicing", 0, kVoicingTexts),
    Switch("Fast Catch", false, kOffOn),
    Switch("Auto Level", false, kOffOn),
};
static_assert(std::size(kParamRows) == kNumParams);

inline constexpr int kNumMacros = 2;
extern const MacroDef kMacroTable[kNumMacros];

// The parameters as engine settings, the macro targets through the macro engine. Any thread (the audio thread
// builds it inside a settings snapshot): no allocation.
LormenSettings readLormenSettings(MacroHost& params, MacroEngine& macros);

} // namespace nuvel::lormen
