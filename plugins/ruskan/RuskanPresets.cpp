#include "plugins/ruskan/RuskanPresets.h"

#include <iterator>

#include "plugins/ruskan/RuskanParams.h"

namespace nuvel::ruskan {
namespace {

// A preset as the list describes it: the Ruskan and Motion dials in percent, the mode (0 Chorus, 1 Ensemble,
// 2 Vibrato), the number of voices (1 to 3), Tone and Mix in percent.
struct PresetRow {
    const char* name;
    double ruskanPercent;
    double motionPercent;
    int mode;
    int numVoices;
    double tonePercent;
    double mixPercent;
};

const PresetRow kPresetRows[] = {
    {"Default", 60, 30, 0, 2, 40, 35},
    {"Subtle Width", 35, 20, 0, 2, 40, 21},
    {"Micro Spread", 15, 0, 0, 1, 30, 30},
    {"Mono-Safe Ruskan", 60, 25, 0, 2, 40, 24},
    {"Ruskan Hook", 80, 35, 0, 2, 35, 37},
    {"Backing Vocals Ruskan", 85, 40, 0, 3, 50, 50},
    {"Ad-lib Ruskan", 90, 45, 0, 2, 30, 42},
    {"Thick Chorus", 50, 40, 1, 3, 40, 46},
    {"Slow Swirl", 75, 2, 0, 3, 40, 36},
    {"Shimmer Motion", 65, 75, 0, 2, 0, 35},
    {"Eighties Chorus", 70, 45, 0, 2, 60, 46},
    {"Extreme Ruskan", 100, 50, 1, 3, 40, 60},
};
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    const MacroDef& ruskan = kMacroTable[0];
    const MacroDef& motion = kMacroTable[1];
    const double ruskanPosition = row.ruskanPercent / 100.0;
    const double motionPosition = row.motionPercent / 100.0;
    FactoryPreset preset;
    preset.name = row.name;
    auto& p = preset.params;
    auto set = [&p](int index, double value) { p.push_back({index, value}); };

    set(kRuskan, row.ruskanPercent);
    set(kDepth, MacroCurveValue(ruskan.targets[0], ruskanPosition));
    set(kSpread, MacroCurveValue(ruskan.targets[1], ruskanPosition));
    set(kMotion, row.motionPercent);
    set(kRate, MacroCurveValue(motion.targets[0], motionPosition));
    set(kMode, row.mode);
    // Voices is a list: its value is the choice's index, the count less one.
    set(kVoices, row.numVoices - 1);
    set(kTone, row.tonePercent);
    set(kMix, row.mixPercent);
    set(kIn, 1.0);
    return preset;
}

const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::ruskan
