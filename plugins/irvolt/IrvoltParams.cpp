/*
 * Holds the reverb's parameter table and macro curves, and turns the current values into the
 * engine's settings. A macro moves its targets along breakpoint curves; readIrvoltSettings asks
 * the macro engine for those five targets and reads the other parameters directly. Tempo is no
 * parameter and comes in from the caller.
 */
#include "plugins/irvolt/IrvoltParams.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "dsp/fx/FxCommon.h"

namespace nuvel::irvolt {
namespace {

constexpr const char* kOffOn[] = {"off", "on"};
constexpr const char* kAlgorithmTexts[] = {"Plate", "Hall", "Room"};

// The pre-delay note names, as the engine's note table has them (checked by the tests).
constexpr const char* kNoteTexts[kNumPreDelayNotes] = {"1/64", "1/32T", "1/32", "1/32D", "1/16T", "1/16",
                                                       "1/16D", "1/8T", "1/8", "1/8D", "1/4"};

// Each pair is a macro position from 0 to 1 and a value in the target's own unit. Turning Distance
// up raises Mix from 5 to 55 % while Pre-Delay falls from 35 to 8 ms. The middle positions, 0.3,
// 0.45 and 0.5, match the macros' defaults of 30, 45 and 50 %.
constexpr MacroBreakpoint kDistanceMix[] = {{0.0, 5.0}, {0.3, 20.0}, {1.0, 55.0}};
constexpr MacroBreakpoint kDistancePreDelay[] = {{0.0, 35.0}, {0.3, 25.0}, {1.0, 8.0}};
constexpr MacroBreakpoint kIrvoltSize[] = {{0.0, 20.0}, {0.45, 48.0}, {1.0, 90.0}};
constexpr MacroBreakpoint kIrvoltDecay[] = {{0.0, 0.5}, {0.45, 1.6}, {1.0, 5.0}};
constexpr MacroBreakpoint kBrightDamping[] = {{0.0, 80.0}, {0.5, 40.0}, {1.0, 10.0}};

// The 3 is the number of breakpoints in the curve and has to follow any change to it, as the
// target counts in kMacroTable follow these arrays.
constexpr MacroTarget kDistanceTargets[] = {{kMix, kDistanceMix, 3, false}, {kPreDelay, kDistancePreDelay, 3, false}};
constexpr MacroTarget kIrvoltTargets[] = {{kSize, kIrvoltSize, 3, false}, {kDecay, kIrvoltDecay, 3, false}};
constexpr MacroTarget kBrightTargets[] = {{kDamping, kBrightDamping, 3, false}};

} // namespace

// List defaults are positions in their text arrays, counted from 0, so note 5 is "1/16".
const ParamRow kParamRows[kNumParams] = {
    List("Algorithm", 0, kAlgorithmTexts),
    Real("Pre-Delay", 0.0, 250.0, 20.0, 0.1, "ms"),
    Switch("Pre-Delay Sync", false, kOffOn),
    List("Pre-Delay Note", 5, kNoteTexts),
    Real("Decay", 0.2, 20.0, 1.8, 0.01, "s", true),
    Percent("Size", 0.0, 100.0, 50.0),
    Percent("Damping", 0.0, 100.0, 40.0),
    Percent("Low Damp", 0.0, 100.0, 20.0),
    Percent("Diffusion", 0.0, 100.0, 70.0),
    Percent("Modulation", 0.0, 100.0, 30.0),
    Percent("Early/Late", 0.0, 100.0, 60.0),
    // The cuts show their unit in the value text (Hz below, kHz above), so they declare none.
    Real("Low Cut", 20.0, 1000.0, 120.0, 1.0, "", true),
    Real("High Cut", 1000.0, 20000.0, 10000.0, 1.0, "", true),
    Percent("Width", 0.0, 100.0, 100.0),
    Percent("Duck", 0.0, 100.0, 0.0),
    Real("Duck Release", 50.0, 2000.0, 300.0, 1.0, "ms", true),
    Percent("Mix", 0.0, 100.0, 25.0),
    Switch("In", true, kOffOn),
    Switch("Track", false, kOffOn),
    Percent("Distance", 0.0, 100.0, 30.0),
    Percent("Irvolt", 0.0, 100.0, 45.0),
    Percent("Bright", 0.0, 100.0, 50.0),
    Switch("Send", false, kOffOn),
};

const MacroDef kMacroTable[kNumMacros] = {
    {kDistance, kDistanceTargets, 2},
    {kIrvolt, kIrvoltTargets, 2},
    {kBright, kBrightTargets, 1},
};

ReverbSettings readIrvoltSettings(MacroHost& params, MacroEngine& macros, double tempoBpm)
{
    auto value = [&](int index) { return params.GetValue(index); };
    auto norm = [&](int index) { return params.GetValue(index) / 100.0; };
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    // Truncated, then held within the list: with last = 2, a value of 1.7 gives 1, 12 gives 2 and
    // -1 gives 0.
    auto whole = [&](int index, int last) { return std::clamp(int32_t(std::trunc(params.GetValue(index))), 0, last); };
    // Used for the macro targets Mix, Pre-Delay, Size, Decay and Damping; a new target has to be
    // read this way too, or its macro would not reach the engine.
    auto effective = [&](int index) { return macros.ComputeTargetValue(params, index); };

    ReverbSettings s;
    s.algorithm = whole(kAlgorithm, 2);
    s.preDelayMs = effective(kPreDelay);
    s.preDelaySync = isOn(kPreDelaySync);
    s.preDelayNote = whole(kPreDelayNote, kNumPreDelayNotes - 1);
    s.tempoBpm = tempoBpm;
    s.decaySeconds = effective(kDecay);
    // Macro results are in the parameter's unit, so percentages still need the division: a Size of
    // 48 becomes 0.48.
    s.sizeNorm = effective(kSize) / 100.0;
    s.dampingNorm = effective(kDamping) / 100.0;
    s.lowDampNorm = norm(kLowDamp);
    s.diffusionNorm = norm(kDiffusion);
    s.modulationNorm = norm(kModulation);
    s.earlyLateNorm = norm(kBalance);
    // At or below kLowCutOffHz the cut goes to exactly 20 Hz, the bottom of its range; High Cut
    // mirrors this at 20000 Hz, the top of its own.
    s.lowCutHz = value(kLowCut) <= kLowCutOffHz ? 20.0 : value(kLowCut);
    s.highCutHz = value(kHighCut) >= kHighCutOffHz ? 20000.0 : value(kHighCut);
    s.widthNorm = norm(kWidth);
    s.duckNorm = norm(kDuck);
    s.duckReleaseMs = value(kDuckRelease);
    s.mixNorm = effective(kMix) / 100.0;
    s.isSend = isOn(kSend);
    s.isOn = isOn(kIn);
    s.track = isOn(kTrack);
    return s;
}

} // namespace nuvel::irvolt
