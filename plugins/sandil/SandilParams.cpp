/*
 * Defines how the Sandil macro moves Formant and gathers the parameters into one FormantSettings
 * in the engine's units.
 */
#include "plugins/sandil/SandilParams.h"

namespace nuvel::sandil {
namespace {

// 0 is the lightest voice (+8 semitones), 100 % the deepest (-8); Formant alone reaches the full -12..12.
constexpr MacroBreakpoint kFormantPoints[] = {{0.0, 8.0}, {0.5, 0.0}, {1.0, -8.0}};
// The 3 is the number of entries in kFormantPoints and must change with them.
constexpr MacroTarget kSandilTargets[] = {{kFormant, kFormantPoints, 3, false}};

} // namespace

const MacroDef kSandilMacros[kNumMacros] = {{kSandil, kSandilTargets, 1}};

FormantSettings readSandilSettings(MacroHost& params, MacroEngine& macros)
{
    FormantSettings s;
    // Read through the macro engine, not GetValue, or Sandil's position would have no effect.
    s.formantSt = macros.ComputeTargetValue(params, kFormant);
    s.pitchSt = params.GetValue(kPitch);
    // Percent to share: 25 becomes 0.25.
    s.mix = params.GetValue(kMix) / 100.0;
    s.character = int32_t(params.GetValue(kCharacter));
    s.inputType = int32_t(params.GetValue(kInputType));
    s.quality = int32_t(params.GetValue(kQuality));
    s.formantIn = params.GetValue(kFormantIn) >= 0.5;
    s.track = params.GetValue(kTrack) >= 0.5;
    s.outputDb = params.GetValue(kOutputDb);
    return s;
}

} // namespace nuvel::sandil
