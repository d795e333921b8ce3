/*
 * Sets up the plugin's parameters and turns their current values into the PedalParams the engine
 * works with. DeclareObraleParams has to run before anything reads a parameter by index. From then
 * on readObraleSettings takes Gain, Mode and Tone through the macro engine, which follows the
 * breakpoint curves listed in kMacroTable, and reads the other settings directly.
 */
#include "plugins/obrale/ObraleParams.h"

#include <cmath>

#include "kit/IEditorDelegate.h"
#include "kit/IParam.h"
#include "kit/TextFormat.h"

namespace nuvel::obrale {
namespace {

// The macro stops at 55 dB although Gain itself reaches 60. Position 0.6 gives 30 + 0.2 * 25 = 35
// dB.
constexpr MacroBreakpoint kGainPoints[] = {{0.0, 0.0}, {0.5, 30.0}, {1.0, 55.0}};
constexpr MacroBreakpoint kTonePoints[] = {{0.0, 1800.0}, {0.5, 6000.0}, {1.0, 12000.0}};
// Style's four steps sit at 0, 1/3, 2/3 and 1: Fuzz gives Mode Fuzz, the other three Distortion.
constexpr MacroBreakpoint kModePoints[] = {{0.0, 2.0}, {0.34, 1.0}, {1.0, 1.0}};

constexpr MacroTarget kObraleTargets[] = {{kGain, kGainPoints, 3, false}};
constexpr MacroTarget kBiteTargets[] = {{kTone, kTonePoints, 3, false}};
constexpr MacroTarget kStyleTargets[] = {{kMode, kModePoints, 3, true}};

void HzDisplay(double value, std::string& text)
{
    text.clear();
    text::AppendFixed(text, value, 0);
    text += " Hz";
}

} // namespace

const MacroDef kMacroTable[kNumMacros] = {
    {kObrale, kObraleTargets, 1},
    {kBite, kBiteTargets, 1},
    {kStyle, kStyleTargets, 1},
};

void FocusDisplay(const IParam&, double value, std::string& text)
{
    // On the shown number: "20 Hz" would read back as the end, which is Off.
    if (text::ShownValue(value, 0) <= 20.0)
        text = "Off";
    else
        HzDisplay(value, text);
}

void ToneDisplay(const IParam&, double value, std::string& text)
{
    // Tested on the shown number, as in FocusDisplay, so that a value printing as 12000 reads
    // "Open".
    if (text::ShownValue(value, 0) >= 12000.0)
        text = "Open";
    else
        HzDisplay(value, text);
}

void DeclareObraleParams(IEditorDelegate& plugin)
{
    DeclareParams(plugin, kParamRows);
    IParam& focus = *plugin.GetParam(kFocus);
    focus.SetDisplayText(20.0, "Off");
    focus.SetDisplayFunc(FocusDisplay);
    focus.SetValueUnit("Hz");
    IParam& tone = *plugin.GetParam(kTone);
    tone.SetDisplayText(12000.0, "Open");
    tone.SetDisplayFunc(ToneDisplay);
    tone.SetValueUnit("Hz");
}

PedalParams readObraleSettings(MacroHost& params, MacroEngine& macros)
{
    auto value = [&](int index) { return params.GetValue(index); };
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    const int style = int(value(kStyle));

    PedalParams p;
    p.gainDb = macros.ComputeTargetValue(params, kGain);
    // The Mode curve is not whole at every step: Crunch at 1/3 gives 2 - 0.3333 / 0.34, about
    // 1.02, which has to round to 1.
    p.mode = int32_t(std::round(macros.ComputeTargetValue(params, kMode)));
    p.focusHz = value(kFocus);
    p.toneHz = macros.ComputeTargetValue(params, kTone);
    p.sag = value(kSag) / 100.0;
    p.speaker = value(kSpeaker) / 100.0;
    p.mix = value(kMix) / 100.0;
    p.outputTrimDb = value(kOutputTrim);
    p.autoGain = isOn(kAutoGain);
    p.pedalIn = isOn(kPedalIn);
    p.track = isOn(kTrack);
    // Fuzz and Crunch share engine style 0 and differ only through the Mode their macro gives.
    p.style = style == kStyleFold ? 1 : style == kStyleCrush ? 2 : 0;
    p.heavy = value(kHeavy) / 100.0;
    p.autoLevel = isOn(kAutoLevel);
    return p;
}

} // namespace nuvel::obrale
