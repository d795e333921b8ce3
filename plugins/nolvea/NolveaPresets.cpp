/*
 * Expands a compact table of preset rows into the parameter lists that the plugin registers as
 * factory presets. MakePreset turns one row into index and value pairs, and the finished table is
 * shared by reference.
 */
#include "plugins/nolvea/NolveaPresets.h"

#include <iterator>

#include "plugins/nolvea/NolveaParams.h"

namespace nuvel::nolvea {
namespace {

struct PresetRow {
    const char* name;
    // Percent as the parameters hold it, not the engine's fraction: 25 here becomes 0.25 in
    // readNolveaSettings.
    double midPercent, highPercent, drivePercent;
    double midFromHz, highFromHz;
    double outputDb;
};

// Values fill the fields by position, so Drive comes third, before the two frequencies; swapped
// numbers would still compile.
constexpr PresetRow kPresetRows[] = {
    {"Default", 25, 25, 50, 3130, 8840, 0.24},
    {"Touch Of Nolvea", 10, 15, 50, 3130, 8840, 0.12},
    {"Open Top", 15, 40, 50, 3130, 8840, 0.24},
    {"Crispy Pop", 40, 40, 60, 3130, 8840, 0.3},
    {"Expensive Sheen", 15, 50, 50, 3130, 10500, 0.23},
    {"Careful On Bright Voice", 10, 20, 50, 4000, 11000, 0.1},
    {"Dull Mic Rescue", 45, 45, 50, 3130, 8840, 0.35},
    {"Dark Voice Open", 40, 45, 50, 2500, 8840, 0.32},
    {"Rap Crisp", 45, 35, 65, 3130, 8840, 0.29},
    {"Backing Vocal Gloss", 10, 35, 50, 3130, 8840, 0.21},
    {"Presence Only", 60, 0, 50, 2000, 8840, 0.18},
    {"Sparkle Only", 0, 50, 50, 3130, 8840, 0.2},
    {"Whisper Sparkle", 20, 45, 80, 3130, 8840, 0.25},
    {"After The De-esser", 30, 50, 50, 3130, 8840, 0.31},
    {"Max Nolvea", 30, 55, 50, 3130, 8840, 0.31},
};
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    FactoryPreset preset;
    preset.name = row.name;
    // Each value carries its parameter index because this order differs from both the row's and
    // the enum's.
    preset.params = {
        {kMidNolvea, row.midPercent}, {kHighNolvea, row.highPercent}, {kDrive, row.drivePercent},
        {kMidFrom, row.midFromHz},    {kHighFrom, row.highFromHz},    {kMix, 100.0},
        {kOutputDb, row.outputDb},    {kIn, 1.0},                     {kAutoLevel, 1.0},
    };
    return preset;
}

const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::nolvea
