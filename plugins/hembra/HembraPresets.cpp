/*
 * Expands compact preset rows into full lists of parameter index and value. MakePreset writes
 * every field of every cut, used or not, so a preset carries no gaps that would let an earlier cut
 * setting show through. The expanded table is built once, at start-up, and FactoryPresets hands
 * out a reference to it.
 */
#include "plugins/hembra/HembraPresets.h"

#include <iterator>
#include <string>
#include <vector>

#include "plugins/hembra/HembraParams.h"

namespace nuvel::hembra {
namespace {

struct CutRow {
    double frequencyHz;
    int line;        // 0 "Fixed", 1 "Sticks out"
    double valueDb;  // Level for "Fixed", Above for "Sticks out"
    double widthOct;
};

struct PresetRow {
    const char* name;
    double speedPercent;
    double depthLimitDb;
    std::vector<CutRow> cuts; // cut 1, 2, ... in order
    std::vector<std::string> aliases;
};

constexpr int kFixed = 0, kSticksOut = 1;

const PresetRow kPresetRows[] = {
    {"Default", 60, 12, {}, {}},
    {kFindForMePreset, 60, 12, {}, {"Start Empty"}},
    {"Harsh Belt 3k", 70, 12, {{3000, kSticksOut, 3, 0.25}}, {}},
    {"Two Rings", 70, 12, {{3000, kSticksOut, 4, 0.25}, {6000, kSticksOut, 4, 0.2}}, {}},
    {"Nasal Ring 1k", 65, 12, {{1000, kSticksOut, 4, 0.25}}, {}},
    {"Boxy Note 500", 60, 12, {{500, kSticksOut, 4, 0.3}}, {}},
    {"Chest Ring 250", 55, 12, {{250, kSticksOut, 5, 0.3}}, {}},
    {"Boom Note 200", 50, 12, {{200, kSticksOut, 5, 0.35}}, {}},
    {"Whistle 6k", 75, 12, {{6000, kSticksOut, 3, 0.2}}, {}},
    {"Sibilant Ring 8k", 80, 12, {{8000, kSticksOut, 4, 0.25}}, {}},
    {"Bright Mic Triple", 70, 12,
     {{4500, kSticksOut, 5, 0.25}, {7000, kSticksOut, 5, 0.25}, {10000, kSticksOut, 5, 0.3}}, {}},
    {"Gentle Sticks Out", 60, 12, {{3000, kSticksOut, 6, 0.3}}, {}},
    {"Strict Sticks Out", 80, 18, {{2800, kSticksOut, 2, 0.3}}, {}},
    {"Tight Fixed Line", 70, 9, {{3000, kFixed, -36, 0.3}}, {}},
};
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    FactoryPreset preset;
    preset.name = row.name;
    preset.aliases = row.aliases;
    // These seven and the 8 * 6 cut fields below make 55 of the 58 parameters.
    preset.params = {{kSpeed, row.speedPercent}, {kDepthLimit, row.depthLimitDb}, {kFindSensitivity, 50.0},
                     {kQuality, 0.0},           {kMix, 100.0},                    {kOutputDb, 0.0},
                     {kIn, 1.0}};
    for (int c = 0; c < HembraEngine::kNumCuts; ++c) {
        const bool isUsed = c < int(row.cuts.size());
        // A cut past the end of the row takes the fallback and is written as off, so the row's
        // list is not read beyond its size.
        const CutRow cut = isUsed ? row.cuts[size_t(c)] : CutRow{kDefaultCutHz[c], kFixed, -20.0, 0.25};
        // valueDb goes to the field its line mode uses and the other field gets its default:
        // "Harsh Belt 3k" writes 3 to Above and -20 to Level on cut 1.
        auto set = [&](CutField field, double value) { preset.params.push_back({CutParam(c, field), value}); };
        set(HembraFindParams::kOn, isUsed ? 1.0 : 0.0);
        set(HembraFindParams::kFreq, cut.frequencyHz);
        set(HembraFindParams::kLine, double(cut.line));
        set(HembraFindParams::kLevel, cut.line == kFixed ? cut.valueDb : -20.0);
        set(HembraFindParams::kAbove, cut.line == kSticksOut ? cut.valueDb : 6.0);
        set(HembraFindParams::kWidth, cut.widthOct);
    }
    return preset;
}

// Must stay below kPresetRows: the rows hold vectors, so both tables are initialised at run time,
// in the order they stand in.
const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::hembra
