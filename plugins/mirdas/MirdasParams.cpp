/*
 * Describes how three macro knobs move nine parameters, and turns the host's parameter values into
 * the engine's settings. Each target lists points of knob position (0 to 1) against the target's
 * own value, in percent or dB. readMirdasSettings asks the macro engine for those nine targets and
 * reads the other parameters directly, so a parameter added to a target table must also be read
 * through `driven`, or its macro will not reach the sound.
 */
#include "plugins/mirdas/MirdasParams.h"

namespace nuvel::mirdas {
namespace {

// At the macros' home positions (Mirdas 100, Depth and Clarity 50) the targets sit at the fitted defaults.
constexpr MacroBreakpoint kEqAmountPoints[] = {{0.0, 0.0}, {1.0, 100.0}};
constexpr MacroBreakpoint kComp1BlendPoints[] = {{0.0, 0.0}, {1.0, 100.0}};
constexpr MacroBreakpoint kComp2BlendPoints[] = {{0.0, 0.0}, {1.0, 80.0}};
constexpr MacroBreakpoint kOutputPoints[] = {{0.0, 0.0}, {1.0, 0.61}};
constexpr MacroBreakpoint kLowShelfPoints[] = {{0.0, 0.0}, {0.5, 1.68}, {1.0, 3.36}};
constexpr MacroBreakpoint kBodyPoints[] = {{0.0, 0.0}, {0.5, 4.12}, {1.0, 8.24}};
constexpr MacroBreakpoint kHighShelfPoints[] = {{0.0, 0.0}, {0.5, 2.34}, {1.0, 3.74}};
// The dips do not start from zero: Clarity at 0 still leaves -1.57 dB here and -1.5 dB in the
// second dip.
constexpr MacroBreakpoint kDip1Points[] = {{0.0, -1.57}, {0.5, -3.93}, {1.0, -6.29}};
constexpr MacroBreakpoint kDip2Points[] = {{0.0, -1.5}, {0.5, -3.74}, {1.0, -5.98}};

// The third field is the number of points in the array beside it, so both change together.
constexpr MacroTarget kMirdasTargets[] = {{kEqAmount, kEqAmountPoints, 2, false},
                                          {kComp1Blend, kComp1BlendPoints, 2, false},
                                          {kComp2Blend, kComp2BlendPoints, 2, false},
                                          {kOutputDb, kOutputPoints, 2, false}};
constexpr MacroTarget kDepthTargets[] = {{kLowShelf, kLowShelfPoints, 3, false}, {kBody, kBodyPoints, 3, false}};
constexpr MacroTarget kClarityTargets[] = {{kHighShelf, kHighShelfPoints, 3, false},
                                           {kDip1, kDip1Points, 3, false},
                                           {kDip2, kDip2Points, 3, false}};

} // namespace

// MakePreset pairs its knob positions with these rows by index, so the order here is also its
// order.
const MacroDef kMirdasMacros[kNumMacros] = {
    {kMirdas, kMirdasTargets, 4},
    {kDepth, kDepthTargets, 2},
    {kClarity, kClarityTargets, 3},
};

VocalStripSettings readMirdasSettings(MacroHost& params, MacroEngine& macros)
{
    auto value = [&](int index) { return params.GetValue(index); };
    auto driven = [&](int index) { return macros.ComputeTargetValue(params, index); };
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    VocalStripSettings s;
    s.lowShelfDb = driven(kLowShelf);
    s.bodyDb = driven(kBody);
    s.lowMidDipDb = driven(kDip1);
    s.presenceDipDb = driven(kDip2);
    s.highShelfDb = driven(kHighShelf);
    s.dipsFollow = isOn(kFollow);
    // Parameters hold percent while the engine wants fractions, so 80 becomes 0.8.
    s.eqAmount = driven(kEqAmount) / 100.0;
    s.comp[0].thresholdDb = value(kComp1Threshold);
    s.comp[0].ratio = value(kComp1Ratio);
    s.comp[0].attackMs = value(kComp1Attack);
    s.comp[0].releaseMs = value(kComp1Release);
    s.comp[0].blend = driven(kComp1Blend) / 100.0;
    s.comp[1].thresholdDb = value(kComp2Threshold);
    s.comp[1].ratio = value(kComp2Ratio);
    s.comp[1].attackMs = value(kComp2Attack);
    s.comp[1].releaseMs = value(kComp2Release);
    s.comp[1].blend = driven(kComp2Blend) / 100.0;
    s.outputDb = driven(kOutputDb);
    s.mix = value(kMix) / 100.0;
    s.isIn = isOn(kIn);
    s.track = isOn(kTrack);
    s.autoLevel = isOn(kAutoLevel);
    return s;
}

} // namespace nuvel::mirdas
