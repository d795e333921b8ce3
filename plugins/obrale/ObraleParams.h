#pragma once
// OBRALE's parameters: the enumerators, the table every parameter is declared from, the macro table and the
// parameters-to-settings step.
//
// Sixteen parameters. Hosts store automation by index, so an index never moves and a name never changes; new
// parameters are appended. Three are macros: Obrale drives Gain, Bite drives Tone and Style drives Mode through
// breakpoint curves; Fold and Crush of Style also reach the engine as its own stage.
#include <iterator>
#include <string>

#include "frame/NuvelMacros.h"
#include "frame/ParamTable.h"
#include "plugins/obrale/ObraleEngine.h"

namespace nuvel {
class IParam;
}

namespace nuvel::obrale {

enum EParams : int {
    kGain = 0,
    kMode,
    kFocus,
    kTone,
    kSag,
    kSpeaker,
    kMix,
    kOutputTrim,
    kAutoGain,
    kPedalIn,
    kTrack,
    kObrale,
    kBite,
    kStyle,
    kHeavy,
    kAutoLevel,
    kNumParams
};

// Mode and Style as their lists number them.
enum EMode : int { kModeDrive = 0, kModeDistortion, kModeFuzz };
enum EStyle : int { kStyleFuzz = 0, kStyleCrunch, kStyleFold, kStyleCrush };

inline constexpr const char* kOffOn[] = {"off", "on"};
inline constexpr const char* kOutIn[] = {"Out", "In"};
inline constexpr const char* kModeTexts[] = {"Drive", "Dist", "Fuzz"};
inline constexpr const char* kStyleTexts[] = {"Fuzz", "Crunch", "Fold", "Crush"};

inline constexpr ParamRow kParamRows[] = {
    Real("Gain", 0.0, 60.0, 30.0, 0.1, "dB"),
    List("Mode", kModeDrive, kModeTexts),
    Real("Focus", 20.0, 500.0, 80.0, 1.0, "", true),
    Real("Tone", 1000.0, 12000.0, 6000.0, 1.0, "", true),
    Percent("Sag", 0.0, 100.0, 0.0),
    Percent("Speaker", 0.0, 100.0, 35.0),
    Percent("Mix", 0.0, 100.0, 100.0),
    Real("Output", -12.0, 12.0, 0.0, 0.1, "dB"),
    Switch("Auto Gain", true, kOffOn),
    Switch("Pedal In", true, kOutIn),
    Switch("Track", false, kOffOn),
    Percent("Obrale", 0.0, 100.0, 50.0),
    Percent("Bite", 0.0, 100.0, 50.0),
    List("Style", kStyleCrunch, kStyleTexts),
    Percent("Heavy", 0.0, 100.0, 0.0),
    Switch("Auto Level", false, kOffOn),
};
static_assert(std::size(kParamRows) == kNumParams);

// Focus and Tone show their ends as words: "Off" at or below 20.05 Hz, "Open" at or above 11999.5 Hz, else
// "%.0f Hz". UI thread.
void FocusDisplay(const IParam& param, double value, std::string& text);
void ToneDisplay(const IParam& param, double value, std::string& text);

// Declares the sixteen parameters from the table, with the Focus and Tone displays. Constructing thread.
void DeclareObraleParams(IEditorDelegate& plugin);

inline constexpr int kNumMacros = 3;
extern const MacroDef kMacroTable[kNumMacros];

// The parameters as engine settings; Gain, Tone and Mode as the macros give them now, so a macro move acts in
// the block it arrives in. Any thread (the audio thread inside a settings snapshot): no allocation.
PedalParams readObraleSettings(MacroHost& params, MacroEngine& macros);

} // namespace nuvel::obrale
