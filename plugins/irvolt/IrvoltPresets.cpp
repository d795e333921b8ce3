/*
 * Expands a compact table of dial positions and reverb choices into full presets. Each row goes
 * through MakePreset, which takes the macro-driven parameters from the macro curves instead of
 * storing them, so a change to a curve moves the presets with it. The expanded table is a
 * namespace constant that FactoryPresets hands out by reference.
 */
#include "plugins/irvolt/IrvoltPresets.h"

#include <initializer_list>
#include <iterator>

#include "plugins/irvolt/IrvoltParams.h"

namespace nuvel::irvolt {
namespace {

// A preset as the list describes it: dial positions 0..1, the algorithm (0 Plate, 1 Hall, 2 Room), the cuts in
// Hz, Duck in percent, and the parameters beyond the common ones.
struct PresetRow {
    const char* name;
    double distance;
    double irvolt;
    double bright;
    int algorithm;
    double lowCutHz;
    double highCutHz;
    double duckPercent;
    bool isSynced = false;
    // The list owns no elements: the braces in a row create an array that lives as long as that
    // row, so the rows have to stay static.
    std::initializer_list<FactoryParamValue> extra = {};
};

const PresetRow kPresetRows[] = {
    {"Default", 0.3, 0.45, 0.5, 0, 150, 10000, 0},
    {"Small Room", 0.1, 0.05, 0.5, 2, 200, 10000, 0},
    {"Booth Air", 0.1, 0.0, 0.7, 2, 400, 16000, 0},
    {"Short Plate", 0.3, 0.2, 0.5, 0, 200, 10000, 0},
    {"Tight Ambience", 0.03, 0.0, 0.5, 2, 400, 10000, 0, false, {{kBalance, 20}}},
    {"Medium Hall", 0.25, 0.5, 0.45, 1, 180, 9000, 0},
    {"Bright Plate", 0.3, 0.4, 0.9, 0, 250, 16000, 0},
    {"Dark Plate", 0.3, 0.4, 0.1, 0, 150, 5000, 0},
    {"Ducked Plate", 0.4, 0.45, 0.5, 0, 200, 10000, 50, false, {{kDuckRelease, 150}}},
    {"Dry Rap Room", 0.2, 0.1, 0.5, 2, 300, 10000, 60, false, {{kDuckRelease, 150}}},
    {"Ballad Tail", 0.35, 0.65, 0.45, 1, 180, 9000, 15},
    {"Clear Pre-delay", 0.35, 0.45, 0.5, 0, 200, 10000, 0, true, {{kPreDelayNote, 4}}},
    {"Big Hall", 0.22, 0.75, 0.45, 1, 200, 8000, 0},
    {"Far Away", 0.95, 0.8, 0.25, 1, 400, 4000, 0, false, {{kBalance, 70}, {kDiffusion, 100}}},
    {"Huge Wash", 0.3, 1.0, 0.4, 1, 250, 7000, 0},
    {"Dreamy Long", 0.3, 0.85, 0.65, 0, 250, 12000, 0, false, {{kModulation, 80}}},
    {"Send Plate Full Wet", 0.9, 0.45, 0.6, 0, 200, 12000, 0, false, {{kSend, 1}}},
    {"Send Hall Full Wet", 0.9, 0.6, 0.6, 1, 200, 12000, 0, false, {{kSend, 1}, {kDiffusion, 90}}},
};
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    // These positions, and the target numbers given to curve below, depend on the order inside
    // kMacroTable. Reordering it would put values under the wrong parameters.
    const MacroDef& distance = kMacroTable[0];
    const MacroDef& irvolt = kMacroTable[1];
    const MacroDef& bright = kMacroTable[2];
    FactoryPreset preset;
    preset.name = row.name;
    auto& p = preset.params;
    auto set = [&p](int index, double value) { p.push_back({index, value}); };
    auto curve = [](const MacroDef& macro, int target, double position) {
        // The curve takes the dial as 0..1 while the dial parameter is in percent: for Default,
        // Distance is set to 30 and its two curves are read at 0.3.
        return MacroCurveValue(macro.targets[target], position);
    };

    set(kDistance, 100.0 * row.distance);
    set(kMix, curve(distance, 0, row.distance));
    set(kPreDelay, curve(distance, 1, row.distance));
    set(kIrvolt, 100.0 * row.irvolt);
    set(kSize, curve(irvolt, 0, row.irvolt));
    set(kDecay, curve(irvolt, 1, row.irvolt));
    set(kBright, 100.0 * row.bright);
    set(kDamping, curve(bright, 0, row.bright));
    set(kAlgorithm, row.algorithm);
    set(kLowCut, row.lowCutHz);
    set(kHighCut, row.highCutHz);
    set(kDuck, row.duckPercent);
    set(kPreDelaySync, row.isSynced ? 1.0 : 0.0);
    set(kWidth, 100.0);
    set(kIn, 1.0);
    // Appended without a check for duplicates, so an extra must name a parameter not set above. In
    // Clear Pre-delay, isSynced turns sync on and the extra picks note 4.
    for (const FactoryParamValue& extra : row.extra)
        p.push_back(extra);
    return preset;
}

const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::irvolt
