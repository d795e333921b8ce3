/*
 * Expands one row per preset into the table of parameter values that the plug-in loads as its
 * factory presets. MakePreset writes the two macro positions first, then the parameters taken from
 * the row, and then values common to all presets, such as both listens off and Auto Level on.
 */
#include "plugins/seldro/SeldroPresets.h"

#include <iterator>

#include "plugins/seldro/SeldroParams.h"

namespace nuvel::seldro {
namespace {

struct PresetRow {
    const char* name;
    double seldroPercent;
    double fadePercent;
    double rangeDb; // -81: Mute
    int mode;
    double attackMs;
    double focusLowHz;
    double focusHighHz;
};

const PresetRow kPresetRows[] = {
    {"Default", 65, 50, -40, kModeGate, 1, 80, 16000},
    {"Room Between Phrases", 65, 60, -24, kModeGate, 1, 80, 16000},
    {"Gentle Fade", 65, 85, -20, kModeGate, 1, 80, 16000},
    {"Breath Softener", 80, 60, -12, kModeExpand2, 1, 80, 16000},
    {"Keep Breaths Quiet", 75, 50, -10, kModeGate, 1, 80, 16000},
    {"Tight Rap Gate", 70, 15, -50, kModeGate, 1, 80, 16000},
    {"Ad-lib Tight", 75, 25, -60, kModeGate, 1, 80, 16000},
    {"Backing Vocal Tidy", 70, 45, -35, kModeGate, 1, 120, 16000},
    {"Headphone Bleed Cut", 70, 40, -50, kModeGate, 1, 150, 6000},
    {"Noisy Mic Clean", 90, 50, -30, kModeExpand4, 1, 80, 16000},
    {"Hard Cut", 65, 0, kRangeMute, kModeGate, 1, 80, 16000},
    {"Slow And Click-Free", 60, 100, -20, kModeExpand4, 10, 80, 16000},
};
// The frame is told kNumFactoryPresets as the preset count, so a new row needs the constant
// changed with it.
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    FactoryPreset preset;
    preset.name = row.name;
    auto set = [&preset](int index, double value) { preset.params.push_back({index, value}); };
    // In the macro table's order: Seldro, Fade.
    const double percents[kNumMacros] = {row.seldroPercent, row.fadePercent};
    AppendMacroPositions(preset, kMacroTable, kNumMacros, percents);
    set(kRange, row.rangeDb);
    set(kMode, row.mode);
    set(kAttack, row.attackMs);
    set(kFocusLow, row.focusLowHz);
    set(kFocusHigh, row.focusHighHz);
    set(kListen, 0);
    set(kSeldroListen, 0);
    set(kPower, 1);
    set(kMix, 100);
    set(kAutoLevel, 1);
    // Neither Track nor Long Release is set by the calls above.
    return preset;
}

// Built during static initialisation from kMacroTable, which lives in another source file. That
// table must stay constant-initialised, or it might not be ready when MakePreset reads it.
const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::seldro
