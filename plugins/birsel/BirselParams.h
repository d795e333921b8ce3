#pragma once
// BIRSEL's parameters: the enumerators, the table every parameter is declared from, the Birsel macro, the display
// texts of Sharpness, Speed and Threshold, and the parameters-to-settings step. Hosts store automation by index:
// an index never moves, new parameters are appended.
//
// Birsel is a macro: it reaches the engine only through Depth and Selectivity, as the macro engine computes them.
#include <iterator>
#include <string>

#include "plugins/birsel/ResonanceSuppressor.h"
#include "frame/NuvelMacros.h"
#include "frame/ParamTable.h"

namespace nuvel {
class IEditorDelegate;
}

namespace nuvel::birsel {

enum EParams : int {
    kDepth = 0,
    kSharpness,
    kSelectivity,
    kSpeed,
    kFocusLow,
    kFocusHigh,
    kDelta,
    kMix,
    kQuality,
    kStereoMode,
    kResIn,
    kTrack,
    kPersistence,
    kMode,
    kBirsel,
    kOutputDb,
    kThreshold,
    kPress,
    kPressMode,
    kSeparateTimes,
    kAttack,
    kRelease,
    kNode1Freq,
    kNode1Sens,
    kNode1Q,
    kNode2Freq,
    kNode2Sens,
    kNode2Q,
    kNode3Freq,
    kNode3Sens,
    kNode3Q,
    kNode4Freq,
    kNode4Sens,
    kNode4Q,
    kLowEdge,
    kLowEdgeSlope,
    kHighEdge,
    kHighEdgeSlope,
    kAutoLevel,
    kNumParams
};

// Node n (0..3): its frequency, sensitivity and Q.
constexpr int NodeFreq(int n) { return kNode1Freq + 3 * n; }
constexpr int NodeSens(int n) { return kNode1Sens + 3 * n; }
constexpr int NodeQ(int n) { return kNode1Q + 3 * n; }

// The edge slopes' filter orders, by list index.
inline constexpr int32_t kEdgeOrders[] = {0, 2, 4, 8};

namespace detail {
inline constexpr const char* kOffOn[] = {"off", "on"};
inline constexpr const char* kOutIn[] = {"Out", "In"};
inline constexpr const char* kQualities[] = {"Low", "Medium", "High"};
inline constexpr const char* kStereoModes[] = {"Stereo", "Left/Right", "Mid/Side"};
inline constexpr const char* kModes[] = {"Resonance", "Smooth"};
inline constexpr const char* kPressModes[] = {"Soft", "Hard"};
inline constexpr const char* kSlopes[] = {"Off", "12 dB/oct", "24 dB/oct", "48 dB/oct"};
} // namespace detail

inline constexpr ParamRow kParamRows[] = {
    Real("Depth", 0.0, 24.0, 6.0, 0.01, "dB"),
    Real("Sharpness", 0.0, 100.0, 60.0, 0.1, "%"),
    Real("Selectivity", 0.0, 20.0, 7.0, 0.01, "dB"),
    Real("Speed", 0.0, 100.0, 50.0, 0.1, "%"),
    Real("Focus Low", 100.0, 5000.0, 1000.0, 0.1, "Hz", true),
    Real("Focus High", 1000.0, 20000.0, 10000.0, 0.1, "Hz", true),
    Switch("Delta", false, detail::kOffOn),
    Percent("Mix", 0.0, 100.0, 100.0),
    List("Quality", 1, detail::kQualities),
    List("Stereo Mode", 0, detail::kStereoModes),
    Switch("Res In", true, detail::kOutIn),
    Switch("Track", false, detail::kOffOn),
    Real("Persistence", 0.0, 100.0, 50.0, 0.1, "%"),
    List("Mode", 0, detail::kModes),
    Percent("Birsel", 0.0, 100.0, 50.0),
    Real("Output", -12.0, 12.0, 0.0, 0.01, "dB"),
    Real("Threshold", -80.0, 0.0, -80.0, 0.1, "dB"),
    Real("Press", 0.0, 12.0, 0.0, 0.01, "dB"),
    List("Press Mode", 0, detail::kPressModes),
    Switch("Separate Times", false, detail::kOffOn),
    Real("Attack", 0.5, 100.0, 4.47, 0.01, "ms", true),
    Real("Release", 10.0, 3000.0, 224.0, 0.1, "ms", true),
    Real("Node 1 Freq", 20.0, 20000.0, 1000.0, 0.1, "Hz", true),
    Real("Node 1 Sens", -24.0, 24.0, 0.0, 0.01, "dB"),
    Real("Node 1 Q", 0.3, 6.0, 1.0, 0.01, "", true),
    Real("Node 2 Freq", 20.0, 20000.0, 2500.0, 0.1, "Hz", true),
    Real("Node 2 Sens", -24.0, 24.0, 0.0, 0.01, "dB"),
    Real("Node 2 Q", 0.3, 6.0, 1.0, 0.01, "", true),
    Real("Node 3 Freq", 20.0, 20000.0, 5000.0, 0.1, "Hz", true),
    Real("Node 3 Sens", -24.0, 24.0, 0.0, 0.01, "dB"),
    Real("Node 3 Q", 0.3, 6.0, 1.0, 0.01, "", true),
    Real("Node 4 Freq", 20.0, 20000.0, 10000.0, 0.1, "Hz", true),
    Real("Node 4 Sens", -24.0, 24.0, 0.0, 0.01, "dB"),
    Real("Node 4 Q", 0.3, 6.0, 1.0, 0.01, "", true),
    Real("Low Edge", 20.0, 20000.0, 200.0, 0.1, "Hz", true),
    List("Low Edge Slope", 0, detail::kSlopes),
    Real("High Edge", 20.0, 20000.0, 16000.0, 0.1, "Hz", true),
    List("High Edge Slope", 0, detail::kSlopes),
    Switch("Auto Level", false, detail::kOffOn),
};
static_assert(std::size(kParamRows) == kNumParams);

inline constexpr int kNumMacros = 1;
extern const MacroDef kBirselMacros[kNumMacros];

// Sharpness: the value and the neighbourhood width it gives, "60.0 (0.80 oct)".
void sharpnessDisplay(const IParam& param, double value, std::string& text);
// Speed: the value and the attack and release it gives, "50.0 (4.5 / 224 ms)".
void speedDisplay(const IParam& param, double value, std::string& text);
// Threshold: "-80.0 (Off)" at the bottom of its range, else one decimal.
void thresholdDisplay(const IParam& param, double value, std::string& text);

// Declares the table and the three display texts above. Constructing thread; allocates.
void DeclareParams(IEditorDelegate& plugin);

// The parameters as engine settings, Depth and Selectivity as the macro puts them. Any thread (the audio thread
// builds it inside a settings snapshot): no allocation.
ResonanceSettings readBirselSettings(MacroHost& params, MacroEngine& macros);

} // namespace nuvel::birsel
