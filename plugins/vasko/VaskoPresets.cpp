/*
 * Expands a compact table into complete parameter lists while the module loads. Each row names
 * only what differs from a common start; MakePreset fills the gaps and appends pairs of index and
 * value, and the result for all rows becomes the constant that FactoryPresets hands out. Dial
 * positions go through the same macro table that the engine settings use, so the dial and the band
 * gain in a preset agree.
 */
#include "plugins/vasko/VaskoPresets.h"

#include <cmath>
#include <iterator>
#include <limits>

#include "plugins/vasko/VaskoParams.h"

namespace nuvel::vasko {
namespace {

// NaN marks a field as absent because 0 is a real value, a gain of 0 dB for instance.
constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

// One editor band's frequency, gain and Q; an unset field keeps the value every preset starts from.
struct BandEdit {
    // Braces fill the fields in this order: {300, -1} sets frequency and gain and leaves Q unset.
    double freqHz = kUnset;
    double gainDb = kUnset;
    double q = kUnset;
};

// A preset as the list describes it: the dials, the loudness match and what differs from the common start.
struct PresetRow {
    // The rows use designated initialisers, which must follow the declaration order, so moving a
    // field here breaks the table.
    const char* name;
    // Has no default: a row that left it out would get 0, the full -8 dB cut, so each row states
    // it.
    double bodyPercent;
    double airPercent;
    double outputDb;
    double bodyAtHz = 220.0;
    double airFromHz = 10000.0;
    bool isRumbleOn = true;
    double rumbleHz = 60.0;
    int rumbleSlope = 2; // 18 dB/oct
    BandEdit mud{};
    BandEdit presence{};
    BandEdit harsh{};
    bool isNasalOn = false;
    BandEdit nasal{};
};

// Rows stand in display order. In Tilt Brighter, {kUnset, 1.5, 0.5} keeps the 3000 Hz start of
// Presence and changes only its gain and Q.
const PresetRow kPresetRows[] = {
    {.name = "Default", .bodyPercent = 50, .airPercent = 56, .outputDb = 0.16, .airFromHz = 8000,
     .mud = {300, -1}},
    {.name = "Vocal Clarity", .bodyPercent = 50, .airPercent = 60, .outputDb = 0, .mud = {300, -2.5},
     .presence = {3500, 2.5}},
    {.name = "Low Cut Only", .bodyPercent = 50, .airPercent = 50, .outputDb = 0, .rumbleHz = 100},
    {.name = "Remove Mud", .bodyPercent = 50, .airPercent = 50, .outputDb = 0.46, .isRumbleOn = false,
     .mud = {300, -4.5, 1.4}},
    {.name = "Remove Boxiness", .bodyPercent = 50, .airPercent = 50, .outputDb = 1.53, .isRumbleOn = false,
     .mud = {550, -4.5, 1.4}},
    {.name = "Less Nasal", .bodyPercent = 50, .airPercent = 50, .outputDb = 1.67, .isRumbleOn = false,
     .isNasalOn = true, .nasal = {1100, -4}},
    {.name = "Less Harsh", .bodyPercent = 50, .airPercent = 50, .outputDb = 0.39, .isRumbleOn = false,
     .harsh = {3800, -4.5, 1.2}},
    {.name = "Presence Forward", .bodyPercent = 50, .airPercent = 50, .outputDb = -0.72, .isRumbleOn = false,
     .presence = {3200, 3.5, 0.9}},
    {.name = "Air And Shine", .bodyPercent = 50, .airPercent = 74, .outputDb = 0, .airFromHz = 9000,
     .isRumbleOn = false},
    {.name = "Warm Body", .bodyPercent = 66, .airPercent = 45, .outputDb = -0.34, .bodyAtHz = 200,
     .isRumbleOn = false},
    {.name = "Tilt Brighter", .bodyPercent = 38, .airPercent = 66, .outputDb = 0, .bodyAtHz = 180,
     .airFromHz = 6000, .isRumbleOn = false, .mud = {400, -1, 0.5}, .presence = {kUnset, 1.5, 0.5}},
    {.name = "Tilt Darker", .bodyPercent = 66, .airPercent = 36, .outputDb = -0.6, .bodyAtHz = 200,
     .airFromHz = 5000, .isRumbleOn = false, .mud = {400, 0.5, 0.5}},
    {.name = "Thicken Thin Voice", .bodyPercent = 64, .airPercent = 50, .outputDb = -0.57, .bodyAtHz = 180,
     .isRumbleOn = false, .mud = {400, 1}},
    {.name = "Brighten Dark Mic", .bodyPercent = 50, .airPercent = 72, .outputDb = -0.18, .airFromHz = 8000,
     .isRumbleOn = false, .mud = {300, -1.5}, .presence = {4000, 2.5, 0.8}},
    {.name = "Soften Bright Mic", .bodyPercent = 50, .airPercent = 36, .outputDb = 0.31, .airFromHz = 8000,
     .isRumbleOn = false, .harsh = {5000, -3, 0.8}},
    {.name = "Proximity Fix", .bodyPercent = 30, .airPercent = 50, .outputDb = 0.44, .bodyAtHz = 150,
     .rumbleHz = 90, .mud = {250, -2}},
    {.name = "Rap Lead Cut-Through", .bodyPercent = 50, .airPercent = 62, .outputDb = -0.29, .rumbleHz = 90,
     .mud = {280, -2.5}, .presence = {kUnset, 3}},
    {.name = "Soft Singer Silk", .bodyPercent = 55, .airPercent = 70, .outputDb = 0, .airFromHz = 12000,
     .isRumbleOn = false, .harsh = {4500, -2, 1}},
    {.name = "Backing Vocals Tuck", .bodyPercent = 40, .airPercent = 58, .outputDb = 0.77, .bodyAtHz = 150,
     .rumbleHz = 150, .rumbleSlope = 1, .presence = {kUnset, -3, 0.8}},
    {.name = "Radio", .bodyPercent = 30, .airPercent = 15, .outputDb = -0.09, .bodyAtHz = 180, .airFromHz = 5000,
     .rumbleHz = 130, .rumbleSlope = 1, .harsh = {10000, -10, 0.6}, .isNasalOn = true, .nasal = {1800, 2, 0.9}},
    {.name = "Telephone", .bodyPercent = 0, .airPercent = 0, .outputDb = 2.38, .bodyAtHz = 180, .airFromHz = 4000,
     .rumbleHz = 320, .rumbleSlope = 3, .presence = {12000, -15, 0.7}, .harsh = {7000, -20, 0.5},
     .isNasalOn = true, .nasal = {1500, 3, 0.9}},
};
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

double Or(double value, double fallback) { return std::isnan(value) ? fallback : value; }

// The 36 pairs, in the order every record lists them.
FactoryPreset MakePreset(const PresetRow& row)
{
    FactoryPreset preset;
    preset.name = row.name;
    auto& p = preset.params;
    // Each call appends without looking for duplicates, so an index must be set only once. The
    // calls below add 8 + 8 + 4 + 16 = 36 pairs, the count in kParamsPerPreset.
    auto set = [&p](int index, double value) { p.push_back({index, value}); };
    // The macro bands' gains are derived below, not typed in: Telephone has both dials at 0, so
    // B23 Gain and B24 Gain become -8 dB.
    auto band = [](int b, EBandParam param) { return BandParam(b, param); };

    set(kBody, row.bodyPercent);
    set(band(kBodyBand, kBandGain), macroMapValue(kMacroTable[0].targets[0], row.bodyPercent / 100.0));
    set(kAir, row.airPercent);
    set(band(kAirBand, kBandGain), macroMapValue(kMacroTable[1].targets[0], row.airPercent / 100.0));
    set(kOutputGain, row.outputDb);
    set(kScale, 100.0);
    set(kEqIn, 1.0);
    set(kAnalyzer, 3.0);

    set(band(kBodyBand, kBandOn), 1.0);
    set(band(kBodyBand, kBandType), kTypeBell);
    set(band(kBodyBand, kBandFreq), row.bodyAtHz);
    set(band(kBodyBand, kBandQ), 0.7);
    set(band(kAirBand, kBandOn), 1.0);
    set(band(kAirBand, kBandType), kTypeHighShelf);
    set(band(kAirBand, kBandFreq), row.airFromHz);
    set(band(kAirBand, kBandQ), 0.7);

    set(band(0, kBandOn), row.isRumbleOn ? 1.0 : 0.0);
    set(band(0, kBandFreq), row.rumbleHz);
    set(band(0, kBandSlope), row.rumbleSlope);
    set(band(0, kBandQ), 0.71);

    // Mud, Presence, Harsh and Nasal: bands 2 to 5, each On, Freq, Gain, Q.
    struct EditorBand {
        // Zero-based, so 1 is B2. No Type is written for these bands; they rely on the declared
        // default, Bell.
        int band;
        bool isOn;
        // Refers into the row, which outlives this array.
        const BandEdit& edit;
        // The fallbacks equal DefaultBand's values for bands 1 to 4 but are written out again, so
        // a change there does not reach them.
        double freqHz;
        double q;
    };
    const EditorBand editorBands[] = {
        {1, true, row.mud, 350.0, 1.0},
        {2, true, row.presence, 3000.0, 1.0},
        {3, true, row.harsh, 7000.0, 2.0},
        {4, row.isNasalOn, row.nasal, 1200.0, 1.5},
    };
    // In the Default preset, Mud becomes 300 Hz, -1 dB and Q 1.0, while Presence, left empty,
    // becomes 3000 Hz, 0 dB and Q 1.0.
    for (const EditorBand& e : editorBands) {
        set(band(e.band, kBandOn), e.isOn ? 1.0 : 0.0);
        set(band(e.band, kBandFreq), Or(e.edit.freqHz, e.freqHz));
        set(band(e.band, kBandGain), Or(e.edit.gainDb, 0.0));
        set(band(e.band, kBandQ), Or(e.edit.q, e.q));
    }
    return preset;
}

// Runs during static initialisation and reads kMacroTable from VaskoParams.cpp. The order between
// two source files is not fixed, so that table must stay constant-initialised.
const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

// Other static initialisers must not call this, as the table may not be built yet.
const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::vasko
