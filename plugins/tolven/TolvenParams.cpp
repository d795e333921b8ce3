/*
 * Declares the compressor's parameters from three row tables and converts their values into
 * DynamicsSettings. The globals come first, then one set of band rows repeated for each of the
 * four bands, then the rows appended after them; the static_asserts tie the table sizes to the
 * index layout. readTolvenSettings spaces the dividers, scales the ranges by the Tolven amount and
 * decides whether the engine has anything to do. effectiveDividers runs those settings through the
 * engine's own derivation to report where the bands really divide.
 */
#include "plugins/tolven/TolvenParams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "frame/ParamTable.h"
#include "kit/IEditorDelegate.h"

namespace nuvel::tolven {
namespace {

constexpr const char* kOffOnCapital[] = {"Off", "On"};
constexpr const char* kOffOn[] = {"off", "on"};
constexpr const char* kKneeTexts[] = {"Soft", "Hard"};
constexpr const char* kReleaseModeTexts[] = {"Auto", "Manual"};
constexpr const char* kCharacterTexts[] = {"Smooth", "Punchy"};
constexpr const char* kCrossoverTexts[] = {"Steep", "Gentle"};
constexpr const char* kSplitTexts[] = {"Classic", "Transparent"};

// Row i declares parameter i, so the order must follow EParams from kTolven to kDiv3.
constexpr ParamRow kGlobalRows[] = {
    Percent("Tolven", 0.0, 100.0, 100.0),
    Switch("Look Ahead", false, kOffOnCapital),
    Percent("Mix", 0.0, 100.0, 100.0),
    Real("Output", -12.0, 12.0, 0.0, 0.01, "dB"),
    Switch("In", true, kOffOn),
    List("Knee", kKneeSoft, kKneeTexts),
    List("Release Mode", kReleaseAuto, kReleaseModeTexts),
    List("Character", kCharacterSmooth, kCharacterTexts),
    Real("Low Divider", 40.0, 1000.0, 150.0, 0.1, "Hz", true),
    Real("Mid Divider", 200.0, 6000.0, 1000.0, 0.1, "Hz", true),
    Real("High Divider", 1500.0, 16000.0, 5000.0, 0.1, "Hz", true),
};
static_assert(std::size(kGlobalRows) == kFirstBandParam);

// The template for one band, in EBandField order. The names are bare because DeclareParams puts
// the band's prefix in front.
constexpr ParamRow kBandRows[] = {
    Switch("On", true, kOffOn),
    Real("Line", -60.0, 0.0, -24.0, 0.1, "dB"),
    Real("Range", -24.0, 24.0, 0.0, 0.1, "dB"),
    Real("Attack", 0.5, 300.0, 10.0, 0.01, "ms", true),
    Real("Release", 5.0, 3000.0, 150.0, 0.1, "ms", true),
    Real("Gain", -12.0, 12.0, 0.0, 0.01, "dB"),
    Percent("Speed", 0.0, 100.0, 50.0),
    Switch("Listen", false, kOffOn, false),
};
static_assert(std::size(kBandRows) == kNumBandParams);

// Crossover Q has no unit; Ratio's unit is ":1".
constexpr ParamRow kTailRows[] = {
    Switch("Track", false, kOffOn),
    List("Crossover", kCrossoverSteep, kCrossoverTexts),
    Real("Crossover Q", 0.5, 1.0, 0.7071, 0.0001, ""),
    Real("Ratio", 0.0, 10.0, 0.0, 0.01, ":1"),
    Switch("Auto Level", false, kOffOn),
    List("Split", kSplitClassic, kSplitTexts),
};
// Track is index 43 and six rows follow from there, which makes 49.
static_assert(kTrack + int(std::size(kTailRows)) == kNumParams);

// Each divider at least this many times the one below, so no band closes up.
constexpr double kDividerSpacing = 1.5;
// Outer edges of the lowest and highest bell. The dividers stay between 40 and 16000 Hz even after
// spacing, so the edges always rise.
constexpr double kLowestHz = 20.0;
constexpr double kHighestHz = 20000.0;

} // namespace

void DeclareParams(IEditorDelegate& plugin)
{
    for (int i = 0; i < kFirstBandParam; ++i)
        DeclareParam(*plugin.GetParam(i), kGlobalRows[i]);
    for (int band = 0; band < kNumBands; ++band) {
        char group[16];
        std::snprintf(group, sizeof(group), "Band %d", band + 1);
        for (int field = 0; field < kNumBandParams; ++field) {
            char name[32];
            // Shown band numbers start at 1 while the index starts at 0: band 1, field kBandRange
            // is index 11 + 8 + 2 = 21 and is named "B2 Range" in group "Band 2".
            std::snprintf(name, sizeof(name), "B%d %s", band + 1, kBandRows[field].name);
            DeclareParam(*plugin.GetParam(BandParam(band, field)), kBandRows[field], name, group);
        }
    }
    // The tail table starts at kTrack, so Ratio, index 46, is its row 3.
    for (int i = kTrack; i < kNumParams; ++i)
        DeclareParam(*plugin.GetParam(i), kTailRows[i - kTrack]);
}

DynamicsSettings readTolvenSettings(const ParamAccess& params) noexcept
{
    auto value = [&](int index) { return params.GetValue(index); };
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    // List values are rounded to the nearest entry, so a host value of 0.9999 still selects entry
    // 1.
    auto choice = [&](int index) { return std::lround(params.GetValue(index)); };

    DynamicsSettings s;
    s.mode = kDynamicsCrossover;
    s.bandCount = kNumBands;
    s.gentleCrossover = choice(kCrossover) == kCrossoverGentle ? 1 : 0;
    s.crossoverQ = value(kCrossoverQ);
    const double c1 = value(kDiv1);
    // Spacing works upwards: the low divider stays where it is and pushes the others. With Low at
    // 1000 Hz, Mid at 200 and High at 1500, the mid one becomes 1500 and the high one 2250. c3 has
    // to be worked out from the spaced c2, not from the raw parameter.
    const double c2 = std::max(kDividerSpacing * c1, value(kDiv2));
    const double c3 = std::max(kDividerSpacing * c2, value(kDiv3));
    s.crossoverHz[0] = c1;
    s.crossoverHz[1] = c2;
    s.crossoverHz[2] = c3;
    if (choice(kSplit) == kSplitTransparent) {
        s.mode = kDynamicsBell;
        // Neighbouring bells share an edge, so four bands need five edges: the three dividers and
        // the two fixed outer limits.
        const double edges[kNumBands + 1] = {kLowestHz, c1, c2, c3, kHighestHz};
        for (int band = 0; band < kNumBands; ++band) {
            s.bands[size_t(band)].lowHz = edges[band];
            s.bands[size_t(band)].highHz = edges[band + 1];
        }
    }
    const double amount = std::max(std::min(value(kTolven) / 100.0, 1.0), 0.0);
    const bool isPunchy = choice(kCharacter) == kCharacterPunchy;
    // A Ratio below 1 leaves the choice to Character: 6 for Punchy, 3 for Smooth. It applies to
    // compression only; a lift has its own fixed ratio of 3.
    const double ratio = value(kRatio) >= 1.0 ? value(kRatio) : isPunchy ? 6.0 : 3.0;
    const double kneeDb = choice(kKnee) == kKneeHard ? 0.0 : 12.0;
    bool canMove = false;
    for (int band = 0; band < kNumBands; ++band) {
        auto field = [&](int f) { return BandParam(band, f); };
        DynamicsBandSettings& b = s.bands[size_t(band)];
        b.on = isOn(field(kBandOn));
        // The amount scales the range and not the line or the gain: a range of -6 dB at 50 %
        // becomes -3 dB.
        const double rangeDb = amount * value(field(kBandRange));
        // The sign of the range picks the curve. A range of zero sets none, and curveA keeps its
        // initial value.
        if (rangeDb < 0.0)
            b.curveA = {kCurveCompress, value(field(kBandLine)), ratio, rangeDb};
        else if (rangeDb > 0.0)
            b.curveA = {kCurveExpand, value(field(kBandLine)), 3.0, rangeDb}; // a lift above the line
        b.kneeDb = kneeDb;
        // One Speed factor scales attack and release together, so their proportion stays as set.
        const double speed = dynamicsSpeedFactor(value(field(kBandSpeed)));
        b.attackMs = speed * value(field(kBandAttack));
        b.releaseMs = speed * value(field(kBandRelease));
        b.makeupDb = value(field(kBandGain));
        // Listen counts only on a band that is switched on.
        b.listen = b.on && isOn(field(kBandListen));
        // A band that is on gives the engine work through a range, a make-up gain or Listen; one
        // such band is enough.
        canMove = canMove || (b.on && (rangeDb != 0.0 || b.makeupDb != 0.0 || b.listen));
    }
    s.autoRelease = choice(kReleaseMode) == kReleaseAuto;
    s.fastDetector = isPunchy;
    s.mix = value(kMix) / 100.0;
    s.outputGainDb = value(kOutputDb);
    s.lookAheadMs = isOn(kLookahead) ? 5.0 : 0.0;
    s.track = isOn(kTrack);
    s.autoLevel = isOn(kAutoLevel);
    // With Tolven at 0 the engine is disabled even if a band has gain or Listen set.
    s.enabled = isOn(kIn) && amount > 0.0 && canMove;
    return s;
}

std::array<double, kNumDividers> effectiveDividers(const DynamicsSettings& settings, double sampleRate) noexcept
{
    const DynamicsTargets targets = deriveDynamicsTargets(settings, sampleRate);
    const bool isBell = settings.mode == kDynamicsBell;
    std::array<double, kNumDividers> dividers{};
    // In the bell topology, the upper edge of band k is divider k; the top band's upper edge is
    // not a divider and is left out.
    for (int k = 0; k < kNumDividers; ++k)
        dividers[size_t(k)] = isBell ? targets.highHz[size_t(k)] : targets.crossoverHz[size_t(k)];
    return dividers;
}

} // namespace nuvel::tolven
