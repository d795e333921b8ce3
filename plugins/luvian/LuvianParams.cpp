/*
 * Holds the curves by which the two macro dials move Drive, Round and Tone, and converts parameter
 * values to the engine's units: those three come through the macro engine, the others straight
 * from the host's values.
 */
#include "plugins/luvian/LuvianParams.h"

#include <cmath>

namespace nuvel::luvian {
namespace {

constexpr MacroBreakpoint kDrivePoints[] = {{0.0, 0.0}, {0.3, 1.5}, {0.6, 8.0}, {1.0, 20.0}};
constexpr MacroBreakpoint kRoundPoints[] = {{0.0, 60.0}, {0.5, 25.0}, {1.0, 0.0}};
constexpr MacroBreakpoint kTonePoints[] = {{0.0, 1.0}, {0.5, 0.0}, {1.0, -2.5}};
// The third value is the length of the breakpoint array and has to change with it.
constexpr MacroTarget kLuvianTargets[] = {{kDrive, kDrivePoints, 4, false}};
constexpr MacroTarget kRoundnessTargets[] = {{kRound, kRoundPoints, 3, false}, {kTone, kTonePoints, 3, false}};

} // namespace

// MakePreset finds Drive, Round and Tone by their position here, so the order of macros and
// targets is fixed.
const MacroDef kLuvianMacros[kNumMacros] = {
    {kLuvian, kLuvianTargets, 1},
    {kRoundness, kRoundnessTargets, 2},
};

LuvianSettings readLuvianSettings(MacroHost& params, MacroEngine& macros)
{
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    LuvianSettings s;
    s.drive = macros.ComputeTargetValue(params, kDrive);
    s.round = macros.ComputeTargetValue(params, kRound) / 100.0;
    s.tone = macros.ComputeTargetValue(params, kTone);
    s.bump = params.GetValue(kBump);
    // Rounded, not truncated: 1.9999 selects 2, not 1.
    s.speed = int32_t(std::lround(params.GetValue(kSpeed)));
    s.mix = params.GetValue(kMix) / 100.0;
    s.output = params.GetValue(kOutputTrim);
    s.autoGain = isOn(kAutoGain);
    s.luvianIn = isOn(kLuvianIn);
    s.track = isOn(kTrack);
    s.autoLevel = isOn(kAutoLevel);
    return s;
}

} // namespace nuvel::luvian
