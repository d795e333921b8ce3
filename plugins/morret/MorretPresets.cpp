/*
 * Builds the factory preset table from compact rows of dial positions. MakePreset runs a row's two
 * dials through the macro curves to get the speed, humanize and vibrato values, then adds the
 * settings that are the same for all rows. The finished table is a constant, and FactoryPresets
 * hands out a reference to it.
 */
#include "plugins/morret/MorretPresets.h"

#include <iterator>

#include "plugins/morret/MorretParams.h"

namespace nuvel::morret {
namespace {

struct PresetRow {
    const char* name;
    double morretPercent;
    double humanPercent;
    int inputType;
    int quality;
};

constexpr PresetRow kPresetRows[] = {
    {"Default", 10, 50, 1, 0},
    {"Natural Touch", 0, 80, 1, 0},
    {"Gentle Ballad", 5, 70, 1, 1},
    {"Keep The Vibrato", 40, 50, 1, 1},
    {"Melodic Glide", 25, 65, 1, 0},
    {"Pop Polish", 50, 50, 1, 1},
    {"Modern Rap", 80, 50, 1, 0},
    {"Fast Rap Tight", 90, 50, 1, 0},
    {"Tight Harmony Stack", 85, 50, 1, 1},
    {"Hard Morret", 100, 50, 1, 0},
    {"Low Voice", 30, 50, 0, 0},
    {"High Voice", 30, 50, 2, 0},
    {"Robot", 100, 0, 1, 0},
};
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    // Picked by position: reordering the macros or their targets would put curve values under the
    // wrong parameters.
    const MacroTarget& speed = kMorretMacros[0].targets[0];
    const MacroTarget& humanize = kMorretMacros[1].targets[0];
    const MacroTarget& vibrato = kMorretMacros[1].targets[1];
    // The curves take 0 to 1, the dial parameters percent: a row with 40 stores 40 and reads the
    // speed curve at 0.4.
    const double morret = row.morretPercent / 100.0;
    const double human = row.humanPercent / 100.0;
    FactoryPreset preset;
    preset.name = row.name;
    preset.params = {
        {kMorret, row.morretPercent},
        {kSpeed, MacroCurveValue(speed, morret)},
        {kHuman, row.humanPercent},
        {kHumanize, MacroCurveValue(humanize, human)},
        {kNatVib, MacroCurveValue(vibrato, human)},
        {kInputType, double(row.inputType)},
        {kQuality, double(row.quality)},
        {kFormant, 0.0},
        {kMix, 100.0},
        {kMorretIn, 1.0},
        {kCleanNotes, 1.0},
        {kCleanBreaks, 1.0},
    };
    return preset;
}

const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::morret
