/*
 * Declares the parameters from one table and turns their current values into the engine's
 * settings. The four parameters driven by macros are read through the macro engine, the others
 * directly from the host side. Row order is the link between the table and the enumerators, and
 * the macro curves refer to their targets by the same indices.
 */
#include "plugins/seldro/SeldroParams.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "kit/IEditorDelegate.h"
#include "kit/TextFormat.h"

namespace nuvel::seldro {
namespace {

constexpr const char* kOffOn[] = {"off", "on"};
// In the order of EMode, as the position in the list is the parameter's value.
constexpr const char* kModeTexts[] = {"Gate", "Exp 1:2", "Exp 1:4"};

// Range's text carries its own unit (and "Mute"), so the row has none.
constexpr ParamRow kParamRows[] = {
    Real("Threshold", -80.0, 0.0, -45.0, 0.1, "dB"),
    Real("Range", kRangeMute, 0.0, -40.0, 0.1, ""),
    Real("Attack", 0.1, 50.0, 1.0, 0.01, "ms", true),
    Real("Hold", 0.0, 500.0, 50.0, 0.1, "ms"),
    Real("Release", 5.0, 2000.0, 150.0, 0.1, "ms", true),
    Real("Hysteresis", 0.0, 12.0, 4.0, 0.1, "dB"),
    List("Mode", kModeGate, kModeTexts),
    Real("Focus Low", 20.0, 20000.0, 80.0, 1.0, "Hz", true),
    Real("Focus High", 20.0, 20000.0, 16000.0, 1.0, "Hz", true),
    Switch("Listen", false, kOffOn),
    Switch("Track", false, kOffOn),
    Percent("Seldro", 0.0, 100.0, 40.0),
    Percent("Fade", 0.0, 100.0, 50.0),
    Switch("Listen", false, kOffOn),
    Switch("On", true, kOffOn),
    Percent("Mix", 0.0, 100.0, 100.0),
    Switch("Long Release", false, kOffOn),
    Switch("Auto Level", false, kOffOn),
};
// This checks the count only; two rows swapped by mistake would still compile, so compare the
// order with EParams by hand.
static_assert(std::size(kParamRows) == kNumParams);

// Turning Seldro up raises the threshold from -66 to -30 dB while the hysteresis narrows from 6 to
// 3 dB.
constexpr MacroBreakpoint kThresholdPoints[] = {{0.0, -66.0}, {1.0, -30.0}};
constexpr MacroBreakpoint kHysteresisPoints[] = {{0.0, 6.0}, {1.0, 3.0}};
// The middle point puts 150 ms, Release's own default, at Fade's default of 50 %.
constexpr MacroBreakpoint kReleasePoints[] = {{0.0, 30.0}, {0.5, 150.0}, {1.0, 600.0}};
constexpr MacroBreakpoint kHoldPoints[] = {{0.0, 20.0}, {1.0, 150.0}};
constexpr MacroTarget kSeldroTargets[] = {
    {kThreshold, kThresholdPoints, int32_t(std::size(kThresholdPoints)), false},
    {kHysteresis, kHysteresisPoints, int32_t(std::size(kHysteresisPoints)), false},
};
constexpr MacroTarget kFadeTargets[] = {
    {kRelease, kReleasePoints, int32_t(std::size(kReleasePoints)), false},
    {kHold, kHoldPoints, int32_t(std::size(kHoldPoints)), false},
};

} // namespace

const MacroDef kMacroTable[kNumMacros] = {
    {kSeldro, kSeldroTargets, int32_t(std::size(kSeldroTargets))},
    {kFade, kFadeTargets, int32_t(std::size(kFadeTargets))},
};

void rangeDisplay(const IParam&, double value, std::string& text)
{
    // The text is built by appending, so whatever the string held must go first.
    text.clear();
    // On the shown number, so that no shown number reads back as Mute.
    if (text::ShownValue(value, 1) <= kRangeMuteBelow) {
        text = "Mute";
        return;
    }
    text::AppendShown(text, value, 1);
    text += " dB";
}

void DeclareParams(IEditorDelegate& plugin)
{
    // The table comes first, because GetParam below needs Range to exist.
    nuvel::DeclareParams(plugin, kParamRows);
    IParam& range = *plugin.GetParam(kRange);
    range.SetDisplayText(kRangeMute, "Mute");
    range.SetDisplayFunc(rangeDisplay);
    range.SetValueUnit("dB");
}

SeldroSettings readSeldroSettings(MacroHost& params, MacroEngine& macros)
{
    auto value = [&](int index) { return params.GetValue(index); };
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    auto driven = [&](int index) { return macros.ComputeTargetValue(params, index); };

    SeldroSettings s;
    s.thresholdDb = driven(kThreshold);
    s.holdMs = driven(kHold);
    s.releaseMs = driven(kRelease);
    s.hysteresisDb = driven(kHysteresis);
    // Range runs down to -81 but the engine's scale ends at -80, so silence travels as a separate
    // flag: -80.2 gives -80 dB without mute, -81 gives -80 dB with mute.
    s.rangeDb = std::max(-80.0, value(kRange));
    s.mute = value(kRange) <= kRangeMuteBelow;
    s.attackMs = value(kAttack);
    s.focusLowHz = value(kFocusLow);
    s.focusHighHz = value(kFocusHigh);
    const double mode = value(kMode);
    // Any value other than exactly 1 or 2 falls back to the plain gate.
    s.mode = mode == 2.0 ? kModeExpand4 : (mode == 1.0 ? kModeExpand2 : kModeGate);
    s.longRelease = isOn(kLongRelease);
    s.autoLevel = isOn(kAutoLevel);
    s.track = isOn(kTrack);
    s.listenTrigger = isOn(kListen);
    s.listenRemoved = isOn(kSeldroListen);
    s.mix = value(kMix) / 100.0;
    // A range of 0 dB makes the closed gain 1 in all three modes, so open or closed no longer
    // matters and Mix has nothing to blend. The engine glides there through its smoothers instead
    // of switching. Track is left as set.
    if (!isOn(kPower)) {
        s.rangeDb = 0.0;
        s.mute = false;
        s.listenTrigger = false;
        s.listenRemoved = false;
    }
    return s;
}

} // namespace nuvel::seldro
