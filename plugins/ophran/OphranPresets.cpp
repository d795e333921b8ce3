/*
 * Builds the factory preset table from rows of two macro positions. The macro targets are computed
 * from the same curves the macros use, so a preset's stored values agree with its macro positions.
 */
#include "plugins/ophran/OphranPresets.h"

#include <iterator>

#include "plugins/ophran/OphranParams.h"

namespace nuvel::ophran {
namespace {

struct PresetRow {
    const char* name;
    double ophranPercent;
    double keepAirPercent;
};

constexpr PresetRow kPresetRows[] = {
    {"Default", 50, 40},
    {"Light Room Tone", 30, 50},
    {"Gentle Always-On", 25, 70},
    {"Keep The Air", 50, 90},
    {"Hiss Remover", 60, 30},
    {"Laptop Fan", 60, 35},
    {"Rumble And Hum", 65, 30},
    {"Noisy Preamp", 70, 30},
    {"Spoken Voice Clean", 65, 25},
    {"Before Heavy Brightening", 60, 25},
    {"Phone Recording Rescue", 65, 50},
    {"Heavy Clean", 100, 35},
};
// Setup reports this count to the frame, so a row added or removed without changing it stops the
// build.
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    FactoryPreset preset;
    preset.name = row.name;
    preset.params = {{kOphran, row.ophranPercent}, {kKeepAir, row.keepAirPercent}};
    const double positions[kNumMacros] = {row.ophranPercent / 100.0, row.keepAirPercent / 100.0};
    // The rows are in percent and the curves take 0 to 1. Default (50, 40) lands on breakpoints:
    // 0.5 gives Reduction 20, and 0.4 gives Threshold 12, Room 18, Release 20 and Top 60.
    for (int m = 0; m < kNumMacros; ++m)
        for (int t = 0; t < kOphranMacros[m].numTargets; ++t) {
            const MacroTarget& target = kOphranMacros[m].targets[t];
            preset.params.push_back({target.paramIdx, MacroCurveValue(target, positions[m])});
        }
    preset.params.insert(preset.params.end(),
                         {{kLearn, double(kLearnNormal)}, {kKeepLearning, 1.0}, {kMix, 100.0}, {kPower, 1.0}});
    return preset;
}

const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::ophran
