/*
 * Defines the curves that tie three macros to four engine parameters, declares the parameters, and
 * turns their current values into RetuneSettings. The macro-driven values are read through the
 * MacroEngine, the rest straight from the host.
 */
#include "plugins/morret/MorretParams.h"

#include "kit/IEditorDelegate.h"
#include "kit/TextFormat.h"

namespace nuvel::morret {
namespace {

constexpr MacroBreakpoint kSpeedPoints[] = {{0.0, 11.0}, {0.7, 3.0}, {1.0, 0.0}};
constexpr MacroBreakpoint kHumanizePoints[] = {{0.0, 0.0}, {0.5, 11.0}, {1.0, 60.0}};
constexpr MacroBreakpoint kVibratoPoints[] = {{0.0, -12.0}, {0.5, 0.0}, {1.0, 0.0}};
// The end values equal the Tuning row's range in kParamRows, so the two must change together.
constexpr MacroBreakpoint kA4Points[] = {{0.0, 415.3}, {1.0, 466.2}};
// The number after each point array is its length and must follow any added or removed point.
constexpr MacroTarget kMorretTargets[] = {{kSpeed, kSpeedPoints, 3, false}};
constexpr MacroTarget kHumanTargets[] = {{kHumanize, kHumanizePoints, 3, false}, {kNatVib, kVibratoPoints, 3, false}};
constexpr MacroTarget kTuningTargets[] = {{kRefPitch, kA4Points, 2, false}};

void TuningDisplay(const IParam&, double value, std::string& text)
{
    text.clear();
    text::AppendFixed(text, value, 1);
}

} // namespace

const MacroDef kMorretMacros[kNumMacros] = {
    {kMorret, kMorretTargets, 1},
    {kHuman, kHumanTargets, 2},
    {kTuning, kTuningTargets, 1},
};

void DeclareMorretParams(IEditorDelegate& plugin)
{
    DeclareParams(plugin, kParamRows);
    // The table pass gives no group, so the note switches are declared again with theirs.
    for (int i = 0; i < 12; ++i)
        DeclareParam(*plugin.GetParam(kNoteC + i), kParamRows[kNoteC + i], nullptr, kCustomGroup);
    plugin.GetParam(kTuning)->SetDisplayFunc(TuningDisplay);
}

RetuneSettings readMorretSettings(MacroHost& params, MacroEngine& macros)
{
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    RetuneSettings s;
    s.key = int32_t(params.GetValue(kKey));
    s.scale = int32_t(params.GetValue(kScale));
    s.customNotes = 0;
    // Bit 0 is C and bit 11 is B: with only C, E and G on, the mask is 1 + 16 + 128 = 145.
    for (int i = 0; i < 12; ++i)
        if (isOn(kNoteC + i))
            s.customNotes |= 1u << i;
    s.a4Hz = macros.ComputeTargetValue(params, kRefPitch);
    s.retuneSpeedMs = macros.ComputeTargetValue(params, kSpeed);
    s.humanize = macros.ComputeTargetValue(params, kHumanize);
    s.naturalVibrato = macros.ComputeTargetValue(params, kNatVib);
    s.inputType = int32_t(params.GetValue(kInputType));
    s.quality = int32_t(params.GetValue(kQuality));
    s.formantSemitones = params.GetValue(kFormant);
    s.mix = params.GetValue(kMix) / 100.0;
    s.morretIn = isOn(kMorretIn);
    s.track = isOn(kTrack);
    s.outputClamp = isOn(kClamp);
    s.cleanArrivals = isOn(kCleanArrivals);
    s.cleanBreaks = isOn(kCleanBreaks);
    s.decisive = isOn(kDecisive);
    // Inverted: the switch is off by default, which selects the legacy note changes.
    s.legacyNoteChanges = !isOn(kCleanNotes);
    return s;
}

} // namespace nuvel::morret
