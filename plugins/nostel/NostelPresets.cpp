/*
 * Expands a compact table of sounds into full lists of parameter indices and values, and hands the
 * finished table out by reference. MakePreset turns one row into one preset, deriving the attack
 * and release times from the row's Speed instead of storing them, so a change to the Speed curves
 * carries over to the presets.
 */
#include "plugins/nostel/NostelPresets.h"

#include <iterator>

#include "plugins/nostel/NostelParams.h"

namespace nuvel::nostel {
namespace {

// Values are in the parameters' own units: percent, dB and Hz. The rows below are filled by
// position, so a field added or moved here must change in each row too.
struct PresetRow {
    const char* name;
    double nostel, speed;
    bool isLift;
    double liftAmountDb;
    double lowHold, midHold, highHold;
    double lowTrimDb, midTrimDb, highTrimDb;
    double split1Hz, split2Hz;
    int knee;
    double outputDb;
};

// A low split of 60 is the bottom of that parameter's range and keeps the low band as narrow as it
// can be.
const PresetRow kPresetRows[] = {
    {"Default", 50, 50, false, 6, 50, 50, 50, 0, 0, 0, 250, 3000, kKneeSoft, 0},
    {"Nostel Light", 35, 50, false, 6, 50, 50, 50, 0, 0, 0, 60, 3000, kKneeSoft, -0.1},
    {"Mud Control", 55, 50, false, 6, 100, 10, 10, -1.6, 0, 0, 400, 3000, kKneeSoft, 0.1},
    {"Boxy Notes Tamer", 60, 50, false, 6, 10, 100, 10, 0, -1.4, 0, 380, 1000, kKneeSoft, 0.42},
    {"Harsh Shout Tamer", 60, 65, false, 6, 10, 20, 100, 0, 0, -1.5, 60, 2500, kKneeSoft, 0.2},
    {"Top Tamer", 60, 65, false, 6, 10, 20, 100, 0, 0, -2.5, 60, 6000, kKneeSoft, 0},
    {"Low Boom Hold", 90, 45, false, 6, 100, 10, 10, -3.5, 0, 0, 180, 3000, kKneeSoft, 0},
    {"Nostel Heavy", 85, 55, false, 6, 50, 50, 50, 0, 0, 0, 60, 3000, kKneeSoft, 0},
    {"Belt Tamer", 70, 40, false, 6, 40, 70, 70, 0, 0, 0, 60, 3000, kKneeSoft, -0.33},
    {"Rap Density", 70, 70, true, 5, 50, 50, 50, 0, 0, 0, 60, 3000, kKneeFirm, 0},
    {"Dense Pop", 60, 60, true, 6, 50, 50, 50, 0, 0, 0, 60, 3000, kKneeSoft, -0.05},
    {"Thin Voice Fill", 45, 50, false, 6, 70, 50, 50, 3, 0, 0, 300, 3000, kKneeSoft, -0.2},
    {"Whisper Lift", 45, 60, true, 8, 50, 50, 50, 0, 0, 0, 60, 3000, kKneeSoft, -0.03},
};
// The count is also what the plug-in's setup reports as its number of presets, so a row added or
// removed must change it too.
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    FactoryPreset preset;
    preset.name = row.name;
    auto set = [&preset](int index, double value) { preset.params.push_back({index, value}); };
    set(kNostel, row.nostel);
    // Attack and Let Go stand where the Speed curves put them, so the anchor the preset leaves is on the curves.
    const MacroDef& speed = kMacroTable[0];
    set(speed.paramIdx, row.speed);
    // Walks the targets from the macro table, so one added to Speed is set here as well. At Speed
    // 50 the fraction is 0.5, whose breakpoints stand at 10 ms for Attack and 150 ms for Let Go.
    for (int t = 0; t < speed.numTargets; ++t)
        set(speed.targets[t].paramIdx, MacroCurveValue(speed.targets[t], row.speed / 100.0));
    set(kLift, row.isLift ? 1 : 0);
    set(kLiftAmount, row.liftAmountDb);
    set(kLowHold, row.lowHold);
    set(kMidHold, row.midHold);
    set(kHighHold, row.highHold);
    set(kLowTrim, row.lowTrimDb);
    set(kMidTrim, row.midTrimDb);
    set(kHighTrim, row.highTrimDb);
    set(kXoverLow, row.split1Hz);
    set(kXoverHigh, row.split2Hz);
    set(kKnee, row.knee);
    set(kOutputDb, row.outputDb);
    set(kLookahead, 1);
    set(kMix, 100);
    set(kIn, 1);
    return preset;
}

const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::nostel
