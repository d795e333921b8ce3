/*
 * Turns parameter values into the settings the compressor engine runs on, and supplies the macro
 * curves and the two knob texts around them. The tables bind each macro dial to the parameters it
 * moves. readJosselSettings asks the macro engine for those five targets and takes the other
 * values straight from the host.
 */
#include "plugins/jossel/JosselParams.h"

#include <cmath>
#include <cstdint>

#include "plugins/jossel/FetDetector.h"
#include "dsp/core/Rounding.h"
#include "kit/IEditorDelegate.h"
#include "kit/TextFormat.h"

namespace nuvel::jossel {
namespace {

// The Jossel curve: at each tenth of the dial the Input and Make-up that keep the loudness about the same.
constexpr MacroBreakpoint kInputPoints[] = {{0.0, -5.12}, {0.1, -1.50}, {0.2, 1.20}, {0.3, 3.61},
                                            {0.4, 5.87},  {0.5, 8.01},  {0.6, 8.27}, {0.7, 10.04},
                                            {0.8, 11.75}, {0.9, 12.77}, {1.0, 14.36}};
// The values rise from 2.38 to 3.65 between 0.5 and 0.6 and from 2.88 to 3.21 between 0.8 and 0.9,
// the spans in which kRatioPoints switches. Moving a ratio step therefore means matching these
// points again.
constexpr MacroBreakpoint kMakeupPoints[] = {{0.0, 7.52}, {0.1, 5.80}, {0.2, 4.66}, {0.3, 3.79},
                                             {0.4, 3.04}, {0.5, 2.38}, {0.6, 3.65}, {0.7, 3.24},
                                             {0.8, 2.88}, {0.9, 3.21}, {1.0, 2.98}};
// "4:1" below 55, "8:1" below 85, "12:1" from there.
constexpr MacroBreakpoint kRatioPoints[] = {{0.0, 0.0}, {0.55, 1.0}, {0.85, 2.0}};
// The Speed curve, linear in the knob positions.
constexpr MacroBreakpoint kAttackPoints[] = {{0.0, 5.0}, {1.0, 1.0}};
// Halfway up the dial Attack stands at 3.0 and Release at 4.5.
constexpr MacroBreakpoint kReleasePoints[] = {{0.0, 2.0}, {1.0, 7.0}};

constexpr MacroTarget kJosselTargets[] = {
    {kInputGain, kInputPoints, int32_t(std::size(kInputPoints)), false},
    {kRatio, kRatioPoints, int32_t(std::size(kRatioPoints)), true, true},
    {kMakeup, kMakeupPoints, int32_t(std::size(kMakeupPoints)), false},
};
constexpr MacroTarget kSpeedTargets[] = {
    {kAttack, kAttackPoints, int32_t(std::size(kAttackPoints)), false},
    {kRelease, kReleasePoints, int32_t(std::size(kReleasePoints)), false},
};

void knobDisplay(double value, double time, const char* unit, std::string& text)
{
    // Cleared first because everything below appends.
    text.clear();
    text::AppendFixed(text, value, 2);
    text += " (";
    text::AppendFixed(text, time, 0);
    text += ' ';
    text += unit;
    text += ')';
}

} // namespace

// The order matters: MakePreset takes the Jossel macro from index 0 and Speed from index 1.
const MacroDef kMacroTable[kNumMacros] = {
    {kJossel, kJosselTargets, int32_t(std::size(kJosselTargets))},
    {kSpeed, kSpeedTargets, int32_t(std::size(kSpeedTargets))},
};

void attackDisplay(const IParam&, double value, std::string& text)
{
    // The time follows the rounded position, so 2.996 shows 3.00 with the 260 us of position 3.
    const double position = roundHalfAwayFromZero(value * 100.0) / 100.0;
    knobDisplay(position, attackSeconds(position) * 1e6, "us", text);
}

void releaseDisplay(const IParam&, double value, std::string& text)
{
    const double position = roundHalfAwayFromZero(value * 100.0) / 100.0;
    knobDisplay(position, releaseSeconds(position) * 1000.0, "ms", text);
}

void DeclareParams(IEditorDelegate& plugin)
{
    // The rows come first, as the displays are attached to parameters that must already exist.
    nuvel::DeclareParams(plugin, kParamRows);
    plugin.GetParam(kAttack)->SetDisplayFunc(attackDisplay);
    plugin.GetParam(kRelease)->SetDisplayFunc(releaseDisplay);
}

JosselSettings readJosselSettings(MacroHost& params, MacroEngine& macros)
{
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    // Truncates, so 1.9 selects entry 1.
    auto truncated = [&](int index) { return int32_t(params.GetValue(index)); };

    JosselSettings settings;
    settings.inputDb = macros.ComputeTargetValue(params, kInputGain);
    // Both are in dB, so adding them multiplies the gains.
    settings.outputDb = params.GetValue(kOutputGain) + macros.ComputeTargetValue(params, kMakeup);
    settings.attackKnob = macros.ComputeTargetValue(params, kAttack);
    settings.releaseKnob = macros.ComputeTargetValue(params, kRelease);
    settings.ratioIndex = int32_t(macros.ComputeTargetValue(params, kRatio));
    settings.sidechainFilter = truncated(kScHpf);
    // Power off is passed on as a mix of 0; the engine settings have no switch of their own for it
    // here.
    settings.mix = isOn(kPower) ? params.GetValue(kMix) / 100.0 : 0.0;
    settings.track = isOn(kTrack);
    settings.headroomDb = params.GetValue(kHeadroom);
    settings.wideGain = isOn(kWideGain);
    settings.voicing = truncated(kVoicing);
    settings.autoLevel = isOn(kAutoLevel);
    return settings;
}

} // namespace nuvel::jossel
