/*
 * Builds the factory preset table once, during static initialisation, from one compact row per
 * preset. MakePreset expands a row into pairs of parameter index and value: the macro position,
 * the two values its curves give there, the row's own columns, fixed values that are the same for
 * every preset, and last the row's extra settings.
 */
#include "plugins/birsel/BirselPresets.h"

#include <iterator>
#include <utility>
#include <vector>

#include "plugins/birsel/BirselParams.h"

namespace nuvel::birsel {
namespace {

struct PresetRow {
    const char* name;
    double birselPercent;
    double sharpnessPercent;
    double speedPercent;
    double focusLowHz, focusHighHz;
    double persistencePercent;
    // List parameters take their list index here, so a kLowEdgeSlope of 2 means 24 dB/oct.
    std::vector<std::pair<int, double>> advanced; // parameter index, value in its units
};

const PresetRow kPresetRows[] = {
    {"Default", 45, 60, 50, 1000, 10000, 40, {}},
    {"Light Touch", 30, 60, 45, 1000, 10000, 45, {}},
    {"Harshness", 55, 65, 55, 2000, 8000, 40, {}},
    {"Full Range Smooth", 50, 40, 50, 100, 20000, 50, {}},
    {"Honk", 50, 70, 45, 500, 1500, 40, {}},
    {"Bright Mic Smooth", 45, 50, 55, 4000, 16000, 45, {}},
    {"Sibilance Assist", 50, 55, 75, 5000, 12000, 30, {}},
    {"Broad And Gentle", 35, 20, 40, 300, 12000, 50, {}},
    {"Pinpoint Rings", 60, 95, 50, 1000, 10000, 25, {}},
    {"Whistle Catch", 65, 90, 60, 3000, 12000, 30, {}},
    {"Whisper Safe", 35, 60, 40, 2000, 12000, 50, {}},
    {"Mud", 30, 20, 40, 150, 1000, 40,
     {{kThreshold, -28}, {kPress, 1.5}, {kPressMode, 1}, {kLowEdge, 160}, {kLowEdgeSlope, 2}, {kHighEdge, 450},
      {kHighEdgeSlope, 3}, {kOutputDb, 0.05}}},
    {"Belts Only", 60, 60, 80, 2000, 8000, 30,
     {{kThreshold, -32}, {kSeparateTimes, 1}, {kAttack, 2}, {kRelease, 15}}},
    {"Heavy Smooth", 50, 60, 85, 1000, 8000, 40,
     {{kThreshold, -28}, {kPress, 4}, {kPressMode, 1}, {NodeFreq(3), 6500}, {NodeSens(3), 6}, {NodeQ(3), 0.7},
      {kLowEdge, 3000}, {kLowEdgeSlope, 2}, {kHighEdge, 9000}, {kHighEdgeSlope, 3}, {kOutputDb, 0.1}}},
};
// Adding or removing a row fails to compile until kNumFactoryPresets follows.
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    const MacroTarget& depth = kBirselMacros[0].targets[0];
    const MacroTarget& selectivity = kBirselMacros[0].targets[1];
    // Depth and Selectivity are worked out from the macro curves instead of typed into the rows,
    // so they cannot disagree with the Birsel value stored beside them. A row at 50 gets 6 dB and
    // 7 dB.
    const double position = row.birselPercent / 100.0;
    FactoryPreset preset;
    preset.name = row.name;
    preset.params = {
        {kBirsel, row.birselPercent},
        {kDepth, MacroCurveValue(depth, position)},
        {kSelectivity, MacroCurveValue(selectivity, position)},
        {kSharpness, row.sharpnessPercent},
        {kSpeed, row.speedPercent},
        {kFocusLow, row.focusLowHz},
        {kFocusHigh, row.focusHighHz},
        {kPersistence, row.persistencePercent},
        {kMode, 0.0},
        {kMix, 100.0},
        {kDelta, 0.0},
        {kResIn, 1.0},
        {kAutoLevel, 1.0},
    };
    // No row repeats an index from the list above; keep it so, or a preset would carry two values
    // for one parameter.
    for (const auto& [index, value] : row.advanced)
        preset.params.push_back({index, value});
    return preset;
}

const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::birsel
