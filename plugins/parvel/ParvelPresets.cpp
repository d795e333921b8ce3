/*
 * Builds the factory preset table once, during static initialisation, from one compact row per
 * preset. MakePreset expands a row into index and value pairs: the macro positions, then the row's
 * own values, then the settings that are the same for every preset. FactoryPresets only hands out
 * the finished table.
 */
#include "plugins/parvel/ParvelPresets.h"

#include <iterator>

#include "plugins/parvel/ParvelParams.h"

namespace nuvel::parvel {
namespace {

struct PresetRow {
    const char* name;
    double parvelPercent;
    double speedPercent;
    double kneeDb;
    double makeupDb;
    // Stored in the parameter's 0 to 100 range, not the engine's: 45 here reaches
    // ParvelSettings::mix as 0.45.
    double mixPercent;
    int scHpf;
};

const PresetRow kPresetRows[] = {
    {"Default", 47, 60, 6, 1.37, 100, kScHpfOff},
    {"Barely There", 27, 60, 6, 1.11, 100, kScHpfOff},
    {"Clean Leveler", 57, 55, 12, 0.68, 100, kScHpfOff},
    {"Peak Guard", 32, 100, 0, 2.2, 100, kScHpfOff},
    {"Word Evener", 62, 65, 12, 0.42, 100, kScHpfOff},
    {"Shout Tamer", 52, 75, 3, 1.23, 100, kScHpfOff},
    {"Slow Ride", 47, 15, 12, 0.46, 100, kScHpfOff},
    {"Punch Through", 72, 30, 6, -0.69, 60, kScHpfOff},
    {"Tight Rap", 77, 100, 6, 0.53, 100, kScHpf60},
    {"Fast Clamp", 87, 100, 0, 0.13, 100, kScHpfOff},
    {"Hook Lock", 87, 95, 12, -0.19, 100, kScHpfOff},
    {"Broadcast Voice", 87, 100, 6, 0.08, 100, kScHpf120},
    {"Parallel Slam", 100, 100, 6, 1.43, 45, kScHpfOff},
};
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    FactoryPreset preset;
    preset.name = row.name;
    auto set = [&preset](int index, double value) { preset.params.push_back({index, value}); };
    // In the macro table's order: Parvel, Speed.
    const double percents[kNumMacros] = {row.parvelPercent, row.speedPercent};
    AppendMacroPositions(preset, kMacroTable, kNumMacros, percents);
    set(kKnee, row.kneeDb);
    set(kMakeup, row.makeupDb);
    set(kMix, row.mixPercent);
    set(kScHpf, row.scHpf);
    set(kAutoMakeup, 1);
    set(kDetector, kDetectorPeak);
    set(kRmsWindow, 10);
    set(kAutoRelease, 0);
    set(kLookahead, 1);
    set(kIn, 1);
    set(kAutoLevel, 1);
    return preset;
}

// MakePreset reads kMacroTable from another translation unit while this initialiser runs, so that
// table has to be constant-initialised and not depend on the order of start-up code.
const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::parvel
