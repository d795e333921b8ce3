/*
 * Expands a short table of dial positions into complete factory presets. MakePreset evaluates the
 * macro curves at a row's positions and stores the results beside the macros themselves, so both
 * agree after a load. The finished table is built once and handed out by reference.
 */
#include "plugins/jossel/JosselPresets.h"

#include <iterator>

#include "plugins/jossel/JosselParams.h"

namespace nuvel::jossel {
namespace {

// Percentages run from 0 to 100; MakePreset scales only the two macro ones to 0..1 for the curves.
struct PresetRow {
    const char* name;
    double josselPercent;
    double speedPercent;
    int scHpf; // 0 Off, 1 60 Hz, 2 120 Hz
    double mixPercent;
    double outputDb;
    double headroomDb; // set only where above 0
};

constexpr PresetRow kPresetRows[] = {
    {"Default", 15, 45, 0, 100, -0.14, 0},
    {"Gentle Touch", 0, 40, 0, 100, -0.14, 0},
    {"Upfront Lead", 45, 60, 1, 100, -0.3, 0},
    {"Smooth Singer", 50, 10, 0, 100, 0.49, 0},
    {"Loud Singer Tamer", 70, 30, 1, 100, 0.22, 0},
    {"Rap Jossel", 60, 85, 1, 100, -0.88, 0},
    {"Consonant Snap", 50, 100, 1, 100, -0.89, 0},
    {"Backing Vocals Tight", 90, 30, 2, 100, 0.21, 0},
    {"In Your Face", 85, 60, 0, 100, -0.17, 0},
    {"Whisper Up Close", 75, 70, 1, 100, -0.62, 0},
    {"Ad-lib Bite", 70, 80, 0, 100, -0.76, 0},
    {"Aggressive Hook", 100, 50, 0, 100, -0.19, 0},
    {"Parallel Crush", 100, 100, 1, 50, 0, 0},
    {"Peaks Only", 100, 90, 0, 100, -15.54, 20},
};
// Setup reports this count to the frame, so a new row without a new count stops the build.
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    const MacroDef& jossel = kMacroTable[0];
    const MacroDef& speed = kMacroTable[1];
    const double position = row.josselPercent / 100.0;
    const double pace = row.speedPercent / 100.0;
    FactoryPreset preset;
    preset.name = row.name;
    preset.params = {{kJossel, row.josselPercent}, {kSpeed, row.speedPercent}, {kOutputGain, row.outputDb},
                     {kScHpf, double(row.scHpf)},  {kMix, row.mixPercent},     {kPower, 1.0},
                     {kAutoLevel, 1.0}};
    // Gentle Touch, at 0 percent, gets Input -5.12, Ratio 0 and Make-up 7.52.
    for (int t = 0; t < jossel.numTargets; ++t)
        preset.params.push_back({jossel.targets[t].paramIdx, MacroCurveValue(jossel.targets[t], position)});
    for (int t = 0; t < speed.numTargets; ++t)
        preset.params.push_back({speed.targets[t].paramIdx, MacroCurveValue(speed.targets[t], pace)});
    // Of the rows above only Peaks Only, with 20 dB, gets this entry.
    if (row.headroomDb > 0.0)
        preset.params.push_back({kHeadroom, row.headroomDb});
    return preset;
}

// Filled by code that reads kMacroTable from another source file, so that table must stay
// constant-initialised; otherwise it might not be ready yet.
const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::jossel
