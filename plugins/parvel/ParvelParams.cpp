/*
 * Declares the compressor's parameters from one table and turns their current values into a
 * ParvelSettings for the engine. A row's place in kParamRows is its parameter index, so the table
 * and EParams must keep the same order. DeclareParams comes first and gives Ratio its own text;
 * readParvelSettings then reads the values, sending the four macro targets through the
 * MacroEngine, whose breakpoint curves hang from kMacroTable.
 */
#include "plugins/parvel/ParvelParams.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "kit/IEditorDelegate.h"
#include "kit/TextFormat.h"

namespace nuvel::parvel {
namespace {

constexpr const char* kOffOn[] = {"off", "on"};
constexpr const char* kDetectorTexts[] = {"Peak", "RMS"};
constexpr const char* kScHpfTexts[] = {"Off", "60 Hz", "120 Hz", "250 Hz"};

// Ratio's text carries its own unit (":1"), so the row has none.
constexpr ParamRow kParamRows[] = {
    Real("Threshold", -60.0, 0.0, -20.0, 0.1, "dB"),
    Real("Ratio", 1.0, 100.0, 4.0, 0.01, "", true),
    Real("Knee", 0.0, 24.0, 6.0, 0.1, "dB"),
    Real("Attack", 0.1, 300.0, 10.0, 0.01, "ms", true),
    Real("Release", 10.0, 3000.0, 200.0, 0.1, "ms", true),
    Switch("Auto Release", false, kOffOn),
    Real("Makeup", -12.0, 24.0, 0.0, 0.1, "dB"),
    Switch("Auto Makeup", false, kOffOn),
    List("Detector", kDetectorRms, kDetectorTexts),
    Real("RMS Window", 1.0, 50.0, 10.0, 0.1, "ms", true),
    List("SC HPF", kScHpfOff, kScHpfTexts),
    Percent("Mix", 0.0, 100.0, 100.0),
    Switch("Lookahead", false, kOffOn),
    Switch("In", true, kOffOn),
    Switch("Track", false, kOffOn),
    Percent("Parvel", 0.0, 100.0, 35.0),
    Percent("Speed", 0.0, 100.0, 50.0),
    Switch("Adaptive Makeup", false, kOffOn),
    Real("Longer RMS", 0.0, 450.0, 0.0, 0.1, "ms"),
    Real("Wider Knee", 0.0, 48.0, 0.0, 0.1, "dB"),
    Switch("Limiter", false, kOffOn),
    Real("Ceiling", -30.0, 0.0, -0.5, 0.1, "dB"),
    Real("Limiter Release", 1.0, 1000.0, 50.0, 0.1, "ms", true),
    Switch("Auto Level", false, kOffOn),
};
// Only the count is checked: two swapped rows still compile, and each would then be read under the
// other's index.
static_assert(std::size(kParamRows) == kNumParams);

// The first number is the macro position from 0 to 1, the second the target's value in its own
// unit. As Parvel rises, Threshold falls and Ratio grows, so at 0.5 the points give -22 dB and
// 4:1.
constexpr MacroBreakpoint kThresholdPoints[] = {{0.0, -8.0}, {0.5, -22.0}, {1.0, -40.0}};
constexpr MacroBreakpoint kRatioPoints[] = {{0.0, 1.5}, {0.5, 4.0}, {1.0, 12.0}};
// Speed shortens both times as it rises, from 30 and 400 ms at 0 to 1 and 60 ms at 1.
constexpr MacroBreakpoint kAttackPoints[] = {{0.0, 30.0}, {0.5, 8.0}, {1.0, 1.0}};
constexpr MacroBreakpoint kReleasePoints[] = {{0.0, 400.0}, {0.5, 180.0}, {1.0, 60.0}};
// The 3 repeats the length of each points array and has to change with it.
constexpr MacroTarget kParvelTargets[] = {{kThreshold, kThresholdPoints, 3, false}, {kRatio, kRatioPoints, 3, false}};
constexpr MacroTarget kSpeedTargets[] = {{kAttack, kAttackPoints, 3, false}, {kRelease, kReleasePoints, 3, false}};

} // namespace

// MakePreset lists its percentages in this order, so moving an entry here would hand the presets'
// positions to the wrong macro.
const MacroDef kMacroTable[kNumMacros] = {
    {kParvel, kParvelTargets, 2},
    {kSpeed, kSpeedTargets, 2},
};

void ratioDisplay(const IParam&, double value, std::string& text)
{
    text.clear();
    // From 99.995 two decimals would round up to 100.00, so 99.99 shows as "99.99:1" and 99.996
    // already as "inf:1".
    if (parvelRatioFromParameter(value) >= 100.0) {
        text = "inf:1";
        return;
    }
    text::AppendFixed(text, value, 2);
    text += ":1";
}

void DeclareParams(IEditorDelegate& plugin)
{
    nuvel::DeclareParams(plugin, kParamRows);
    IParam& ratio = *plugin.GetParam(kRatio);
    ratio.SetDisplayText(100.0, "inf:1");
    ratio.SetDisplayFunc(ratioDisplay);
    ratio.SetValueUnit(":1");
}

// adaptiveTimeMs and levelOffsetDb are not filled from a parameter and keep their ParvelSettings
// defaults, 300 ms and 0 dB.
ParvelSettings readParvelSettings(MacroHost& params, MacroEngine& macros)
{
    auto value = [&](int index) { return params.GetValue(index); };
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    auto whole = [&](int index) { return int32_t(std::trunc(params.GetValue(index))); };
    auto driven = [&](int index) { return macros.ComputeTargetValue(params, index); };

    ParvelSettings s;
    s.thresholdDb = driven(kThreshold);
    // The macro comes first, so the infinite step is decided on the ratio that is really used.
    s.ratio = parvelRatioFromParameter(driven(kRatio));
    s.kneeDb = value(kKnee);
    s.attackMs = driven(kAttack);
    s.releaseMs = driven(kRelease);
    s.autoRelease = isOn(kAutoRelease);
    s.makeupDb = value(kMakeup);
    s.autoMakeup = isOn(kAutoMakeup);
    s.detector = whole(kDetector) != 0 ? kDetectorRms : kDetectorPeak;
    s.rmsWindowMs = value(kRmsWindow);
    s.scHpf = std::clamp(whole(kScHpf), int32_t(kScHpfOff), int32_t(kScHpf250));
    s.mix = value(kMix) / 100.0;
    s.lookahead = isOn(kLookahead);
    s.effectIn = isOn(kIn);
    s.track = isOn(kTrack);
    s.adaptiveMakeup = isOn(kAdaptiveMakeup);
    s.longerRmsMs = value(kRmsExtra);
    s.widerKneeDb = value(kKneeExtra);
    s.limiter = isOn(kLimiter);
    s.ceilingDb = value(kCeiling);
    s.limiterReleaseMs = value(kLimiterRelease);
    s.autoLevel = isOn(kAutoLevel);
    return s;
}

} // namespace nuvel::parvel
