/*
 * Expands short rows of changes into complete lists of parameter values, one list per factory
 * preset. MakePreset starts each band from DefaultBand and lays the row's changes over it, so a
 * row names just what differs and a load leaves no band value behind from the preset before. The
 * finished table is built once from the constant rows and handed out by reference through
 * FactoryPresets.
 */
#include "plugins/wendal/WendalPresets.h"

#include <iterator>

#include "plugins/wendal/WendalParams.h"

namespace nuvel::wendal {
namespace {

// A band a preset changes: its number (1 .. 5) and its values; "off only" keeps the band's fresh settings but
// switches it off.
struct BandRow {
    // 0 marks an unused slot: it matches no band in MakePreset, whose numbers start at 1.
    int number = 0;
    bool isOn = true;
    int shape = kShapeBell;
    double freqHz = 0.0;
    double gainDb = 0.0;
    double widthOct = 0.0;
    int steep = kSteep24;
    bool isOffOnly = false;
};

// Steepness is written in dB/oct and stored as a list position, so 24 becomes 2. Any number other
// than 6, 12 or 24 ends up as 48 dB/oct.
constexpr BandRow On(int number, int shape, double freqHz, double gainDb, double widthOct, int steepDbPerOct)
{
    const int steep = steepDbPerOct == 6 ? kSteep6 : steepDbPerOct == 12 ? kSteep12 : steepDbPerOct == 24 ? kSteep24 : kSteep48;
    return {number, true, shape, freqHz, gainDb, widthOct, steep, false};
}
// The zeros never reach a preset, since MakePreset takes nothing but the off state from such a
// row.
constexpr BandRow Off(int number) { return {number, false, 0, 0.0, 0.0, 0.0, 0, true}; }

// Holds up to four changed bands; slots left out keep number 0.
struct PresetRow {
    const char* name;
    double outputDb;
    BandRow bands[4];
};

constexpr int kBell = kShapeBell;
constexpr int kLowCut = kShapeLowCut;
constexpr int kHighCut = kShapeHighCut;
constexpr int kLowShelf = kShapeLowShelf;
constexpr int kHighShelf = kShapeHighShelf;
constexpr int kNotch = kShapeNotch;

// A band without an entry keeps its defaults, and those switch band 1 on as a 90 Hz low cut. That
// is why many rows begin with Off(1), while "De-mud Plus Air" keeps the cut.
constexpr PresetRow kPresetRows[] = {
    {"Default", 0, {}},
    {"Male Starting Point", -0.26,
     {On(2, kBell, 250, -2, 1.27, 24), On(4, kBell, 3000, 2, 1.53, 24), On(5, kHighShelf, 10000, 2.5, 1.9, 24)}},
    {"Female Starting Point", 0.37,
     {On(1, kLowCut, 120, 0, 1.9, 12), On(2, kBell, 350, -1.5, 1.27, 24), On(4, kBell, 5000, -1, 1.5, 24),
      On(5, kHighShelf, 12000, 3, 1.9, 24)}},
    {"Low Cut 80", 0, {On(1, kLowCut, 80, 0, 1.9, 24)}},
    {"Low Cut 100", 0, {On(1, kLowCut, 100, 0, 1.9, 24)}},
    {"Low Cut 120", 0, {On(1, kLowCut, 120, 0, 1.9, 12)}},
    {"Mud Scoop 300", 0.45, {Off(1), On(2, kBell, 300, -4.5, 1, 24)}},
    {"Box Cut 500", 1.25, {Off(1), On(2, kBell, 500, -4.5, 1, 24)}},
    {"Nasal Notch 1k", 0.83, {Off(1), On(3, kNotch, 1000, 0, 0.3, 24)}},
    {"Harsh Dip 3k", 0.34, {Off(1), On(4, kBell, 3000, -3, 1, 24)}},
    {"Presence Bell 4k", -0.4, {Off(1), On(4, kBell, 4000, 3, 1.5, 24)}},
    {"Air Shelf 10k", 0, {Off(1), On(5, kHighShelf, 10000, 4, 1.9, 24)}},
    {"Low And Air", 0, {On(2, kLowShelf, 150, 3, 1.9, 24), On(5, kHighShelf, 10000, 3.5, 1.9, 24)}},
    {"De-mud Plus Air", 0.41, {On(2, kBell, 300, -3, 1.27, 24), On(5, kHighShelf, 10000, 3.5, 1.9, 24)}},
    {"Mid Forward", -1.74, {Off(1), On(3, kBell, 1500, 3, 1.5, 24)}},
    {"Chest Add 150", -0.17, {Off(1), On(2, kBell, 150, 3.5, 1.5, 24)}},
    {"Backing Vocal Carve", 0.47,
     {On(1, kLowCut, 180, 0, 1.9, 12), On(4, kBell, 3000, -3, 1.3, 24), On(5, kHighShelf, 10000, 1.5, 1.9, 24)}},
    {"Thin Ad-lib", 0.44,
     {On(1, kLowCut, 200, 0, 1.9, 12), On(2, kBell, 500, -1.5, 1.27, 24), On(4, kBell, 3500, 1, 1.5, 24)}},
    {"Telephone Band", 0.18, {On(1, kLowCut, 300, 0, 1.9, 24), On(5, kHighCut, 3000, 0, 1.9, 24)}},
    {"Lo-fi Top Cut", 0.06, {Off(1), On(5, kHighCut, 4000, 0, 1.9, 24)}},
};
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

// "Low Cut 80" moves band 1 to 80 Hz and writes the other four bands with their defaults, 33
// values in all: three globals and six for each band.
FactoryPreset MakePreset(const PresetRow& row)
{
    FactoryPreset preset;
    preset.name = row.name;
    // EQ In and Mix are set too, since a preset loaded with the EQ out or the mix at 0 would not
    // be heard.
    preset.params = {{kOutputGain, row.outputDb}, {kEqIn, 1.0}, {kMix, 100.0}};
    for (int b = 0; b < kNumBands; ++b) {
        const BandDefaults& fresh = DefaultBand(b);
        // BandDefaults carries no gain, so a fresh band starts at 0 dB.
        BandRow band{b + 1, fresh.isOn, fresh.shape, fresh.freqHz, 0.0, fresh.widthOct, fresh.steep, false};
        for (const BandRow& changed : row.bands) {
            if (changed.number != b + 1)
                continue;
            // Shape, frequency and width stay at the defaults, so a user who switches band 1 back
            // on finds the 90 Hz low cut.
            if (changed.isOffOnly)
                band.isOn = false;
            else
                band = changed;
        }
        preset.params.insert(preset.params.end(), {
                                                      {BandParam(b, kBandOn), band.isOn ? 1.0 : 0.0},
                                                      {BandParam(b, kBandShape), double(band.shape)},
                                                      {BandParam(b, kBandFreq), band.freqHz},
                                                      {BandParam(b, kBandGain), band.gainDb},
                                                      {BandParam(b, kBandWidth), band.widthOct},
                                                      {BandParam(b, kBandSteep), double(band.steep)},
                                                  });
    }
    return preset;
}

// Filled during static initialisation. The order between source files is not fixed, so no static
// initialiser elsewhere may rely on FactoryPresets.
const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::wendal
