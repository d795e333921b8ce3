/*
 * Builds the factory presets from a compact table. MakePreset expands each row into parameter
 * values and works out the macro-driven controls from the curves in kEskariMacros, so a changed
 * curve reaches the presets without editing the rows. The finished table is built once, during
 * static initialisation, and handed out by reference.
 */
#include "plugins/eskari/EskariPresets.h"

#include <iterator>

#include "plugins/eskari/EskariParams.h"

namespace nuvel::eskari {
namespace {

struct PresetRow {
    const char* name;
    double eskariPercent, shinePercent, smoothPercent;
    int lowFreq, highFreq;
    double bandwidth;
    int attenFreq;
    double outputDb;
};

// Selector indices.
enum { k20Hz, k30Hz, k60Hz, k100Hz };
// The order has to follow the frequency tables of the engine and the parameter lists, since these
// values are stored as selector indices: k10k is 4, the fifth entry of kHighFreqsHz.
enum { k3k, k4k, k5k, k8k, k10k, k12k, k16k };
enum { kAtten5k, kAtten10k, kAtten20k };

constexpr PresetRow kPresetRows[] = {
    {"Default", 40, 35, 10, k60Hz, k10k, 5, kAtten10k, -1.51},
    {"Gentle Colour", 30, 25, 10, k60Hz, k8k, 5, kAtten10k, -0.53},
    {"Shine And Body", 50, 70, 0, k60Hz, k10k, 5, kAtten10k, -2.38},
    {"Body", 45, 0, 0, k100Hz, k10k, 5, kAtten10k, -2.33},
    {"Silky Top", 0, 75, 20, k60Hz, k12k, 8, kAtten20k, 0},
    {"Airy Top", 0, 100, 0, k60Hz, k16k, 7, kAtten10k, -0.06},
    {"Low End Trick", 50, 0, 0, k60Hz, k10k, 5, kAtten10k, -2.32},
    {"Thick Low", 90, 0, 0, k20Hz, k10k, 5, kAtten10k, 0.96},
    {"Male Chest", 46, 0, 10, k100Hz, k10k, 5, kAtten10k, -2.47},
    {"Female Sheen", 15, 70, 10, k100Hz, k12k, 6, kAtten20k, 0},
    {"Rap Weight", 55, 60, 0, k60Hz, k5k, 4, kAtten10k, -2.52},
    {"Big Ballad", 45, 60, 20, k60Hz, k10k, 6, kAtten20k, -2.03},
    {"Dark And Round", 45, 0, 70, k60Hz, k10k, 5, kAtten5k, -1.87},
    {"Old Record", 0, 90, 100, k60Hz, k3k, 2, kAtten5k, -0.64},
};
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

// A macro target's value at a position, as the macro engine gives it (to 0.01).
double Driven(int macro, int target, double percent)
{
    return MacroCurveValue(kEskariMacros[macro].targets[target], percent / 100.0);
}

// Stores each macro together with the controls it drives, so that both agree after loading. "Low
// End Trick" has Eskari at 50, which goes with Low Boost 4.5 and Low Atten 1.5. Mix and EQ In are
// the same for every preset and so have no column.
FactoryPreset MakePreset(const PresetRow& row)
{
    FactoryPreset preset;
    preset.name = row.name;
    preset.params = {
        {kEskari, row.eskariPercent},
        {kLowBoost, Driven(0, 0, row.eskariPercent)},
        {kLowAtten, Driven(0, 1, row.eskariPercent)},
        {kShine, row.shinePercent},
        {kHighBoost, Driven(1, 0, row.shinePercent)},
        {kSmooth, row.smoothPercent},
        {kHighAtten, Driven(2, 0, row.smoothPercent)},
        {kLowFreq, double(row.lowFreq)},
        {kHighFreq, double(row.highFreq)},
        {kHighBandwidth, row.bandwidth},
        {kHighAttenFreq, double(row.attenFreq)},
        {kMix, 100.0},
        {kOutputTrim, row.outputDb},
        {kEqIn, 1.0},
    };
    return preset;
}

// Reads kEskariMacros from another source file during static initialisation, so the entries of
// that table need to stay constants.
const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::eskari
