/*
 * Expands a short table of presets into full parameter lists. For each row, MakePreset stores the
 * macro positions, then the value every macro target takes at those positions, then the compressor
 * values and switches. Targets are computed from the same curves the macros use, so a stored
 * target agrees with its knob.
 */
#include "plugins/mirdas/MirdasPresets.h"

#include <iterator>

#include "plugins/mirdas/MirdasParams.h"

namespace nuvel::mirdas {
namespace {

// The percentages are knob positions from 0 to 100; the thresholds are parameter values in dB.
struct PresetRow {
    const char* name;
    double mirdasPercent, depthPercent, clarityPercent;
    double comp1ThresholdDb, comp2ThresholdDb;
};

// Auto Level is on in every row, so the thresholds are set for a vocal at -24 LUFS.
const PresetRow kPresetRows[] = {
    {"Default", 100, 50, 50, -23, -23.33},
    {"Lift Light", 50, 50, 50, -23.5, -23.83},
    {"Lift Medium", 75, 55, 55, -24.5, -23.5},
    {"Lift Heavy", 100, 60, 60, -26, -24},
    {"Quick Demo Fix", 100, 55, 55, -25, -23.5},
    {"Singer Lift", 100, 50, 55, -23, -23.33},
    {"Rap Lift", 100, 40, 60, -23.5, -22.5},
    {"Thin Voice Body", 100, 70, 50, -23, -23.33},
    {"Dark Voice Lift", 100, 45, 75, -23, -23.33},
    {"Bright Voice Lift", 100, 55, 30, -23, -23.33},
    {"Clarity Only", 100, 0, 60, -22, -22.33},
};
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    const VocalStripSettings nominal = VocalStrip::Nominal();
    FactoryPreset preset;
    preset.name = row.name;
    // The order must match kMirdasMacros, because the loop uses one index for both.
    const double positions[kNumMacros] = {row.mirdasPercent, row.depthPercent, row.clarityPercent};
    for (int m = 0; m < kNumMacros; ++m) {
        const MacroDef& macro = kMirdasMacros[m];
        preset.params.push_back({macro.paramIdx, positions[m]});
        // Curves take positions from 0 to 1: Depth 50 becomes 0.5, which gives Low Shelf 1.68 dB
        // and Body 4.12 dB.
        for (int t = 0; t < macro.numTargets; ++t)
            preset.params.push_back(
                {macro.targets[t].paramIdx, MacroCurveValue(macro.targets[t], positions[m] / 100.0)});
    }
    // With 3 macros and 9 targets above, these 12 bring the list to 24 of the 25 parameters.
    preset.params.insert(preset.params.end(), {
        {kComp1Threshold, row.comp1ThresholdDb},
        {kComp1Ratio, nominal.comp[0].ratio},
        {kComp1Attack, nominal.comp[0].attackMs},
        {kComp1Release, nominal.comp[0].releaseMs},
        {kComp2Threshold, row.comp2ThresholdDb},
        {kComp2Ratio, nominal.comp[1].ratio},
        {kComp2Attack, nominal.comp[1].attackMs},
        {kComp2Release, nominal.comp[1].releaseMs},
        {kFollow, 1.0},
        {kMix, 100.0},
        {kIn, 1.0},
        {kAutoLevel, 1.0},
    });
    return preset;
}

const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::mirdas
