/*
 * Ties the two macros to the parameters they drive and turns parameter values into engine
 * settings. Breakpoint curves feed the target lists, which feed the macro table;
 * readLormenSettings then asks the macro engine for the three driven values and reads the others
 * directly from the host parameters.
 */
#include "plugins/lormen/LormenParams.h"

#include <cmath>
#include <cstdint>

namespace nuvel::lormen {
namespace {

constexpr MacroBreakpoint kPeakReductionPoints[] = {{0.0, 25.0}, {1.0, 90.0}};
// Make-up that keeps the loudness about the same while the macro raises Peak Reduction.
constexpr MacroBreakpoint kGainPoints[] = {{0.0, 0.08}, {0.1, 0.34}, {0.2, 1.08}, {0.3, 2.37},
                                           {0.4, 3.98}, {0.5, 5.91}, {0.6, 8.0},  {0.7, 10.21},
                                           {0.8, 12.6}, {0.9, 15.05}, {1.0, 17.56}};
constexpr MacroBreakpoint kEmphasisPoints[] = {{0.0, -6.0}, {1.0, 6.0}};

constexpr MacroTarget kLormenTargets[] = {
    {kPeakReduction, kPeakReductionPoints, int32_t(std::size(kPeakReductionPoints)), false},
    {kGain, kGainPoints, int32_t(std::size(kGainPoints)), false},
};
constexpr MacroTarget kColorTargets[] = {
    {kEmphasis, kEmphasisPoints, int32_t(std::size(kEmphasisPoints)), false},
};

} // namespace

const MacroDef kMacroTable[kNumMacros] = {
    {kLormen, kLormenTargets, int32_t(std::size(kLormenTargets))},
    {kLormenColor, kColorTargets, int32_t(std::size(kColorTargets))},
};

LormenSettings readLormenSettings(MacroHost& params, MacroEngine& macros)
{
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    // Rounds before the choice is compared, so a stored 0.9999 still selects entry 1, where plain
    // truncation would give 0.
    auto whole = [&](int index) { return int32_t(std::lround(params.GetValue(index))); };

    LormenSettings settings;
    settings.peakReduction = macros.ComputeTargetValue(params, kPeakReduction);
    settings.gainDb = macros.ComputeTargetValue(params, kGain);
    settings.limitMode = whole(kMode) == 1;
    settings.emphasisDb = macros.ComputeTargetValue(params, kEmphasis);
    settings.scHpf = whole(kScHpf);
    // Power off reaches the engine as a mix of 0, since the settings have no field for it. With
    // power on, 35 percent becomes 0.35.
    settings.mix = isOn(kPower) ? params.GetValue(kMix) / 100.0 : 0.0;
    settings.track = isOn(kTrack);
    settings.openVoicing = whole(kVoicing) == 1;
    settings.fastCatch = isOn(kCatch);
    settings.autoLevel = isOn(kAutoLevel);
    return settings;
}

} // namespace nuvel::lormen
