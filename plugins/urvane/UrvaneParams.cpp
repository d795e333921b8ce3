/*
 * Turns the current parameter values into the settings the engine takes, and defines the table
 * that lets one macro drive both range parameters. Only those two ranges are read through the
 * macro engine; the other settings come straight from the parameters.
 */
#include "plugins/urvane/UrvaneParams.h"

#include <cmath>
#include <cstdint>
#include <iterator>

namespace nuvel::urvane {
namespace {

// A straight line through these points passes 6 dB at 0.4, in step with the defaults of 40 percent
// and 6 dB.
constexpr MacroBreakpoint kRangePoints[] = {{0.0, 2.0}, {1.0, 12.0}};
constexpr MacroTarget kUrvaneTargets[] = {
    {kRangeUp, kRangePoints, int32_t(std::size(kRangePoints)), false},
    {kRangeDown, kRangePoints, int32_t(std::size(kRangePoints)), false},
};

} // namespace

const MacroDef kMacroTable[kNumMacros] = {
    {kUrvane, kUrvaneTargets, int32_t(std::size(kUrvaneTargets))},
};

UrvaneSettings readUrvaneSettings(MacroHost& params, MacroEngine& macros)
{
    auto value = [&](int index) { return params.GetValue(index); };
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    auto driven = [&](int index) { return macros.ComputeTargetValue(params, index); };

    UrvaneSettings s;
    s.targetDb = value(kTarget);
    s.rangeUpDb = driven(kRangeUp);
    s.rangeDownDb = driven(kRangeDown);
    s.speedDbPerSecond = value(kSpeed);
    s.floorDb = value(kFloor);
    s.scHpf = int32_t(std::trunc(value(kScHpf))); // the engine clamps it
    s.outputDb = value(kOutputTrim);
    s.lookahead = isOn(kLookahead);
    s.riderIn = isOn(kRiderIn);
    s.track = isOn(kTrack);
    // Percent to fraction: 50 gives 0.5.
    s.mix = value(kMix) / 100.0;
    s.autoLevel = isOn(kAutoLevel);
    return s;
}

} // namespace nuvel::urvane
