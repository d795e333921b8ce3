/*
 * Defines what the three macros drive and collects the parameter values into one EskariSettings.
 * The four boosts and attenuations are taken through the macro engine, the other controls straight
 * from the host.
 */
#include "plugins/eskari/EskariParams.h"

#include <cmath>

namespace nuvel::eskari {
namespace {

// Pairs of macro position (0 to 1) and control value (0 to 10): Eskari at 50 % puts Low Boost at
// 4.5 and Low Atten at 1.5. The point count given in each target has to match its array.
constexpr MacroBreakpoint kLowBoostPoints[] = {{0.0, 0.0}, {0.5, 4.5}, {1.0, 7.0}};
constexpr MacroBreakpoint kLowAttenPoints[] = {{0.0, 0.0}, {0.5, 1.5}, {1.0, 3.5}};
constexpr MacroBreakpoint kSevenPoints[] = {{0.0, 0.0}, {1.0, 7.0}};
constexpr MacroTarget kEskariTargets[] = {{kLowBoost, kLowBoostPoints, 3, false}, {kLowAtten, kLowAttenPoints, 3, false}};
constexpr MacroTarget kShineTargets[] = {{kHighBoost, kSevenPoints, 2, false}};
constexpr MacroTarget kSmoothTargets[] = {{kHighAtten, kSevenPoints, 2, false}};

} // namespace

// The presets address macros and targets by position in these tables, so reordering them changes
// what the presets store.
const MacroDef kEskariMacros[kNumMacros] = {
    {kEskari, kEskariTargets, 2},
    {kShine, kShineTargets, 1},
    {kSmooth, kSmoothTargets, 1},
};

EskariSettings readEskariSettings(MacroHost& params, MacroEngine& macros)
{
    auto value = [&](int index) { return params.GetValue(index); };
    auto whole = [&](int index) { return int32_t(std::trunc(params.GetValue(index))); };
    EskariSettings s;
    s.lowBoost = macros.ComputeTargetValue(params, kLowBoost);
    s.lowAtten = macros.ComputeTargetValue(params, kLowAtten);
    s.highBoost = macros.ComputeTargetValue(params, kHighBoost);
    s.highAtten = macros.ComputeTargetValue(params, kHighAtten);
    s.lowFreqIndex = whole(kLowFreq);
    s.highBandwidth = value(kHighBandwidth);
    s.highFreqIndex = whole(kHighFreq);
    s.attenFreqIndex = whole(kHighAttenFreq);
    s.eqIn = value(kEqIn) >= 0.5;
    s.mix = value(kMix) / 100.0;
    s.outputTrimDb = value(kOutputTrim);
    s.track = value(kTrack) >= 0.5;
    return s;
}

} // namespace nuvel::eskari
