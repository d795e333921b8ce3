#pragma once
// MIRDAS's parameters: the enumerators, the table every parameter is declared from, the three macros and the
// parameters-to-settings step. Hosts store automation by index: an index never moves, new parameters are appended.
// The defaults are the strip as its profile was fitted (VocalStrip::Nominal).
//
// Mirdas, Depth and Clarity are macros: they reach the engine only through the targets they drive (EQ Amount, the
// blends and Output; Low Shelf and Body; High Shelf and the two dips), as the macro engine computes them.
#include <iterator>

#include "frame/NuvelMacros.h"
#include "frame/ParamTable.h"
#include "plugins/mirdas/VocalStrip.h"

namespace nuvel::mirdas {

enum EParams : int {
    kLowShelf = 0,
    kBody,
    kDip1,
    kDip2,
    kHighShelf,
    kFollow,
    kEqAmount,
    kComp1Threshold,
    kComp1Ratio,
    kComp1Attack,
    kComp1Release,
    kComp1Blend,
    kComp2Threshold,
    kComp2Ratio,
    kComp2Attack,
    kComp2Release,
    kComp2Blend,
    kOutputDb,
    kMix,
    kIn,
    kMirdas,
    kDepth,
    kClarity,
    kTrack,
    kAutoLevel,
    kNumParams
};

namespace detail {
inline constexpr const char* kOffOnCapital[] = {"Off", "On"};
inline constexpr const char* kOffOn[] = {"off", "on"};
} // namespace detail

inline constexpr ParamRow kParamRows[] = {
    Real("Low Shelf", -6.0, 12.0, 1.68, 0.01, "dB"),
    Real("Body", -6.0, 12.0, 4.12, 0.01, "dB"),
    Real("Low-Mid Dip", -12.0, 0.0, -3.93, 0.01, "dB"),
    Real("Presence Dip", -12.0, 0.0, -3.74, 0.01, "dB"),
    Real("High Shelf", -6.0, 6.0, 2.34, 0.01, "dB"),
    Switch("Dips Follow", true, detail::kOffOnCapital),
    Percent("EQ Amount", 0.0, 100.0, 100.0),
    Real("Comp 1 Threshold", -60.0, 0.0, -20.0, 0.01, "dB"),
    Real("Comp 1 Ratio", 1.0, 10.0, 1.53, 0.01, ":1", true),
    Real("Comp 1 Attack", 0.1, 300.0, 53.59, 0.01, "ms", true),
    Real("Comp 1 Release", 5.0, 5000.0, 169.34, 0.1, "ms", true),
    Percent("Comp 1 Blend", 0.0, 100.0, 100.0),
    Real("Comp 2 Threshold", -60.0, 0.0, -20.33, 0.01, "dB"),
    Real("Comp 2 Ratio", 1.0, 30.0, 7.33, 0.01, ":1", true),
    Real("Comp 2 Attack", 0.1, 300.0, 0.74, 0.01, "ms", true),
    Real("Comp 2 Release", 5.0, 5000.0, 2750.84, 0.1, "ms", true),
    Percent("Comp 2 Blend", 0.0, 100.0, 80.0),
    Real("Output", -12.0, 12.0, 0.61, 0.01, "dB"),
    Percent("Mix", 0.0, 100.0, 100.0),
    Switch("In", true, detail::kOffOn),
    Percent("Mirdas", 0.0, 100.0, 100.0),
    Percent("Depth", 0.0, 100.0, 50.0),
    Percent("Clarity", 0.0, 100.0, 50.0),
    Switch("Track", false, detail::kOffOn),
    Switch("Auto Level", false, detail::kOffOn),
};
static_assert(std::size(kParamRows) == kNumParams);

inline constexpr int kNumMacros = 3;
extern const MacroDef kMirdasMacros[kNumMacros];

// The parameters as engine settings, the macro targets as the macros put them. Any thread (the audio thread builds
// it inside a settings snapshot): no allocation.
VocalStripSettings readMirdasSettings(MacroHost& params, MacroEngine& macros);

} // namespace nuvel::mirdas
