/*
 * Ties the parameter table to the engine: it declares the parameters with the host and turns their
 * current values into one KalvirSettings. Threshold and Range pass through the macro engine
 * instead of being read directly, and the breakpoints here are the curves it works from.
 * readKalvirSettings also applies the rules that span several parameters, so the engine receives
 * finished values.
 */
#include "plugins/kalvir/KalvirParams.h"

#include <algorithm>
#include <cmath>

#include "kit/IEditorDelegate.h"
#include "kit/TextFormat.h"

namespace nuvel::kalvir {
namespace {

constexpr MacroBreakpoint kThresholdPoints[] = {{0.0, 6.0}, {1.0, -12.0}};
constexpr MacroBreakpoint kRangePoints[] = {{0.0, 4.0}, {1.0, 16.0}};
constexpr MacroTarget kKalvirTargets[] = {{kThreshold, kThresholdPoints, 2, false}, {kRange, kRangePoints, 2, false}};

} // namespace

const MacroDef kKalvirMacros[kNumMacros] = {
    {kKalvir, kKalvirTargets, 2},
};

void sLevelDisplay(const IParam&, double value, std::string& text)
{
    // On the shown number, so that no shown number reads back as Off.
    if (text::ShownValue(value, 1) <= kSLevelOffBelow) {
        text = "Off";
        return;
    }
    text.clear();
    text::AppendShown(text, value, 1);
    text += " dBFS";
}

void DeclareParams(IEditorDelegate& plugin)
{
    nuvel::DeclareParams(plugin, kParamRows);
    // The table must be declared first: GetParam's result is dereferenced without a check.
    IParam& sLevel = *plugin.GetParam(kSLevel);
    sLevel.SetDisplayText(kSLevelOff, "Off");
    sLevel.SetDisplayFunc(sLevelDisplay);
    sLevel.SetValueUnit("dBFS");
}

KalvirSettings readKalvirSettings(MacroHost& params, MacroEngine& macros)
{
    auto value = [&](int index) { return params.GetValue(index); };
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    auto whole = [&](int index) { return int32_t(std::trunc(params.GetValue(index))); };

    KalvirSettings s;
    s.frequency = value(kFrequency);
    s.width = value(kWidth);
    s.threshold = macros.ComputeTargetValue(params, kThreshold);
    s.detection = whole(kDetection) == kDetectionAllround ? 1 : 0;
    s.audition = isOn(kAudition);
    s.range = macros.ComputeTargetValue(params, kRange);
    s.mode = whole(kMode) == kModeSplit ? 1 : 0;
    s.listen = isOn(kListen);
    // Must stay below the reads of range, listen and audition, since it overrides them.
    if (!isOn(kPower)) {
        s.range = 0.0;
        s.listen = s.audition = false;
    }
    s.track = isOn(kTrack);
    s.mix = value(kMix) / 100.0;
    s.sLevelOn = value(kSLevel) > kSLevelOffBelow;
    // A value of -60.3 therefore counts as on but is held at -60.
    s.sLevel = std::max(value(kSLevel), -60.0);
    s.autoLevel = isOn(kAutoLevel);
    return s;
}

} // namespace nuvel::kalvir
