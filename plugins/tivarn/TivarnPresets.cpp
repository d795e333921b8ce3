/*
 * Expands a compact table of dial positions into complete factory presets. Each row gives the two
 * macro dials in percent, and MakePreset works out the four macro targets from the same curves in
 * kMacroTable that the running plug-in uses, so a change to a curve also changes the presets. The
 * finished table is built once from the rows and handed out by reference.
 */
#include "plugins/tivarn/TivarnPresets.h"

#include <iterator>

#include "plugins/tivarn/TivarnParams.h"

namespace nuvel::tivarn {
namespace {

// A preset as the list describes it: the Tivarn and Apart dials in percent, Width in percent, the number of
// voices (2 or 4), Tone in dB and Send mode.
struct PresetRow {
    const char* name;
    double tivarnPercent;
    double apartPercent;
    double widthPercent;
    int numVoices;
    double toneDb;
    // Has a default so that only a Send preset needs to spell it out.
    bool isSend = false;
};

const PresetRow kPresetRows[] = {
    {"Default", 60, 35, 80, 2, -2},
    {"Tight Tivarn", 55, 8, 70, 2, -2},
    {"Subtle Width", 35, 25, 60, 2, -2},
    {"Wide Tivarn", 70, 35, 100, 2, -2},
    {"Narrow Tivarn", 55, 20, 25, 2, -2},
    {"Loose Human Tivarn", 60, 85, 85, 2, -2},
    {"Thick Hook", 80, 45, 85, 4, -1.5},
    {"Soft Layer", 50, 35, 70, 2, -6},
    {"Ad-lib Spread", 75, 55, 100, 4, -1.5},
    {"Group Stack", 70, 45, 100, 4, -1},
    {"Backing Stack", 90, 60, 100, 4, -3},
    {"Send Full Wet", 60, 25, 100, 4, -2, true},
};
// Adding or removing a row also means changing the count in the header.
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    // Macros and targets are picked by position: entry 0 is Tivarn, entry 1 is Apart with Detune,
    // Time and Humanize in that order.
    const MacroDef& tivarn = kMacroTable[0];
    const MacroDef& apart = kMacroTable[1];
    // Curves run over 0 to 1, the dials over 0 to 100. "Default" has Apart 35, so position 0.35
    // gives Detune 10 cents, Time 18 ms and Humanize 30 %.
    const double tivarnPosition = row.tivarnPercent / 100.0;
    const double apartPosition = row.apartPercent / 100.0;
    FactoryPreset preset;
    preset.name = row.name;
    auto& p = preset.params;
    auto set = [&p](int index, double value) { p.push_back({index, value}); };

    set(kTivarn, row.tivarnPercent);
    set(kDoubles, MacroCurveValue(tivarn.targets[0], tivarnPosition));
    set(kApart, row.apartPercent);
    set(kDetune, MacroCurveValue(apart.targets[0], apartPosition));
    set(kTime, MacroCurveValue(apart.targets[1], apartPosition));
    set(kHumanize, MacroCurveValue(apart.targets[2], apartPosition));
    set(kWidth, row.widthPercent);
    set(kVoices, row.numVoices == 4 ? 1.0 : 0.0);
    set(kTone, row.toneDb);
    set(kMode, row.isSend ? 1.0 : 0.0);
    set(kMix, 100.0);
    set(kTivarnIn, 1.0);
    return preset;
}

// Built during static initialisation from kMacroTable, which is defined in another source file and
// so has to be constant-initialised.
const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::tivarn
