/*
 * Builds the factory preset table from one row of plain numbers per preset. MakePreset turns a row
 * into index and value pairs, FactoryPresetsFromRows is given the rows and that function, and
 * FactoryPresets hands out a reference to the finished constant table.
 */
#include "plugins/farnic/FarnicPresets.h"

#include <iterator>

#include "plugins/farnic/FarnicParams.h"

namespace nuvel::farnic {
namespace {

struct PresetRow {
    const char* name;
    double depth, time;
    double lowDb, midDb, highDb;
    double upAmount, downAmount;
    double lines[6]; // low upper, low lower, mid upper, mid lower, high upper, high lower (dB)
    double split1Hz, split2Hz;
    double outputDb;
    bool isLookahead;
    double attackPercent; // 0: the preset leaves Attack at its default
};

const PresetRow kPresetRows[] = {
    {"Default", 30, 20, 0, 0, 0, 50, 60, {-46, -80, -14, -38, -30, -52}, 40, 2500, 0.7, false, 0},
    {"Light Sheen", 18, 20, 0, 0, 1.35, 50, 60, {-46, -80, -13, -38, -30, -52}, 40, 2500, 0.45, false, 0},
    {"Modern Pop", 35, 20, -0.5, 0, 2.1, 50, 60, {-46, -80, -12, -38, -30, -52}, 40, 2500, 0.12, false, 0},
    {"Stack Glue", 40, 25, 0, 0, -1, 50, 60, {-46, -80, -13, -38, -30, -52}, 40, 2500, 0.75, false, 0},
    {"Hook Shine", 45, 35, 0, 0, 2.5, 100, 100, {-46, -80, -14.5, -38, -30, -52}, 40, 2500, 0.85, true, 50},
    {"Rap Density", 40, 10, 0, 0, 0, 50, 60, {-46, -80, -13, -38, -30, -52}, 40, 2500, 0.85, false, 0},
    {"Ad-lib Crisp", 50, 40, -3, 0, 3, 60, 100, {-46, -80, -13, -38, -30, -52}, 200, 2500, 0.8, true, 40},
    {"Whisper Detail", 50, 50, 0, 0, 0, 100, 30, {-46, -80, -16, -34, -30, -48}, 40, 2500, 1, true, 0},
    {"Soft Singer Presence", 40, 20, 0, 0, 1, 60, 20, {-46, -80, -13, -80, -30, -44}, 40, 2500, 0.5, false, 0},
    {"Air Up Only", 20, 20, 0, 0, 0, 100, 0, {-46, -80, -16, -80, -30, -40}, 40, 2500, -0.25, false, 0},
    {"Hyper Vocal", 40, 25, 0, 0.5, 2.5, 100, 100, {-46, -80, -16, -38, -30, -52}, 40, 2500, 0.95, true, 50},
};
// Fails the build when a row is added or removed without changing kNumFactoryPresets.
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    FactoryPreset preset;
    preset.name = row.name;
    auto set = [&preset](int index, double value) { preset.params.push_back({index, value}); };
    set(kDepth, row.depth);
    set(kTime, row.time);
    set(kLowGain, row.lowDb);
    set(kMidGain, row.midDb);
    set(kHighGain, row.highDb);
    set(kUpAmount, row.upAmount);
    set(kDownAmount, row.downAmount);
    // Must follow the order of PresetRow::lines, upper before lower in each band; a swap would
    // still compile and send a lower-line value to an upper line.
    const int lines[6] = {kLowDown, kLowUp, kMidDown, kMidUp, kHighDown, kHighUp};
    for (int k = 0; k < 6; ++k)
        set(lines[k], row.lines[k]);
    set(kXoverLow, row.split1Hz);
    set(kXoverHigh, row.split2Hz);
    set(kInDb, 0);
    set(kOutputDb, row.outputDb);
    set(kMix, 100);
    set(kIn, 1);
    set(kAutoLevel, 1);
    set(kSplit, kSplitTransparent);
    // Off adds no pair, rather than a pair with 0, so the preset then says nothing about Look
    // Ahead.
    if (row.isLookahead)
        set(kLookahead, 1);
    // Attack's own minimum is 5 %, so 0 is free to mean no value: Hook Shine stores 50, Default
    // stores nothing.
    if (row.attackPercent > 0)
        set(kAttack, row.attackPercent);
    return preset;
}

// The rows are compile-time constants and so are ready before this initialiser runs.
const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::farnic
