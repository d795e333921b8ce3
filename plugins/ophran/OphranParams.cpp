/*
 * Holds the lines along which two macro positions set five engine parameters, and gathers the
 * parameters into the engine's settings record. Driven parameters are read through the macro
 * engine, the others straight from the host.
 */
#include "plugins/ophran/OphranParams.h"

#include <cmath>

namespace nuvel::ophran {
namespace {

constexpr MacroBreakpoint kReductionPoints[] = {{0.0, 0.0}, {0.5, 20.0}, {1.0, 30.0}};
constexpr MacroBreakpoint kThresholdPoints[] = {{0.0, 16.0}, {0.4, 12.0}, {1.0, 6.0}};
constexpr MacroBreakpoint kRoomPoints[] = {{0.0, 14.0}, {0.4, 18.0}, {0.7, 30.0}, {1.0, 60.0}};
constexpr MacroBreakpoint kReleasePoints[] = {{0.0, 15.0}, {0.4, 20.0}, {1.0, 150.0}};
constexpr MacroBreakpoint kTopPoints[] = {{0.0, 80.0}, {0.4, 60.0}, {1.0, 20.0}};
constexpr MacroTarget kOphranTargets[] = {{kReduction, kReductionPoints, 3, false}};
// The number after each point array is its length and must change with it. At 0.4 the four lines
// give 12, 18, 20 and 60, which are those parameters' defaults.
constexpr MacroTarget kKeepAirTargets[] = {
    {kThreshold, kThresholdPoints, 3, false},
    {kRoom, kRoomPoints, 4, false},
    {kRelease, kReleasePoints, 3, false},
    {kTop, kTopPoints, 3, false},
};

} // namespace

const MacroDef kOphranMacros[kNumMacros] = {
    {kOphran, kOphranTargets, 1},
    {kKeepAir, kKeepAirTargets, 4},
};

OphranSettings readOphranSettings(MacroHost& params, MacroEngine& macros)
{
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    auto driven = [&](int index) { return macros.ComputeTargetValue(params, index); };

    OphranSettings s;
    s.reduction = driven(kReduction);
    s.threshold = driven(kThreshold);
    s.room = driven(kRoom);
    s.release = driven(kRelease);
    // The parameter and its macro line are in percent while the engine takes a share, so 60
    // becomes 0.6.
    s.top = driven(kTop) / 100.0;
    s.learning = int32_t(std::trunc(params.GetValue(kLearn)));
    s.keepLearning = isOn(kKeepLearning);
    s.mix = isOn(kPower) ? params.GetValue(kMix) / 100.0 : 0.0;
    s.track = isOn(kTrack);
    return s;
}

} // namespace nuvel::ophran
