/*
 * Turns the parameter values into the settings the resonance engine runs on, and writes three of
 * the display texts. The Birsel macro bends Depth and Selectivity along two breakpoint curves;
 * readBirselSettings takes those two from the macro engine and the other fields straight from
 * their parameters. Percentages become fractions from 0 to 1, switches become bools at 0.5, and
 * the edge slope lists become filter orders.
 */
#include "plugins/birsel/BirselParams.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/Rounding.h"
#include "kit/IEditorDelegate.h"
#include "kit/IParam.h"
#include "kit/TextFormat.h"

namespace nuvel::birsel {
namespace {

// At 50 the macro gives the defaults, 6 dB and 7 dB.
constexpr MacroBreakpoint kDepthPoints[] = {{0.0, 2.0}, {0.5, 6.0}, {1.0, 14.0}};
// Runs downwards: a higher macro position gives a lower Selectivity, from 10 dB at 0 to 3.5 dB at
// full.
constexpr MacroBreakpoint kSelectivityPoints[] = {{0.0, 10.0}, {0.5, 7.0}, {1.0, 3.5}};
// The order matters outside this table: MakePreset in BirselPresets.cpp reads Depth as target 0
// and Selectivity as target 1.
constexpr MacroTarget kBirselTargets[] = {{kDepth, kDepthPoints, 3, false},
                                          {kSelectivity, kSelectivityPoints, 3, false}};

// The value as the display shows it, to a tenth: the derived figures follow that value.
double tenths(double value) { return roundHalfAwayFromZero(value * 10.0) / 10.0; }

} // namespace

const MacroDef kBirselMacros[kNumMacros] = {{kBirsel, kBirselTargets, 2}};

void sharpnessDisplay(const IParam&, double value, std::string& text)
{
    const double v = tenths(value);
    text.clear();
    text::AppendFixed(text, v, 1);
    text += " (";
    // The width falls from 3 octaves at 0 to a third of an octave at 100: 60 gives 3 x (1/9)^0.6 =
    // 0.80. ResonanceSuppressor::ApplySettings holds the same formula, so change both together.
    text::AppendFixed(text, 3.0 * std::pow(1.0 / 9.0, v / 100.0), 2);
    text += " oct)";
}

void speedDisplay(const IParam&, double value, std::string& text)
{
    const double v = tenths(value);
    text.clear();
    text::AppendFixed(text, v, 1);
    text += " (";
    // Attack runs from 20 ms down to 1 ms and release from 1000 ms down to 50 ms: 50 gives a
    // factor of 0.05^0.5 = 0.2236, shown as 4.5 / 224 ms.
    text::AppendFixed(text, 20.0 * std::pow(0.05, v / 100.0), 1);
    text += " / ";
    text::AppendFixed(text, 1000.0 * std::pow(0.05, v / 100.0), 0);
    text += " ms)";
}

void thresholdDisplay(const IParam&, double value, std::string& text)
{
    // On the shown number, which typed in sets -80, the end that is Off.
    if (text::ShownValue(value, 1) <= -80.0) {
        text = "-80.0 (Off)";
        return;
    }
    text.clear();
    text::AppendShown(text, value, 1);
}

void DeclareParams(IEditorDelegate& plugin)
{
    // The table is declared first, so that the three parameters exist when their display functions
    // are attached.
    nuvel::DeclareParams(plugin, kParamRows);
    plugin.GetParam(kSharpness)->SetDisplayFunc(sharpnessDisplay);
    plugin.GetParam(kSpeed)->SetDisplayFunc(speedDisplay);
    plugin.GetParam(kThreshold)->SetDisplayFunc(thresholdDisplay);
}

ResonanceSettings readBirselSettings(MacroHost& params, MacroEngine& macros)
{
    auto value = [&](int index) { return params.GetValue(index); };
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    auto whole = [&](int index) { return int32_t(std::trunc(params.GetValue(index))); };
    // The clamp keeps an out-of-range list value from reading past kEdgeOrders; index 2 gives
    // order 4.
    auto order = [&](int index) { return kEdgeOrders[std::clamp(whole(index), 0, 3)]; };

    ResonanceSettings s;
    s.depth = macros.ComputeTargetValue(params, kDepth);
    s.sharpness = value(kSharpness) / 100.0;
    s.selectivity = macros.ComputeTargetValue(params, kSelectivity);
    s.speed = value(kSpeed) / 100.0;
    s.persistence = value(kPersistence) / 100.0;
    s.focusLow = value(kFocusLow);
    s.focusHigh = value(kFocusHigh);
    s.mix = value(kMix) / 100.0;
    s.delta = isOn(kDelta);
    s.quality = whole(kQuality);
    s.stereoMode = whole(kStereoMode);
    s.resIn = isOn(kResIn);
    s.track = isOn(kTrack);
    // Compared exactly: any value other than 1 selects Resonance.
    s.smoothMode = value(kMode) == 1.0 ? 1 : 0;
    s.outputDb = value(kOutputDb);
    s.thresholdDb = value(kThreshold);
    s.pressDb = value(kPress);
    s.pressHard = value(kPressMode) == 1.0 ? 1 : 0;
    s.separateTimes = isOn(kSeparateTimes);
    s.attackMs = value(kAttack);
    s.releaseMs = value(kRelease);
    for (int n = 0; n < 4; ++n)
        s.nodes[n] = {value(NodeFreq(n)), value(NodeSens(n)), value(NodeQ(n))};
    s.lowEdge = value(kLowEdge);
    s.lowOrder = order(kLowEdgeSlope);
    s.highEdge = value(kHighEdge);
    s.highOrder = order(kHighEdgeSlope);
    s.autoLevel = isOn(kAutoLevel);
    return s;
}

} // namespace nuvel::birsel
