/*
 * Expands a compact list of presets into the full parameter lists handed out by FactoryPresets.
 * Each row gives macro dial positions, and MakePreset runs them through the curves of kMacroTable,
 * so a preset stores both the dial and the parameter values it leads to. Changing a curve
 * therefore changes the presets as well.
 */
#include "plugins/gastril/GastrilPresets.h"

#include <initializer_list>
#include <iterator>

#include "plugins/gastril/GastrilParams.h"

namespace nuvel::gastril {
namespace {

// A preset as the list describes it: Repeat Every's index, the Repeats and Loudness dials 0..1, the cuts in Hz,
// Duck, Drive and Wow in percent, and the parameters beyond the common ones.
struct PresetRow {
    const char* name;
    int repeat;
    double repeats;
    double loudness;
    double lowCutHz;
    double highCutHz;
    double duckPercent;
    bool isPingPong;
    double drivePercent;
    double wowPercent;
    // Does not own its entries. They last because the rows are constants at namespace scope; a row
    // built as a local would take its list with it.
    std::initializer_list<FactoryParamValue> extra = {};
};

// The dials are 0..1 here, but cuts, Duck, Drive and Wow are in the parameters' own units. Repeats
// at 0.0 gives Feedback 0, so a single echo is heard; 0.9 gives 85.
const PresetRow kPresetRows[] = {
    {"Default", kRepeatHalfBeat, 0.3, 0.3, 200, 6000, 30, false, 15, 10},
    {"Slap Back", kRepeatQuarterBeat, 0.0, 0.2, 150, 5000, 0, false, 25, 5},
    {"Eighth Throw", kRepeatHalfBeat, 0.3, 0.4, 250, 6000, 50, false, 15, 10, {{kDuckRelease, 150}}},
    {"Quarter Throw", kRepeatBeat, 0.35, 0.45, 300, 5000, 60, false, 10, 5, {{kDuckRelease, 150}}},
    {"Dotted Eighth", kRepeatDotted, 0.4, 0.35, 250, 6500, 40, false, 15, 10},
    {"Single Repeat", kRepeatBeat, 0.0, 0.35, 250, 6000, 40, false, 15, 10},
    {"Triplet Bounce", kRepeatTriplet, 0.4, 0.3, 250, 6000, 40, true, 15, 10},
    {"Wide Ping Pong", kRepeatHalfBeat, 0.45, 0.35, 250, 6500, 40, true, 15, 10},
    {"Bright Clean Gastril", kRepeatHalfBeat, 0.35, 0.3, 150, 20000, 40, false, 0, 0},
    {"Dark Tape Gastril", kRepeatDotted, 0.5, 0.3, 180, 2500, 30, false, 50, 45},
    {"Telephone Gastril", kRepeatHalfBeat, 0.4, 0.35, 700, 2500, 30, false, 60, 10, {{kWidth, 60}}},
    {"Ad-lib Trail", kRepeatHalfBeat, 0.45, 0.4, 300, 5000, 70, true, 15, 10, {{kDuckRelease, 150}}},
    {"Long Ambient", kRepeatBeat, 0.9, 0.3, 300, 3000, 50, true, 20, 30},
    {"Send Quarter Full Wet", kRepeatBeat, 0.35, 1.0, 200, 5000, 0, false, 15, 10, {{kSend, 1}}},
    {"Send Half Full Wet", kRepeatBeat, 0.35, 1.0, 200, 5000, 0, false, 15, 10, {{kSend, 1}, {kHalfTime, 1}}},
};
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

// For "Dotted Eighth", Repeat Every is 3 of 0..4, so its position is 0.75 and the stored Note is
// 8. Time, Time Change, Track, Duck Release, Send and Half Time enter the list only through a
// row's extras.
FactoryPreset MakePreset(const PresetRow& row)
{
    const MacroDef& repeat = kMacroTable[0];
    const MacroDef& repeats = kMacroTable[1];
    const MacroDef& loudness = kMacroTable[2];
    // Repeat Every's curves read its normalised value: the index over the last index.
    const double repeatPosition = double(row.repeat) / double(kNumRepeats - 1);
    FactoryPreset preset;
    preset.name = row.name;
    auto& p = preset.params;
    auto set = [&p](int index, double value) { p.push_back({index, value}); };
    auto curve = [](const MacroDef& macro, int target, double position) {
        return MacroCurveValue(macro.targets[target], position);
    };

    set(kRepeat, row.repeat);
    set(kTimeMode, curve(repeat, 0, repeatPosition));
    set(kNote, curve(repeat, 1, repeatPosition));
    set(kRepeats, 100.0 * row.repeats);
    set(kFeedback, curve(repeats, 0, row.repeats));
    set(kLoudness, 100.0 * row.loudness);
    set(kMix, curve(loudness, 0, row.loudness));
    set(kLowCut, row.lowCutHz);
    set(kHighCut, row.highCutHz);
    set(kDuck, row.duckPercent);
    set(kPingPong, row.isPingPong ? 1.0 : 0.0);
    set(kDrive, row.drivePercent);
    set(kWow, row.wowPercent);
    set(kWidth, 100.0);
    set(kIn, 1.0);
    // Extras go last because they may repeat an index set above: "Telephone Gastril" holds Width
    // 100 and then 60, so the order of the list must be kept.
    for (const FactoryParamValue& extra : row.extra)
        p.push_back(extra);
    return preset;
}

// Built during static initialisation from curves defined in another source file. C++ does not fix
// the order of dynamic initialisation between files, so kMacroTable has to remain
// constant-initialised.
const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::gastril
