/*
 * Turns a table of compact rows into factory presets for the four-band compressor. A row holds
 * only what differs between presets: the bands, the dividers, the character, the look-ahead and
 * the output. MakePreset adds the values that are the same for all of them, such as the
 * Transparent split and Auto Level on, then appends seven values for each band. The table is built
 * on the first call of FactoryPresets and kept from then on.
 */
#include "plugins/tolven/TolvenPresets.h"

#include <iterator>

#include "plugins/tolven/TolvenParams.h"

namespace nuvel::tolven {
namespace {

// One band's settings in the order the rows write them: line, range, gain, speed and, where it
// differs, release.
struct Band {
    double lineDb, rangeDb, gainDb, speedPercent;
    // Rows that leave the release out get 150 ms, the parameter's default. "Sibilance Duck" gives
    // its top band 25 ms.
    double releaseMs = 150.0;
};

struct PresetRow {
    const char* name;
    // From the lowest band to the highest, the order BandParam counts them in.
    Band bands[kNumBands];
    // Low, mid, high. The rows keep each divider at least 1.5 times the one below, so
    // readTolvenSettings leaves them where they are; the closest pair is 5000 and 8000 Hz in "Air
    // Open", a factor of 1.6.
    double dividersHz[kNumDividers];
    int character;
    bool isLookahead;
    double outputDb;
};

constexpr int kSmooth = kCharacterSmooth;
constexpr int kPunchy = kCharacterPunchy;

// A band with range 0 neither compresses nor lifts, though its gain still counts: "Dark Mic
// Opener" has no range at all and works only through gains of 1.5 and 3 dB. Tolven loads at 100 %,
// so the ranges act as written here.
constexpr PresetRow kPresetRows[] = {
    {"Default", {{-52, -3, 0, 45}, {-23, -3, 0, 50}, {-26, -3, 0, 55}, {-42, -3, 0, 60}}, {150, 1000, 5000}, kSmooth, true, 2},
    {"Pop Vocal Polish", {{-60, 0, 0, 50}, {-21, -3, 0, 50}, {-34, -3, 0.5, 55}, {-44, -2, 1.5, 60}}, {40, 2000, 6000}, kSmooth, false, 1.72},
    {"Low-Mid Control", {{-52, 0, 0, 50}, {-32, -6, 0, 50}, {-27, 0, 0, 50}, {-43, 0, 0, 50}}, {150, 600, 5000}, kSmooth, false, 0.7},
    {"Body Evener", {{-60, 0, 0, 50}, {-23, -4.5, 0, 40}, {-34, 0, 0, 50}, {-44, 0, 0, 50}}, {40, 2000, 6000}, kSmooth, false, 2.4},
    {"Harshness Tamer", {{-60, 0, 0, 50}, {-24, 0, 0, 50}, {-36, -5, 0, 65}, {-43, 0, 0, 50}}, {40, 2000, 5000}, kSmooth, false, 0.06},
    {"Sibilance Duck", {{-60, 0, 0, 50}, {-24, 0, 0, 50}, {-27, 0, 0, 50}, {-41, -8, 0, 80, 25}}, {40, 2000, 6000}, kPunchy, true, -0.35},
    {"Nasal Tamer", {{-52, 0, 0, 50}, {-24, 0, 0, 50}, {-33, -5, 0, 55}, {-43, 0, 0, 50}}, {150, 800, 1600}, kSmooth, false, 1.55},
    {"Low End Tighten", {{-50, -5, 0, 40}, {-24, 0, 0, 50}, {-27, 0, 0, 50}, {-43, 0, 0, 50}}, {180, 1000, 5000}, kSmooth, false, 0},
    {"Proximity Fix", {{-38, -6, -1.5, 45}, {-24, 0, 0, 50}, {-27, 0, 0, 50}, {-43, 0, 0, 50}}, {250, 1000, 5000}, kSmooth, false, 0},
    {"Presence Lift", {{-60, 0, 0, 50}, {-24, 0, 0, 50}, {-30, -3, 2.5, 55}, {-43, 0, 0, 50}}, {40, 2000, 6000}, kSmooth, true, -0.65},
    {"Air Open", {{-60, 0, 0, 50}, {-24, 0, 0, 50}, {-27, 0, 0, 50}, {-42, -2, 4, 60}}, {40, 5000, 8000}, kSmooth, false, -0.32},
    {"Bright Mic Tamer", {{-60, 0, 0, 50}, {-24, 0, 0, 50}, {-36, -4, -1, 60}, {-46, -4, -1.5, 65}}, {40, 2500, 6000}, kSmooth, false, 0.02},
    {"Dark Mic Opener", {{-60, 0, 0, 50}, {-24, 0, 0, 50}, {-36, 0, 1.5, 55}, {-46, 0, 3, 55}}, {40, 2500, 6000}, kSmooth, false, -0.44},
    {"Rap Vocal Tight", {{-60, 0, 0, 50}, {-24, -5, 0, 65}, {-36, -5, 0, 70}, {-46, -4, 0, 75}}, {40, 2000, 6000}, kPunchy, true, 4},
    {"Backing Vocal Smooth", {{-60, 0, 0, 50}, {-23, -4, 0, 40}, {-35, -4, 0, 45}, {-46, -5, -1.5, 50}}, {40, 2000, 6000}, kSmooth, true, 2.55},
    {"Full Squeeze", {{-56, -8, 0, 60}, {-28, -8, 0, 60}, {-31, -8, 0, 65}, {-46, -8, 0, 70}}, {150, 1000, 5000}, kPunchy, true, 5.95},
};
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    FactoryPreset preset;
    preset.name = row.name;
    // Thirteen global values; with seven for each of the four bands a preset holds 41.
    preset.params = {
        {kTolven, 100.0},
        {kLookahead, row.isLookahead ? 1.0 : 0.0},
        {kMix, 100.0},
        {kOutputDb, row.outputDb},
        {kIn, 1.0},
        {kAutoLevel, 1.0},
        {kSplit, double(kSplitTransparent)},
        {kKnee, double(kKneeSoft)},
        {kReleaseMode, double(kReleaseAuto)},
        {kCharacter, double(row.character)},
        {kDiv1, row.dividersHz[0]},
        {kDiv2, row.dividersHz[1]},
        {kDiv3, row.dividersHz[2]},
    };
    for (int band = 0; band < kNumBands; ++band) {
        const Band& b = row.bands[band];
        // Attack is the same 10 ms in all bands, so the presets vary it through Speed, which
        // scales attack and release together. Listen is not set here because presets leave it as
        // it is.
        auto set = [&](int field, double value) { preset.params.push_back({BandParam(band, field), value}); };
        set(kBandOn, 1.0);
        set(kBandLine, b.lineDb);
        set(kBandRange, b.rangeDb);
        set(kBandGain, b.gainDb);
        set(kBandSpeed, b.speedPercent);
        set(kBandAttack, 10.0);
        set(kBandRelease, b.releaseMs);
    }
    return preset;
}

} // namespace

const FactoryPresetTable& FactoryPresets()
{
    // The language guarantees that a local static is initialised once, even if two threads make
    // the first call together.
    static const FactoryPresetTable table = FactoryPresetsFromRows(kPresetRows, MakePreset);
    return table;
}

} // namespace nuvel::tolven
