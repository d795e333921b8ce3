/*
 * Builds the factory presets once, when the module loads, from a table that holds only what
 * differs between them. MakePreset turns each row into a macro position and a parameter list,
 * adding the values shared by all presets.
 */
#include "plugins/urvane/UrvanePresets.h"

#include <iterator>

#include "plugins/urvane/UrvaneParams.h"

namespace nuvel::urvane {
namespace {

// The rows fill these fields by position, so two doubles swapped here or in a row would still
// compile.
struct PresetRow {
    const char* name;
    double urvanePercent;
    double speedDbPerSecond;
    double targetDb;
    double floorDb;
    int scHpf;
    double outputDb;
};

const PresetRow kPresetRows[] = {
    {"Default", 25, 13.42, -26, -51, kScHpf80, 0.68},
    {"Natural Ride", 0, 9.9, -26, -51, kScHpf80, 0.65},
    {"Phrase By Phrase", 20, 9.9, -26, -46, kScHpf80, 0.87},
    {"Tight Ride", 60, 30, -26, -51, kScHpf80, 0.57},
    {"Word By Word", 100, 60, -26, -51, kScHpf80, 0.91},
    {"Before Compression", 60, 22, -30, -51, kScHpf80, 3.93},
    {"Ballad Follow", 25, 11, -26, -58, kScHpf80, 0.62},
    {"Rap Lock", 70, 30, -26, -51, kScHpf80, 0.62},
    {"Quiet Phrases Up", 30, 20, -30, -51, kScHpf80, 3.09},
    {"Loud Phrases Down", 10, 13.42, -19, -51, kScHpf80, -2.18},
    {"Whisper To Shout", 100, 20, -26, -60, kScHpf80, 0.14},
    {"Spoken Voice Level", 70, 40, -26, -46, kScHpf160, 0.5},
};
// Adding or removing a row without changing the count stops the build.
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    FactoryPreset preset;
    preset.name = row.name;
    // The address of a single double serves as the array of macro positions, which holds only
    // while kNumMacros is 1.
    AppendMacroPositions(preset, kMacroTable, kNumMacros, &row.urvanePercent);
    // Values are in the parameter's own units, so a full mix is 100 and a switch that is on is 1.
    auto set = [&preset](int index, double value) { preset.params.push_back({index, value}); };
    set(kSpeed, row.speedDbPerSecond);
    set(kTarget, row.targetDb);
    set(kFloor, row.floorDb);
    set(kScHpf, row.scHpf);
    set(kOutputTrim, row.outputDb);
    set(kLookahead, 1);
    set(kRiderIn, 1);
    set(kMix, 100);
    set(kAutoLevel, 1);
    return preset;
}

const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::urvane
