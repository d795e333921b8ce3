/*
 * Gathers the current parameter values into one NostelSettings for the engine and holds the curves
 * by which Speed moves Attack and Let Go. Those two are asked of the macro engine, while the other
 * settings are read straight from the parameters, with percentages scaled to fractions and
 * switches on from 0.5.
 */
#include "plugins/nostel/NostelParams.h"

#include <cmath>
#include <iterator>

namespace nuvel::nostel {
namespace {

// Speed as a fraction, then milliseconds. The middle points equal the defaults of Attack and Let
// Go, so the default Speed of 50 lies on both curves.
constexpr MacroBreakpoint kAttackPoints[] = {{0.0, 30.0}, {0.5, 10.0}, {1.0, 2.0}};
constexpr MacroBreakpoint kReleasePoints[] = {{0.0, 400.0}, {0.5, 150.0}, {1.0, 60.0}};
constexpr MacroTarget kSpeedTargets[] = {{kAttack, kAttackPoints, 3, false}, {kRelease, kReleasePoints, 3, false}};

} // namespace

const MacroDef kMacroTable[kNumMacros] = {{kSpeed, kSpeedTargets, 2}};

NostelSettings readNostelSettings(MacroHost& params, MacroEngine& macros)
{
    auto value = [&](int index) { return params.GetValue(index); };
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    auto driven = [&](int index) { return macros.ComputeTargetValue(params, index); };

    NostelSettings s;
    s.strength = value(kNostel) / 100.0;
    s.lowHold = value(kLowHold) / 100.0;
    s.midHold = value(kMidHold) / 100.0;
    s.highHold = value(kHighHold) / 100.0;
    s.lowTrimDb = value(kLowTrim);
    s.midTrimDb = value(kMidTrim);
    s.highTrimDb = value(kHighTrim);
    s.split1Hz = value(kXoverLow);
    s.split2Hz = value(kXoverHigh);
    s.attackMs = driven(kAttack);
    s.letGoMs = driven(kRelease);
    s.lift = isOn(kLift);
    s.liftAmountDb = value(kLiftAmount);
    s.knee = int32_t(std::trunc(value(kKnee)));
    s.lookAhead = isOn(kLookahead);
    s.mix = value(kMix) / 100.0;
    s.outputDb = value(kOutputDb);
    s.in = isOn(kIn);
    s.track = isOn(kTrack);
    return s;
}

} // namespace nuvel::nostel
