/*
 * Turns KETHRA's parameter values into engine settings: Drive and Soft come from the macro engine,
 * the rest straight from the parameters, with percentages scaled to 0..1 and switches on from 0.5.
 */
#include "plugins/kethra/KethraParams.h"

namespace nuvel::kethra {
namespace {

constexpr MacroBreakpoint kDrivePoints[] = {{0.0, 0.0}, {1.0, 15.0}};
// Edge's three choices sit at index / 2, so Firm, index 1, lands on 0.5 and gives 40.
constexpr MacroBreakpoint kSoftPoints[] = {{0.0, 80.0}, {0.5, 40.0}, {1.0, 0.0}};
constexpr MacroTarget kKethraTargets[] = {{kDrive, kDrivePoints, 2, false}};
constexpr MacroTarget kEdgeTargets[] = {{kSoft, kSoftPoints, 3, false}};

} // namespace

// Order matters: the presets take entry 0 for the Kethra curve and entry 1 for the Edge curve.
const MacroDef kKethraMacros[kNumMacros] = {
    {kKethra, kKethraTargets, 1},
    {kEdge, kEdgeTargets, 1},
};

KethraSettings readKethraSettings(MacroHost& params, MacroEngine& macros)
{
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    KethraSettings s;
    s.driveDb = macros.ComputeTargetValue(params, kDrive);
    s.ceilingDb = params.GetValue(kCeiling);
    s.soft = macros.ComputeTargetValue(params, kSoft) / 100.0;
    s.mix = params.GetValue(kMix) / 100.0;
    s.delta = isOn(kDelta);
    s.limit = isOn(kLimit);
    s.clipIn = isOn(kClipIn);
    s.track = isOn(kTrack);
    s.ceilingLiftDb = params.GetValue(kCeilingLift);
    s.sampleClip = isOn(kSampleClip);
    s.autoLevel = isOn(kAutoLevel);
    return s;
}

} // namespace nuvel::kethra
