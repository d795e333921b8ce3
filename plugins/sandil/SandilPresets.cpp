/*
 * Turns a compact table, one row per preset, into the preset table that the plug-in hands out by
 * reference. MakePreset writes each row as index and value pairs: the macro position first, then
 * the settings that are fixed or come from the row, and last Output if the row has one. The
 * finished table is a namespace constant, so the accessor builds nothing.
 */
#include "plugins/sandil/SandilPresets.h"

#include <cmath>
#include <iterator>

#include "plugins/sandil/SandilParams.h"

namespace nuvel::sandil {
namespace {

struct PresetRow {
    const char* name;
    double sandilPercent;
    int character;
    int quality;
    double outputDb; // NaN: the row leaves Output at its default
};

// NaN marks "no value" because 0 dB is a level a row could ask for. It never equals itself, so
// test it with std::isnan, not ==.
constexpr double kNoOutput = NAN;

constexpr PresetRow kPresetRows[] = {
    {"Default", 50, 0, 0, kNoOutput},
    {"Slightly Deeper", 56.25, 0, 0, kNoOutput},
    {"Deeper", 62.5, 0, 0, kNoOutput},
    {"Much Deeper", 67.19, 0, 0, kNoOutput},
    {"Slightly Lighter", 43.75, 0, 0, kNoOutput},
    {"Lighter", 37.5, 0, 0, kNoOutput},
    {"Much Lighter", 31.25, 0, 0, kNoOutput},
    {"Thicker Chest", 53.13, 1, 1, kNoOutput},
    {"Smaller Mouth", 48.44, 2, 1, kNoOutput},
    {"Deeper Double", 59.38, 0, 0, kNoOutput},
    {"Lighter Double", 40.63, 0, 0, kNoOutput},
    {"Tiny", 0, 0, 0, 0.8},
    {"Giant", 93.75, 0, 0, 0.6},
};
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    FactoryPreset preset;
    preset.name = row.name;
    // The address of one double is passed where an array of positions is read, which holds only
    // while kNumMacros is 1.
    AppendMacroPositions(preset, kSandilMacros, kNumMacros, &row.sandilPercent);
    preset.params.insert(preset.params.end(), {
                                                  {kInputType, 1.0},
                                                  {kPitch, 0.0},
                                                  {kCharacter, double(row.character)},
                                                  {kQuality, double(row.quality)},
                                                  {kMix, 100.0},
                                                  {kFormantIn, 1.0},
                                              });
    // "Tiny" adds an Output entry of 0.8; "Default" adds none.
    if (!std::isnan(row.outputDb))
        preset.params.push_back({kOutputDb, row.outputDb});
    return preset;
}

const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::sandil
