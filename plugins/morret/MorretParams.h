#pragma once
// MORRET's parameters: the enumerators, the table every parameter is declared from, the three macros and the
// parameters-to-settings step. Hosts store automation by index: an index never moves, new parameters are appended.
//
// Morret, Human and Tuning are macros: they reach the engine only through Retune Speed, Humanize, Natural Vibrato
// and A4, as the macro engine computes them.
#include <iterator>

#include "plugins/morret/RetuneEngine.h"
#include "frame/NuvelMacros.h"
#include "frame/ParamTable.h"

namespace nuvel::morret {

enum EParams : int {
    kKey = 0,
    kScale,
    kNoteC, // twelve switches, C to B
    kRefPitch = kNoteC + 12,
    kSpeed,
    kInputType,
    kQuality,
    kFormant,
    kMix,
    kMorretIn,
    kTrack,
    kHumanize,
    kNatVib,
    kMorret,
    kHuman,
    kTuning,
    kClamp,
    kCleanNotes,
    kCleanArrivals,
    kCleanBreaks,
    kDecisive,
    kNumParams
};

namespace detail {
inline constexpr const char* kKeyTexts[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
inline constexpr const char* kScaleTexts[] = {"Chromatic",        "Major",           "Minor", "Harmonic Minor",
                                              "Pentatonic Major", "Pentatonic Minor", "Custom"};
inline constexpr const char* kInputTypeTexts[] = {"Voice Low", "Voice Normal", "Voice High"};
inline constexpr const char* kQualityTexts[] = {"Fast", "Studio"};
inline constexpr const char* kOffOnCapital[] = {"Off", "On"};
inline constexpr const char* kOffOn[] = {"off", "on"};
inline constexpr const char* kOutIn[] = {"Out", "In"};
} // namespace detail

// The group of the twelve note switches.
inline constexpr char kCustomGroup[] = "Custom";

inline constexpr ParamRow kParamRows[] = {
    List("Key", 0, detail::kKeyTexts),
    List("Scale", 0, detail::kScaleTexts),
    Switch("Note C", true, detail::kOffOnCapital),
    Switch("Note C#", true, detail::kOffOnCapital),
    Switch("Note D", true, detail::kOffOnCapital),
    Switch("Note D#", true, detail::kOffOnCapital),
    Switch("Note E", true, detail::kOffOnCapital),
    Switch("Note F", true, detail::kOffOnCapital),
    Switch("Note F#", true, detail::kOffOnCapital),
    Switch("Note G", true, detail::kOffOnCapital),
    Switch("Note G#", true, detail::kOffOnCapital),
    Switch("Note A", true, detail::kOffOnCapital),
    Switch("Note A#", true, detail::kOffOnCapital),
    Switch("Note B", true, detail::kOffOnCapital),
    Real("A4", 415.0, 466.2, 440.0, 0.01, "Hz"),
    Real("Retune Speed", 0.0, 400.0, 0.0, 0.1, "ms"),
    List("Input Type", 1, detail::kInputTypeTexts),
    List("Quality", 0, detail::kQualityTexts),
    Real("Formant", -12.0, 12.0, 0.0, 0.01, "st"),
    Percent("Mix", 0.0, 100.0, 100.0),
    Switch("Morret In", true, detail::kOutIn),
    Switch("Track", false, detail::kOffOn),
    Real("Humanize", 0.0, 100.0, 0.0, 0.1, "%"),
    Real("Natural Vibrato", -12.0, 12.0, 0.0, 0.1, ""),
    Percent("Morret", 0.0, 100.0, 10.0),
    Percent("Human", 0.0, 100.0, 50.0),
    Real("Tuning", 415.3, 466.2, 440.0, 0.01, "Hz"),
    Switch("Output Clamp", false, detail::kOffOnCapital),
    Switch("Clean Note Changes", false, detail::kOffOnCapital),
    Switch("Clean Arrivals", false, detail::kOffOnCapital),
    Switch("Clean Breaks", false, detail::kOffOnCapital),
    Switch("Decisive", false, detail::kOffOnCapital),
};
static_assert(std::size(kParamRows) == kNumParams);

inline constexpr int kNumMacros = 3;
extern const MacroDef kMorretMacros[kNumMacros];

// Declares every parameter: the note switches in their group, Tuning shown with one decimal.
void DeclareMorretParams(IEditorDelegate& plugin);

// The parameters as engine settings, A4, Retune Speed, Humanize and Natural Vibrato as the macros put them. Any
// thread (the audio thread builds it inside a settings snapshot): no allocation.
RetuneSettings readMorretSettings(MacroHost& params, MacroEngine& macros);

} // namespace nuvel::morret
