/*
 * Turns a parameter index into its full declaration, and the stored parameter values into the
 * settings the engine runs on. DeclareParams walks the indices through DescribeParam, which picks
 * a constant row and, for a band, lays that band's defaults over it. readWendalSettings goes the
 * other way: it reads the live values and maps list positions to engine codes through two small
 * tables. The tables are looked up by position, so the order of their rows has to follow the
 * enumerators in the header.
 */
#include "plugins/wendal/WendalParams.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iterator>
#include <numbers>

namespace nuvel::wendal {
namespace {

// The position of a text is the list value it stands for, so the shape and steepness texts keep
// the order of EShape and ESteep.
constexpr const char* kOffOn[] = {"off", "on"};
constexpr const char* kBandOffOn[] = {"Off", "On"};
constexpr const char* kOutIn[] = {"Out", "In"};
constexpr const char* kPhaseTexts[] = {"Minimum", "Linear"};
constexpr const char* kQualityTexts[] = {"Low", "Medium", "High"};
constexpr const char* kAnalyzerTexts[] = {"Off", "Before", "After", "Both"};
constexpr const char* kShapeTexts[] = {"Bell", "Low cut", "High cut", "Low shelf", "High shelf", "Notch"};
constexpr const char* kSteepTexts[] = {"6 dB/oct", "12 dB/oct", "24 dB/oct", "48 dB/oct"};

// Indices 0 .. 6.
constexpr ParamRow kGlobalRows[] = {
    Real("Output", -24.0, 24.0, 0.0, 0.01, "dB"),
    Switch("Auto Gain", false, kOffOn),
    List("Phase", 0, kPhaseTexts),
    List("Quality", 1, kQualityTexts),
    List("Analyzer", 1, kAnalyzerTexts, false),
    Switch("EQ In", true, kOutIn),
    Percent("Mix", 0.0, 100.0, 100.0),
};
// This checks the count; the order of the rows has to be matched to EParams by hand.
static_assert(std::size(kGlobalRows) == kFirstBandParam);

// Offsets 0 .. 6 of every band; On, Shape, Freq, Width and Steepness take their defaults from DefaultBand.
constexpr ParamRow kBandRows[] = {
    Switch("On", false, kBandOffOn),
    List("Shape", kShapeBell, kShapeTexts),
    Real("Freq", 20.0, 20000.0, 1000.0, 0.1, "Hz", true),
    Real("Gain", -12.0, 12.0, 0.0, 0.01, "dB"),
    Real("Width", 0.05, 4.0, 1.0, 0.01, "oct", true),
    List("Steepness", kSteep24, kSteepTexts),
    Switch("Listen", false, kOffOn, false),
};
static_assert(std::size(kBandRows) == kNumBandParams);

// Held apart from kGlobalRows because its index, 42, comes after the last band parameter, 41.
constexpr ParamRow kTrackRow = Switch("Track", false, kOffOn);

// Columns: on, shape, Hz, octaves, steepness. Steepness takes effect for the cuts alone, so with
// these defaults it matters in the first row.
constexpr BandDefaults kBandDefaults[kNumBands] = {
    {true, kShapeLowCut, 90.0, 1.9, kSteep24},
    {true, kShapeBell, 250.0, 1.27, kSteep24},
    {false, kShapeBell, 1200.0, 2.18, kSteep24},
    {true, kShapeBell, 3200.0, 1.53, kSteep24},
    {true, kShapeHighShelf, 10000.0, 1.9, kSteep24},
};

// Engine filter type per Shape: Bell, Low Cut, High Cut, Low Shelf, High Shelf, Notch.
constexpr int32_t kEngineType[] = {0, 6, 7, 1, 2, 4};
// One entry per shape text: readWendalSettings clamps the shape to this range before it indexes
// here.
static_assert(std::size(kEngineType) == std::size(kShapeTexts));
// Engine slope index per Steepness, in its 6, 12, 18, 24, 36, 48 ... dB/oct table.
constexpr int32_t kEngineSlope[] = {0, 1, 3, 5};
// Steepness 2, 24 dB/oct, gives 3, the place of 24 in the engine's table.
static_assert(std::size(kEngineSlope) == std::size(kSteepTexts));

} // namespace

// The band is 0-based and checked by the assert alone. The reference points into a constant table,
// so it stays valid.
const BandDefaults& DefaultBand(int band) noexcept
{
    assert(band >= 0 && band < kNumBands);
    return kBandDefaults[band];
}

ParamDecl DescribeParam(int index)
{
    assert(index >= 0 && index < kNumParams);
    ParamDecl decl{};
    if (index < kFirstBandParam || index == kTrack) {
        decl.row = index == kTrack ? kTrackRow : kGlobalRows[index];
        decl.name = decl.row.name;
        return decl;
    }
    // Index 26 gives (26 - 7) / 7 = 2, remainder 5: the Steepness of the third band.
    const int band = (index - kFirstBandParam) / kNumBandParams;
    const int offset = (index - kFirstBandParam) % kNumBandParams;
    decl = BandParamDecl(kBandRows[offset], band);
    const BandDefaults& defaults = DefaultBand(band);
    // Gain and Listen fall through to the default case and keep the values of their rows, 0 dB and
    // off.
    switch (offset) {
    case kBandOn: decl.row.defaultValue = defaults.isOn ? 1.0 : 0.0; break;
    case kBandShape: decl.row.defaultValue = defaults.shape; break;
    case kBandFreq: decl.row.defaultValue = defaults.freqHz; break;
    case kBandWidth: decl.row.defaultValue = defaults.widthOct; break;
    case kBandSteep: decl.row.defaultValue = defaults.steep; break;
    default: break;
    }
    return decl;
}

void DeclareParams(IEditorDelegate& plugin)
{
    // Each GetParam result is dereferenced unchecked, so the plugin must already hold all 43
    // parameters.
    for (int i = 0; i < kNumParams; ++i) {
        const ParamDecl decl = DescribeParam(i);
        DeclareParam(*plugin.GetParam(i), decl);
    }
}

std::vector<int32_t> ListenParams()
{
    // Gives 13, 20, 27, 34 and 41, in rising order.
    std::vector<int32_t> indices;
    for (int b = 0; b < kNumBands; ++b)
        indices.push_back(BandParam(b, kBandListen));
    return indices;
}

// One octave gives 1.41 and the default 1.9 octaves 0.71. A width of 0 would divide by zero; the
// Width row starts at 0.05.
double QOfWidth(double widthOct) noexcept { return 1.0 / (2.0 * std::sinh(std::numbers::ln2 / 2.0 * widthOct)); }

EqSettings readWendalSettings(const ParamAccess& params) noexcept
{
    auto value = [&](int index) { return params.GetValue(index); };
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    // Lists are truncated and clamped before any lookup, so no stored value can index past a table.
    auto listIndex = [&](int index, int last) {
        // 2.9 becomes 2 and anything past the end becomes the last entry; negative values and NaN
        // fail both comparisons and become 0.
        const double v = std::trunc(params.GetValue(index));
        return v >= double(last) ? last : (v > 0.0 ? int(v) : 0);
    };

    EqSettings settings;
    settings.outputDb = value(kOutputGain);
    settings.scale = 1.0;
    settings.autoGain = isOn(kAutoGain);
    settings.phase = int32_t(std::trunc(value(kPhase)));
    settings.quality = int32_t(std::trunc(value(kQuality)));
    settings.eqIn = isOn(kEqIn);
    settings.track = isOn(kTrack);
    settings.mix = value(kMix) / 100.0;
    for (int b = 0; b < kNumBands; ++b) {
        auto at = [b](EBandParam p) { return BandParam(b, p); };
        EqBandSettings& band = settings.bands[b];
        const int shape = listIndex(at(kBandShape), kShapeNotch);
        band.on = isOn(at(kBandOn));
        band.type = kEngineType[shape];
        band.freq = value(at(kBandFreq));
        band.gain = value(at(kBandGain));
        band.q = QOfWidth(value(at(kBandWidth)));
        // A cut takes its slope from Steepness; the other shapes get index 1 whatever Steepness
        // holds.
        band.slope = (shape == kShapeLowCut || shape == kShapeHighCut)
                         ? kEngineSlope[listIndex(at(kBandSteep), kSteep48)]
                         : 1;
        band.solo = isOn(at(kBandListen));
    }
    return settings;
}

} // namespace nuvel::wendal
