/*
 * Expands rows of dial positions into full lists of parameter values. Drive, Round and Tone are
 * evaluated from the macro curves, so they agree with the Luvian and Roundness positions stored
 * beside them. The table is built once and handed out by reference.
 */
#include "plugins/luvian/LuvianPresets.h"

#include <iterator>

#include "plugins/luvian/LuvianParams.h"

namespace nuvel::luvian {
namespace {

struct PresetRow {
    const char* name;
    double luvianPercent;
    double roundnessPercent;
    double bumpDb;
    // Index into luvianSpeedTable, 0 to 2.
    int speed;
    double mixPercent;
    double outputDb;
};

constexpr PresetRow kPresetRows[] = {
    {"Default", 55, 50, 1.5, 2, 100, -0.5},
    {"Light Warmth", 40, 60, 2.5, 1, 100, -0.17},
    {"Before Compression", 69, 50, 1, 2, 100, -1.5},
    {"Soft Singer Velvet", 30, 80, 2, 1, 100, -0.17},
    {"Rap Glue Warmth", 73, 55, 3, 1, 100, -1.6},
    {"Round The Top", 69, 90, 2, 1, 100, -1.8},
    {"Bright Luvian", 66, 0, 1.5, 2, 100, -0.8},
    {"Last In Chain Warmth", 25, 50, 1.5, 2, 100, -0.08},
    {"Low Bump", 30, 50, 6, 2, 100, -0.25},
    {"Thick Luvian", 80, 60, 4.5, 1, 100, -2.2},
    {"Parallel Saturation", 90, 50, 2, 1, 42, -2.6},
    {"Hot Luvian", 85, 35, 2.5, 1, 100, -2.3},
    {"Vintage Dull", 45, 85, 2, 0, 100, -0.53},
    {"Cassette", 62, 90, 0, 0, 100, -1.3},
};
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    // Taken by position: macro 0 holds Drive, macro 1 holds Round and then Tone.
    const MacroTarget& drive = kLuvianMacros[0].targets[0];
    const MacroTarget& round = kLuvianMacros[1].targets[0];
    const MacroTarget& tone = kLuvianMacros[1].targets[1];
    // The curves run over 0..1, not percent: Roundness 50 becomes 0.5, the middle breakpoint,
    // which gives Round 25 percent and Tone 0 dB.
    const double luvian = row.luvianPercent / 100.0;
    const double roundness = row.roundnessPercent / 100.0;
    FactoryPreset preset;
    preset.name = row.name;
    preset.params = {
        {kLuvian, row.luvianPercent},
        {kDrive, MacroCurveValue(drive, luvian)},
        {kRoundness, row.roundnessPercent},
        {kRound, MacroCurveValue(round, roundness)},
        {kTone, MacroCurveValue(tone, roundness)},
        {kBump, row.bumpDb},
        {kSpeed, double(row.speed)},
        {kMix, row.mixPercent},
        {kOutputTrim, row.outputDb},
        {kAutoGain, 1.0},
        {kLuvianIn, 1.0},
        {kAutoLevel, 1.0},
    };
    return preset;
}

// Runs during static initialisation and reads kLuvianMacros from another source file, so that
// array has to stay constant-initialised; otherwise it could still be zero here.
const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::luvian
