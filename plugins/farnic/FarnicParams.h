#pragma once
// FARNIC's parameters: the enumerators, the table every parameter is declared from, and the parameters-to-settings
// step. FARNIC has no macros.
//
// 27 parameters. Hosts store automation by index, so an index never moves and a name never changes; new
// parameters are appended.
#include <iterator>

#include "dsp/dynamics/DynamicsSettings.h"
#include "frame/ParamAccess.h"
#include "frame/ParamTable.h"

namespace nuvel::farnic {

enum EParams : int {
    kDepth = 0,
    kTime,
    kLowGain,
    kMidGain,
    kHighGain,
    kUpAmount,
    kDownAmount,
    kLowDown,  // Low Upper Line: the band is pushed down above it
    kLowUp,    // Low Lower Line: the band is lifted below it
    kMidDown,
    kMidUp,
    kHighDown,
    kHighUp,
    kXoverLow,
    kXoverHigh,
    kInDb,
    kOutputDb,
    kMix,
    kIn,
    kTrack,
    kLookahead,
    kDepthMode,
    kUpRange,
    kDownRange,
    kAttack,
    kAutoLevel,
    kSplit,
    kNumParams
};

static_assert(kNumParams == 27);

enum EDepthMode : int { kSqueeze = 0, kBlend };
enum ESplit : int { kSplitClassic = 0, kSplitTransparent };

namespace detail {
inline constexpr const char* kOffOn[] = {"off", "on"};
inline constexpr const char* kOffOnCapital[] = {"Off", "On"};
inline constexpr const char* kDepthModeTexts[] = {"Squeeze", "Blend"};
inline constexpr const char* kSplitTexts[] = {"Classic", "Transparent"};
} // namespace detail

inline constexpr ParamRow kParamRows[] = {
    Percent("Depth", 0.0, 100.0, 30.0),
    Percent("Time", 0.0, 100.0, 50.0),
    Real("Low", -12.0, 12.0, 0.0, 0.01, "dB"),
    Real("Mid", -12.0, 12.0, 0.0, 0.01, "dB"),
    Real("High", -12.0, 12.0, 0.0, 0.01, "dB"),
    Percent("Up Amount", 0.0, 100.0, 100.0),
    Percent("Down Amount", 0.0, 100.0, 100.0),
    Real("Low Upper Line", -60.0, 0.0, -30.0, 0.1, "dB"),
    Real("Low Lower Line", -80.0, -10.0, -42.0, 0.1, "dB"),
    Real("Mid Upper Line", -60.0, 0.0, -30.0, 0.1, "dB"),
    Real("Mid Lower Line", -80.0, -10.0, -42.0, 0.1, "dB"),
    Real("High Upper Line", -60.0, 0.0, -32.0, 0.1, "dB"),
    Real("High Lower Line", -80.0, -10.0, -42.0, 0.1, "dB"),
    Real("Low-Mid Split", 40.0, 1000.0, 120.0, 0.1, "Hz", true),
    Real("Mid-High Split", 1000.0, 12000.0, 2500.0, 0.1, "Hz", true),
    Real("In Level", -24.0, 24.0, 0.0, 0.01, "dB"),
    Real("Output", -24.0, 24.0, 0.0, 0.01, "dB"),
    Percent("Mix", 0.0, 100.0, 100.0),
    Switch("In", true, detail::kOffOn),
    Switch("Track", false, detail::kOffOn),
    Switch("Look Ahead", false, detail::kOffOnCapital),
    List("Depth Mode", kSqueeze, detail::kDepthModeTexts),
    Real("Up Range", 0.0, 36.0, 24.0, 0.1, "dB"),
    Real("Down Range", 0.0, 48.0, 36.0, 0.1, "dB"),
    Real("Attack", 5.0, 400.0, 100.0, 0.1, "%", true),
    Switch("Auto Level", false, detail::kOffOn),
    List("Split", kSplitClassic, detail::kSplitTexts),
};
static_assert(std::size(kParamRows) == kNumParams);

// The band's time constants at Time 50 and Attack 100 %, low, mid, high (ms).
inline constexpr double kBandAttackMs[3] = {47.8, 22.4, 13.5};
inline constexpr double kBandReleaseMs[3] = {282.0, 282.0, 132.0};
// The steepest slopes Depth reaches: 1 - 1/ratio of the ratios 4.17 (upward) and 66 (downward).
inline constexpr double kUpRatioSpan = 3.17;
inline constexpr double kDownRatioSpan = 65.0;
// The look-ahead with Look Ahead on.
inline constexpr double kLookAheadMs = 5.0;

// The parameters as engine settings. Any thread (the audio thread builds it inside a settings snapshot, the idle
// tick for the latency): no allocation.
DynamicsSettings readFarnicSettings(const ParamAccess& params) noexcept;

// The second crossover as the engine gets it and the page draws it: an octave over the first at least.
double farnicUpperSplitHz(double lowMidHz, double midHighHz) noexcept;

} // namespace nuvel::farnic
