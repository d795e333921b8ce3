/*
 * Turns a constant list of rows into the factory preset table the plugin offers. The first call to
 * FactoryPresets builds the table through BuildTable, which pairs each row's values with parameter
 * indices and adds the settings that are the same in every preset. Later calls return the same
 * table.
 */
#include "plugins/obrale/ObralePresets.h"

#include <iterator>
#include <utility>

#include "plugins/obrale/ObraleParams.h"

namespace nuvel::obrale {
namespace {

// A preset as the list gives it: macro positions in %, their targets, and the settings around them.
struct PresetRow {
    const char* name;
    double obrale, bite;
    int style;
    // These and mode must be what the macro curves give at the row's positions. For example,
    // obrale 90 gives 30 + 0.8 * 25 = 50 dB, and bite 55 gives 6000 + 0.1 * 6000 = 6600 Hz.
    double gainDb, toneHz;
    int mode;
    double focusHz, speaker, mix, outputDb;
};

constexpr PresetRow kPresetRows[] = {
    {"Default", 30, 55, kStyleCrunch, 18, 6600, kModeDistortion, 80, 30, 50, 0.34},
    {"Light Edge", 15, 60, kStyleCrunch, 9, 7200, kModeDistortion, 80, 20, 40, 1.25},
    {"Parallel Dirt", 60, 55, kStyleCrunch, 35, 6600, kModeDistortion, 80, 35, 35, -0.22},
    {"Hook Bite", 40, 70, kStyleCrunch, 24, 8400, kModeDistortion, 120, 60, 60, -0.53},
    {"Crunch Lead", 45, 60, kStyleCrunch, 27, 7200, kModeDistortion, 80, 35, 75, -1.45},
    {"Bright Crunch", 35, 100, kStyleCrunch, 21, 12000, kModeDistortion, 120, 0, 75, 0.02},
    {"Rock Shout", 60, 55, kStyleCrunch, 35, 6600, kModeDistortion, 150, 50, 75, -1.92},
    {"Whisper Growl", 60, 50, kStyleCrunch, 35, 6000, kModeDistortion, 80, 35, 70, -2.18},
    {"Radio Overdrive", 35, 30, kStyleCrunch, 21, 4320, kModeDistortion, 250, 60, 70, 0.25},
    {"Megaphone", 45, 35, kStyleCrunch, 27, 4740, kModeDistortion, 400, 100, 70, -0.32},
    {"Telephone Dirt", 30, 20, kStyleCrunch, 18, 3480, kModeDistortion, 500, 100, 65, 1.08},
    {"Dark Fuzz", 50, 15, kStyleFuzz, 30, 3060, kModeFuzz, 80, 40, 100, -4.5},
    {"Fuzz Scream", 65, 60, kStyleFuzz, 37.5, 7200, kModeFuzz, 80, 35, 75, -3.58},
    {"Fold Madness", 35, 50, kStyleFold, 21, 6000, kModeDistortion, 80, 35, 55, 1.1},
    {"Crushed Lo-fi", 50, 50, kStyleCrush, 30, 6000, kModeDistortion, 80, 35, 75, -1.57},
    {"Ad-lib Destroy", 90, 70, kStyleFuzz, 50, 8400, kModeFuzz, 100, 25, 100, -4.64},
};
// Adding or removing a row stops the build until kNumFactoryPresets is changed with it.
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPresetTable BuildTable()
{
    FactoryPresetTable table;
    for (const PresetRow& row : kPresetRows) {
        FactoryPreset preset;
        preset.name = row.name;
        // Sag, Auto Gain, Pedal In and Auto Level are fixed here because no row varies them.
        preset.params = {
            {kObrale, row.obrale},   {kGain, row.gainDb},     {kBite, row.bite},       {kTone, row.toneHz},
            {kStyle, double(row.style)}, {kMode, double(row.mode)}, {kFocus, row.focusHz}, {kSag, 0.0},
            {kSpeaker, row.speaker}, {kMix, row.mix},         {kOutputTrim, row.outputDb}, {kAutoGain, 1.0},
            {kPedalIn, 1.0},         {kAutoLevel, 1.0},
        };
        table.push_back(std::move(preset));
    }
    return table;
}

} // namespace

const FactoryPresetTable& FactoryPresets()
{
    // A local static is initialised once even when threads race to the first call, and the
    // reference stays valid until the statics are destroyed.
    static const FactoryPresetTable table = BuildTable();
    return table;
}

} // namespace nuvel::obrale
