#pragma once
// KALVIR's parameters: the enumerators, the table every parameter is declared from, the Kalvir macro and the
// parameters-to-settings step. Hosts store automation by index: an index never moves, new parameters are appended.
//
// Kalvir is a macro: it reaches the engine only through Threshold (+6 dB at 0 % to -12 dB at 100 %) and Range
// (4 dB to 16 dB), as the macro engine computes them. "Legacy (unused)" keeps its place and is saved like any
// parameter; nothing reads it. S Level at its bottom (-61, "Off") leaves the absolute S level out.
#include <iterator>
#include <string>

#include "frame/NuvelMacros.h"
#include "frame/ParamTable.h"
#include "plugins/kalvir/DeEsserEngine.h"

namespace nuvel {
class IEditorDelegate;
}

namespace nuvel::kalvir {

enum EParams : int {
    kFrequency = 0,
    kWidth,
    kThreshold,
    kAuto,
    kRange,
    kMode,
    kListen,
    kTrack,
    kDetection,
    kAudition,
    kKalvir,
    kPower,
    kMix,
    kSLevel,
    kAutoLevel,
    kNumParams
};

enum EMode : int { kModeWide = 0, kModeSplit };
enum EDetection : int { kDetectionSingleVocal = 0, kDetectionAllround };

// S Level at or below this is "Off"; above it the level takes effect, held at -60 dB at the least.
inline constexpr double kSLevelOffBelow = -60.5;
inline constexpr double kSLevelOff = -61.0;

namespace detail {
inline constexpr const char* kOffOn[] = {"off", "on"};
inline constexpr const char* kAutoTexts[] = {"Absolute", "Auto"};
inline constexpr const char* kModeTexts[] = {"Wide", "Split"};
inline constexpr const char* kDetectionTexts[] = {"Single Vocal", "Allround"};
} // namespace detail

// S Level's text carries its own unit ("dBFS") or none ("Off"), so the row has none.
inline constexpr ParamRow kParamRows[] = {
    Real("Frequency", 2000.0, 12000.0, 6300.0, 1.0, "Hz", true),
    Real("Width", 0.5, 3.0, 1.3, 0.01, "oct"),
    Real("Threshold", -30.0, 10.0, 2.0, 0.1, "dB"),
    List("Legacy (unused)", 1, detail::kAutoTexts),
    Real("Range", 0.0, 24.0, 10.0, 0.1, "dB"),
    List("Mode", kModeWide, detail::kModeTexts),
    Switch("Listen", false, detail::kOffOn),
    Switch("Track", false, detail::kOffOn),
    List("Detection", kDetectionSingleVocal, detail::kDetectionTexts),
    Switch("Audition", false, detail::kOffOn),
    Percent("Kalvir", 0.0, 100.0, 40.0),
    Switch("On", true, detail::kOffOn),
    Percent("Mix", 0.0, 100.0, 100.0),
    Real("S Level", kSLevelOff, 0.0, kSLevelOff, 0.1, ""),
    Switch("Auto Level", false, detail::kOffOn),
};
static_assert(std::size(kParamRows) == kNumParams);

// "Off" at or below -60.5, else the level with one decimal and " dBFS".
void sLevelDisplay(const IParam& param, double value, std::string& text);

// Declares every parameter from the table, S Level with its own display. Constructing thread; allocates.
void DeclareParams(IEditorDelegate& plugin);

inline constexpr int kNumMacros = 1;
extern const MacroDef kKalvirMacros[kNumMacros];

// The parameters as engine settings, Threshold and Range as the macro puts them. Any thread (the audio thread
// builds it inside a settings snapshot): no allocation.
KalvirSettings readKalvirSettings(MacroHost& params, MacroEngine& macros);

} // namespace nuvel::kalvir
