/*
 * Expands a compact table of preset rows into the frame's preset format once, at static
 * initialisation, and hands out a reference to the result. Each row becomes a list of parameter
 * index and value pairs, with On and Auto Level added as constants.
 */
#include "plugins/lormen/LormenPresets.h"

#include <iterator>

#include "plugins/lormen/LormenParams.h"

namespace nuvel::lormen {
namespace {

// The macro positions and the values they drive are stored side by side, and nothing checks that
// they agree. Lormen at 30 gives 25 + 0.3 x 65 = 44.5 for Peak Reduction, so a changed curve means
// new numbers here.
struct PresetRow {
    const char* name;
    double lormenPercent;
    double colorPercent;
    double peakReduction;
    double gainDb;
    double emphasisDb;
    int mode;  // 0 Compress, 1 Limit
    int scHpf; // 0 Off, 1 60 Hz, 2 120 Hz
    double mixPercent;
};

// The macro-driven columns are the curves' values at the macro positions, to 0.01.
const PresetRow kPresetRows[] = {
    {"Default", 30, 25, 44.5, 2.37, -3, 0, 0, 100},
    {"Gentle Hold", 15, 25, 34.75, 0.71, -3, 0, 0, 100},
    {"Smooth Leveler", 50, 25, 57.5, 5.91, -3, 0, 1, 100},
    {"Second In Line", 35, 15, 47.75, 3.18, -4.2, 0, 1, 100},
    {"Soft Singer Even", 40, 10, 51, 3.98, -4.8, 0, 0, 100},
    {"Rap Body", 55, 40, 60.75, 6.96, -1.2, 0, 1, 100},
    {"Ballad Warmth", 45, 60, 54.25, 4.95, 1.2, 0, 0, 100},
    {"Thick And Slow", 64, 50, 66.6, 8.88, 0, 0, 0, 100},
    {"Intimate Close", 35, 50, 47.75, 3.18, 0, 0, 2, 100},
    {"Backing Vocal Bed", 65, 40, 67.25, 9.11, -1.2, 0, 2, 100},
    {"Stack Hold", 56, 0, 61.4, 7.16, -6, 0, 2, 100},
    {"Heavy Lormen", 85, 30, 80.25, 13.83, -2.4, 0, 1, 100},
    {"Parallel Thicken", 100, 50, 90, 17.56, 0, 0, 1, 50},
};
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPresetTable MakeTable()
{
    FactoryPresetTable table;
    table.reserve(kNumFactoryPresets);
    for (const PresetRow& row : kPresetRows) {
        FactoryPreset preset;
        preset.name = row.name;
        preset.params = {
            {kLormen, row.lormenPercent}, {kLormenColor, row.colorPercent}, {kPeakReduction, row.peakReduction},
            {kGain, row.gainDb},          {kEmphasis, row.emphasisDb},      {kMode, double(row.mode)},
            {kScHpf, double(row.scHpf)},  {kMix, row.mixPercent},           {kPower, 1.0},
            {kAutoLevel, 1.0},
        };
        table.push_back(std::move(preset));
    }
    return table;
}

// kPresetRows holds constants only, so it is ready before this dynamic initialiser runs.
const FactoryPresetTable kFactoryPresets = MakeTable();

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::lormen
