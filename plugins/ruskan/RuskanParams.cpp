/*
 * Declares the chorus's parameters and turns their values into ChorusSettings. Rate, Depth and
 * Spread reach the engine as the macro engine's target values, while the other settings are read
 * as they stand. Motion acts twice: through its curve on Rate and as a direct addition to the
 * depth. Rows, enumerators and macro targets are tied together by index, so they have to change
 * together.
 */
#include "plugins/ruskan/RuskanParams.h"

#include <algorithm>
#include <cmath>

#include "kit/TextFormat.h"

namespace nuvel::ruskan {
namespace {

constexpr const char* kOffOn[] = {"off", "on"};
constexpr const char* kModeTexts[] = {"Chorus", "Ensemble", "Vibrato"};
constexpr const char* kVoicesTexts[] = {"1", "2", "3"};

// MOTION's own share of the depth: up to this many points at 100.
constexpr double kMotionDepthPoints = 15.0;

// The middle breakpoints agree with the defaults in kParamRows: Ruskan 60 gives Depth 35 and
// Spread 70, Motion 30 gives Rate 0.8. Changing one side alone would put the default dials off
// their curves.
constexpr MacroBreakpoint kRuskanDepth[] = {{0.0, 10.0}, {0.6, 35.0}, {1.0, 70.0}};
constexpr MacroBreakpoint kRuskanSpread[] = {{0.0, 20.0}, {0.6, 70.0}, {1.0, 100.0}};
constexpr MacroBreakpoint kMotionRate[] = {{0.0, 0.12}, {0.3, 0.8}, {1.0, 3.0}};

constexpr MacroTarget kRuskanTargets[] = {{kDepth, kRuskanDepth, 3, false}, {kSpread, kRuskanSpread, 3, false}};
constexpr MacroTarget kMotionTargets[] = {{kRate, kMotionRate, 3, false}};

} // namespace

const ParamRow kParamRows[kNumParams] = {
    List("Mode", 0, kModeTexts),
    Real("Rate", 0.05, 10.0, 0.8, 0.001, "Hz", true),
    Percent("Depth", 0.0, 100.0, 35.0),
    List("Voices", 1, kVoicesTexts),
    Percent("Spread", 0.0, 100.0, 70.0),
    // Tone shows its unit and its cutoff in the value text ("40 % (7.8 kHz)", "Off"), so it declares none.
    Real("Tone", 0.0, 100.0, 40.0, 0.1, ""),
    Percent("Mix", 0.0, 100.0, 35.0),
    Switch("In", true, kOffOn),
    Switch("Track", false, kOffOn),
    Percent("Ruskan", 0.0, 100.0, 60.0),
    Percent("Motion", 0.0, 100.0, 30.0),
};

const MacroDef kMacroTable[kNumMacros] = {
    {kRuskan, kRuskanTargets, 2},
    {kMotion, kMotionTargets, 1},
};

void ToneDisplay(const IParam&, double value, std::string& text)
{
    text.clear();
    // The cutoff of the percentage shown, which is what the text reads back as.
    const double shownPercent = text::ShownValue(value, 0);
    // Tested on the shown percentage, so a value displayed as 0 reads Off even if the parameter is
    // slightly above it.
    if (shownPercent <= 0.0) {
        text = "Off";
        return;
    }
    text::AppendFixed(text, shownPercent, 0);
    text += " % (";
    text::AppendFixed(text, ChorusEngine::ToneCutoffHz(shownPercent / 100.0) / 1000.0, 1);
    text += " kHz)";
}

ChorusSettings readRuskanSettings(MacroHost& params, MacroEngine& macros)
{
    auto value = [&](int index) { return params.GetValue(index); };
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    auto whole = [&](int index, int last) { return std::clamp(int32_t(std::trunc(params.GetValue(index))), 0, last); };
    auto effective = [&](int index) { return macros.ComputeTargetValue(params, index); };

    ChorusSettings s;
    s.mode = whole(kMode, 2);
    s.rateHz = effective(kRate);
    // Motion's share comes on top of Depth: 35 with Motion 30 gains 4.5 points, giving 0.395. The
    // limit matters at Depth 100 with Motion 100, which would give 1.15.
    s.depthNorm = std::min(1.0, effective(kDepth) / 100.0 + value(kMotion) * kMotionDepthPoints / 100.0 / 100.0);
    s.numVoices = whole(kVoices, 2) + 1;
    s.spreadNorm = effective(kSpread) / 100.0;
    s.toneNorm = value(kTone) / 100.0;
    s.mixNorm = value(kMix) / 100.0;
    s.isOn = isOn(kIn);
    s.track = isOn(kTrack);
    return s;
}

} // namespace nuvel::ruskan
