#pragma once
// KETHRA's parameters: the enumerators, the table every parameter is declared from, the two macros and the
// parameters-to-settings step. Hosts store automation by index: an index never moves, new parameters are appended.
//
// Kethra and Edge are macros: they reach the engine only through Drive (Kethra 0..100 % -> 0..15 dB) and Soft
// (Edge Soft / Firm / Hard -> 80, 40, 0 %), as the macro engine computes them.
#include <iterator>

#include "frame/NuvelMacros.h"
#include "frame/ParamTable.h"
#include "plugins/kethra/KethraEngine.h"

namespace nuvel::kethra {

enum EParams : int {
    kDrive = 0,
    kCeiling,
    kSoft,
    kMix,
    kDelta,
    kLimit,
    kClipIn,
    kTrack,
    kKethra,
    kEdge,
    kCeilingLift,
    kSampleClip,
    kAutoLevel,
    kNumParams
};

enum EEdge : int { kEdgeSoft = 0, kEdgeFirm, kEdgeHard };

namespace detail {
inline constexpr const char* kOffOn[] = {"off", "on"};
inline constexpr const char* kOutIn[] = {"Out", "In"};
inline constexpr const char* kEdgeTexts[] = {"Soft", "Firm", "Hard"};
} // namespace detail

inline constexpr ParamRow kParamRows[] = {
    Real("Drive", 0.0, 24.0, 0.0, 0.1, "dB"),
    Real("Ceiling", -12.0, 0.0, -0.3, 0.1, "dB"),
    Percent("Soft", 0.0, 100.0, 30.0),
    Percent("Mix", 0.0, 100.0, 100.0),
    Switch("Delta", false, detail::kOffOn),
    Switch("Limit", false, detail::kOffOn),
    Switch("Clip In", true, detail::kOutIn),
    Switch("Track", false, detail::kOffOn),
    Percent("Kethra", 0.0, 100.0, 25.0),
    List("Edge", kEdgeFirm, detail::kEdgeTexts),
    Real("Ceiling Lift", 0.0, 12.0, 0.0, 0.01, "dB"),
    Switch("Sample Clip", false, detail::kOffOn),
    Switch("Auto Level", false, detail::kOffOn),
};
static_assert(std::size(kParamRows) == kNumParams);

inline constexpr int kNumMacros = 2;
extern const MacroDef kKethraMacros[kNumMacros];

// The parameters as engine settings, Drive and Soft as the macros put them. Any thread (the audio thread builds
// it inside a settings snapshot): no allocation.
KethraSettings readKethraSettings(MacroHost& params, MacroEngine& macros);

} // namespace nuvel::kethra
