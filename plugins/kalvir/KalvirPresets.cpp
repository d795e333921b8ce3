/*
 * Builds the factory preset table from compact rows during static initialisation. Each row holds a
 * Kalvir percentage plus the band, mode and detection choices; MakePreset expands it into pairs of
 * parameter index and value, taking Threshold and Range from the same curves the macro definition
 * holds. FactoryPresets then hands out a reference to the finished table.
 */
#include "plugins/kalvir/KalvirPresets.h"

#include <iterator>

#include "plugins/kalvir/KalvirParams.h"

namespace nuvel::kalvir {
namespace {

struct PresetRow {
    const char* name;
    double kalvirPercent;
    double frequencyHz;
    double widthOct;
    int mode;
    int detection;
};

constexpr PresetRow kPresetRows[] = {
    {"Default", 40, 6300, 1.3, kModeWide, kDetectionSingleVocal},
    {"Male S", 50, 5500, 1.3, kModeSplit, kDetectionSingleVocal},
    {"Female S", 45, 7600, 1.2, kModeSplit, kDetectionSingleVocal},
    {"Male Sh", 55, 4000, 1.0, kModeSplit, kDetectionSingleVocal},
    {"Female Sh", 55, 4800, 1.0, kModeSplit, kDetectionSingleVocal},
    {"Gentle Wide", 20, 6300, 2.0, kModeWide, kDetectionSingleVocal},
    {"Soft Ballad S", 30, 6300, 1.3, kModeSplit, kDetectionSingleVocal},
    {"Fast Rap S", 55, 6000, 1.3, kModeSplit, kDetectionSingleVocal},
    {"Bright Mic S", 60, 7500, 1.4, kModeSplit, kDetectionSingleVocal},
    {"Low Lispy S", 50, 4600, 0.9, kModeSplit, kDetectionSingleVocal},
    {"High Whistle S", 50, 9500, 0.8, kModeSplit, kDetectionSingleVocal},
    {"Heavy Catch", 85, 6300, 1.5, kModeSplit, kDetectionSingleVocal},
    {"After Brightening", 55, 8000, 1.4, kModeSplit, kDetectionSingleVocal},
    {"T And K Softener", 45, 5000, 1.6, kModeSplit, kDetectionAllround},
    {"First Of Two", 30, 5500, 1.8, kModeWide, kDetectionSingleVocal},
    {"Second Of Two", 35, 7500, 1.0, kModeSplit, kDetectionSingleVocal},
};
// A row added or removed without changing kNumFactoryPresets stops the build, which keeps the
// preset count given in the plug-in's setup in step.
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    // Found by position: targets[0] must stay Threshold and targets[1] Range in kKalvirTargets, or
    // the two values would be swapped without any error.
    const MacroTarget& threshold = kKalvirMacros[0].targets[0];
    const MacroTarget& range = kKalvirMacros[0].targets[1];
    // The curves' positions run from 0 to 1, so 40 percent becomes 0.4.
    const double amount = row.kalvirPercent / 100.0;
    FactoryPreset preset;
    preset.name = row.name;
    preset.params = {
        {kKalvir, row.kalvirPercent},
        {kThreshold, MacroCurveValue(threshold, amount)},
        {kRange, MacroCurveValue(range, amount)},
        {kFrequency, row.frequencyHz},
        {kWidth, row.widthOct},
        {kMode, double(row.mode)},
        {kDetection, double(row.detection)},
        {kListen, 0.0},
        {kAudition, 0.0},
        {kPower, 1.0},
        {kMix, 100.0},
        {kAutoLevel, 1.0},
    };
    return preset;
}

const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::kalvir
