// TOLVEN's parameters as the engine takes them: the table, the dividers with their spacing, the two splits, the
// amount, the ratio and the curves, the enabled rule and listen; and the factory presets with the kept Listen
// switches.
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/tolven/NuvelTolven.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::tolven::test {
namespace {

using nuvel::test::SetParam;

// A plain instance: every band at Range 0 and Gain 0, Split Classic, Auto Level off.
std::unique_ptr<NuvelTolven> MakeBlank()
{
    // A fresh instance holds the "Default" preset, in which all four bands move. Clearing Range
    // and Gain band by band leaves nothing acting, so whatever a test then sets on one band is the
    // only cause of what it reads back.
    auto plugin = std::make_unique<NuvelTolven>();
    for (int band = 0; band < kNumBands; ++band) {
        SetParam(*plugin, BandParam(band, kBandRange), 0);
        SetParam(*plugin, BandParam(band, kBandGain), 0);
    }
    // "Default" stands at Split Transparent with Auto Level on, so both must be set here. A test
    // that wants the other split has to choose it after this call.
    SetParam(*plugin, kSplit, kSplitClassic);
    SetParam(*plugin, kAutoLevel, 0);
    return plugin;
}

// Goes straight from the parameters to the engine's settings. No PrepareProcessing and no audio
// are needed, so a test may change parameters and read again as often as it likes. The result is
// returned by value: one read earlier does not follow later changes.
DynamicsSettings Read(NuvelTolven& plugin) { return readTolvenSettings(plugin.Params()); }

// Pins index, name, range, unit, shown text, type, step and curve for each parameter. The third
// number need not be what a new instance holds: Look Ahead and Split have 0 here, while the
// "Default" preset puts a fresh instance at Look Ahead on and Split Transparent.
TEST(TolvenSettings, EveryParameterAsTheHostSeesIt)
{
    using T = IParam;
    using F = nuvel::test::ParamFacts;
    auto plugin = std::make_unique<NuvelTolven>();
    std::vector<F> rows = {
        {kTolven, "Tolven", 0, 100, 100, "%", true, 40, "40", T::kTypeDouble, 1, F::kLinear},
        {kLookahead, "Look Ahead", 0, 1, 0, "", true, 1, "On", T::kTypeBool, 1, F::kLinear},
        {kMix, "Mix", 0, 100, 100, "%", true, 100, "100", T::kTypeDouble, 1, F::kLinear},
        {kOutputDb, "Output", -12, 12, 0, "dB", true, -0.5, "-0.50", T::kTypeDouble, 0.01, F::kLinear},
        {kIn, "In", 0, 1, 1, "", true, 0, "off", T::kTypeBool, 1, F::kLinear},
        {kKnee, "Knee", 0, 1, 0, "", true, 1, "Hard", T::kTypeEnum, 1, F::kLinear},
        {kReleaseMode, "Release Mode", 0, 1, 0, "", true, 0, "Auto", T::kTypeEnum, 1, F::kLinear},
        {kCharacter, "Character", 0, 1, 0, "", true, 1, "Punchy", T::kTypeEnum, 1, F::kLinear},
        {kDiv1, "Low Divider", 40, 1000, 150, "Hz", true, 150, "150.0", T::kTypeDouble, 0.1, F::kExponential},
        {kDiv2, "Mid Divider", 200, 6000, 1000, "Hz", true, 1000, "1000.0", T::kTypeDouble, 0.1, F::kExponential},
        {kDiv3, "High Divider", 1500, 16000, 5000, "Hz", true, 5000, "5000.0", T::kTypeDouble, 0.1, F::kExponential},
        {kTrack, "Track", 0, 1, 0, "", true, 1, "on", T::kTypeBool, 1, F::kLinear},
        {kCrossover, "Crossover", 0, 1, 0, "", true, 1, "Gentle", T::kTypeEnum, 1, F::kLinear},
        {kCrossoverQ, "Crossover Q", 0.5, 1, 0.7071, "", true, 0.7071, "0.7071", T::kTypeDouble, 0.0001, F::kLinear},
        {kRatio, "Ratio", 0, 10, 0, ":1", true, 2.5, "2.50", T::kTypeDouble, 0.01, F::kLinear},
        {kAutoLevel, "Auto Level", 0, 1, 0, "", true, 1, "on", T::kTypeBool, 1, F::kLinear},
        {kSplit, "Split", 0, 1, 0, "", true, 1, "Transparent", T::kTypeEnum, 1, F::kLinear},
    };
    // Holds the text of the generated band names. Adding to the end of a deque leaves its existing
    // elements in place, which a vector does not promise, so references to earlier names stay
    // valid. Keep it alive as long as the rows are in use.
    std::deque<std::string> names;
    // The eight band facts are written once and repeated for every band. The indices inside are
    // offsets within a band, the same ones BandParam takes, so a changed range or default here
    // applies to all four bands at once.
    nuvel::test::AppendGroupFacts(rows, names, 'B', kNumBands, kFirstBandParam, {
        {kBandOn, "On", 0, 1, 1, "", true, 0, "off", T::kTypeBool, 1, F::kLinear},
        {kBandLine, "Line", -60, 0, -24, "dB", true, -30, "-30.0", T::kTypeDouble, 0.1, F::kLinear},
        {kBandRange, "Range", -24, 24, 0, "dB", true, -6, "-6.0", T::kTypeDouble, 0.1, F::kLinear},
        {kBandAttack, "Attack", 0.5, 300, 10, "ms", true, 10, "10.00", T::kTypeDouble, 0.01, F::kExponential},
        {kBandRelease, "Release", 5, 3000, 150, "ms", true, 150, "150.0", T::kTypeDouble, 0.1, F::kExponential},
        {kBandGain, "Gain", -12, 12, 0, "dB", true, 1.5, "1.50", T::kTypeDouble, 0.01, F::kLinear},
        {kBandSpeed, "Speed", 0, 100, 50, "%", true, 50, "50", T::kTypeDouble, 1, F::kLinear},
        {kBandListen, "Listen", 0, 1, 0, "", false, 1, "on", T::kTypeBool, 1, F::kLinear},
    });
    nuvel::test::ExpectParamFacts(*plugin, rows);
    // On an exponential range the middle of the dial is the geometric mean of the ends: sqrt(200 x
    // 6000) is about 1095 Hz, where a linear range would give 3100 Hz.
    EXPECT_NEAR(plugin->GetParam(kDiv2)->FromNormalized(0.5), std::sqrt(200.0 * 6000.0), 1e-6);
    // Choice texts beside those above, the value rounded to the nearer item.
    nuvel::test::ExpectShownValues(*plugin, {{kKnee, 0, "Soft"}, {kReleaseMode, 0.6, "Manual"}, {kCharacter, 0, "Smooth"},
                                             {kCrossover, 0.4, "Steep"}, {kSplit, 0, "Classic"}, {kLookahead, 0, "Off"}});
}

TEST(TolvenSettings, DividersKeepApartAndSplitTheBands)
{
    // Each row gives the three dials, then the dividers in use. Every divider is raised to at
    // least 1.5 times the one below it, working upwards from the Low one, which stays put. For 900
    // / 1000 / 1500, Mid becomes 900 x 1.5 = 1350, and High is measured from that raised value:
    // 1350 x 1.5 = 2025. The second row is wide enough already and passes unchanged.
    const struct {
        double low, mid, high;
        double c1, c2, c3;
    } rows[] = {{900, 1000, 1500, 900, 1350, 2025}, {150, 1000, 5000, 150, 1000, 5000}, {1000, 200, 1500, 1000, 1500, 2250}};
    for (const auto& row : rows) {
        auto plugin = MakeBlank();
        SetParam(*plugin, kDiv1, row.low);
        SetParam(*plugin, kDiv2, row.mid);
        SetParam(*plugin, kDiv3, row.high);
        SCOPED_TRACE(testing::Message() << row.low << " / " << row.mid << " / " << row.high);
        for (int split : {kSplitClassic, kSplitTransparent}) {
            // The spacing must come out the same in both splits; only the engine's mode and the
            // band edges differ.
            SetParam(*plugin, kSplit, split);
            const DynamicsSettings s = Read(*plugin);
            EXPECT_EQ(s.bandCount, 4);
            EXPECT_EQ(s.mode, split == kSplitClassic ? kDynamicsCrossover : kDynamicsBell);
            const double c[3] = {row.c1, row.c2, row.c3};
            // The host's normalised value round trip moves a value by a few ulps at most.
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(s.crossoverHz[k], c[k], 1e-6 * c[k]) << k;
            // At 48 kHz the rate's limit is 0.45 x 48000 = 21600 Hz, above all the dividers in the
            // rows, so the engine's effective dividers must equal the spaced ones.
            const std::array<double, 3> effective = effectiveDividers(s, 48000);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(effective[size_t(k)], c[k], 1e-6 * c[k]) << "split " << split << ", divider " << k;
            if (split == kSplitTransparent) {
                // In the transparent split each band carries its own edges. Neighbours share a
                // divider, and the outer ends are fixed at 20 Hz and 20 kHz, so in the first row
                // band 1 runs from 900 to 1350 Hz.
                const double edges[5] = {20, row.c1, row.c2, row.c3, 20000};
                for (int band = 0; band < 4; ++band) {
                    EXPECT_NEAR(s.bands[band].lowHz, edges[band], 1e-6 * edges[band]);
                    EXPECT_NEAR(s.bands[band].highHz, edges[band + 1], 1e-6 * edges[band + 1]);
                }
            } else {
                // In the classic split the band itself spans the full range. Narrowing it here as
                // well would cut it twice.
                EXPECT_EQ(s.bands[0].lowHz, 20.0);
                EXPECT_EQ(s.bands[0].highHz, 20000.0) << "the crossovers cut the bands";
            }
        }
    }
    // At 32 kHz the engine keeps every divider under 0.45 of the rate: 14.4 kHz in both splits.
    auto plugin = MakeBlank();
    // The top of the High Divider's range, chosen because it lies above 0.45 x 32000 = 14400 Hz.
    SetParam(*plugin, kDiv3, 16000);
    for (int split : {kSplitClassic, kSplitTransparent}) {
        SetParam(*plugin, kSplit, split);
        EXPECT_NEAR(effectiveDividers(Read(*plugin), 32000)[2], 14400, 1e-6) << split;
    }
}

TEST(TolvenSettings, AmountRatioAndCurves)
{
    // Tolven scales the range: 50 % of -8 dB is -4 dB. A Ratio below 1 leaves the choice to
    // Character, 3 for Smooth and 6 for Punchy, hence 6 at both 0 and 0.5; from 1 up the dial is
    // taken as it is. A positive range expands, and its ratio stays 3 even with the dial at 10.
    // When the scaled range is 0 the curve is off and holds -12 dB and 4, whatever the dials say.
    const struct {
        double tolven, rangeDb, ratio;
        int character;
        int mode;
        double curveRangeDb, curveRatio;
    } rows[] = {
        {50, -8, 0, kCharacterSmooth, kCurveCompress, -4, 3},
        {100, -8, 0, kCharacterPunchy, kCurveCompress, -8, 6},
        {100, -8, 0.5, kCharacterPunchy, kCurveCompress, -8, 6},
        {100, -8, 1, kCharacterPunchy, kCurveCompress, -8, 1},
        {100, -8, 2.5, kCharacterPunchy, kCurveCompress, -8, 2.5},
        {100, 4, 10, kCharacterSmooth, kCurveExpand, 4, 3},
        {100, 0, 10, kCharacterSmooth, kCurveOff, -12, 4},
        {0, -8, 0, kCharacterSmooth, kCurveOff, -12, 4},
    };
    for (const auto& row : rows) {
        auto plugin = MakeBlank();
        SetParam(*plugin, kTolven, row.tolven);
        SetParam(*plugin, kRatio, row.ratio);
        SetParam(*plugin, kCharacter, row.character);
        SetParam(*plugin, BandParam(1, kBandRange), row.rangeDb);
        SetParam(*plugin, BandParam(1, kBandLine), -33);
        const DynamicsSettings s = Read(*plugin);
        const DynamicsCurve& c = s.bands[1].curveA;
        SCOPED_TRACE(testing::Message() << "Tolven " << row.tolven << ", range " << row.rangeDb << ", ratio "
                                        << row.ratio << ", character " << row.character);
        EXPECT_EQ(c.mode, row.mode);
        EXPECT_NEAR(c.rangeDb, row.curveRangeDb, 1e-9);
        EXPECT_NEAR(c.ratio, row.curveRatio, 1e-9);
        // The line is compared only for a curve that acts.
        if (row.mode != kCurveOff) {
            EXPECT_NEAR(c.lineDb, -33, 1e-9);
        }
        // A band's dials drive its first curve alone; the second stays off in every row.
        EXPECT_EQ(s.bands[1].curveB.mode, kCurveOff);
        // Character does two jobs: besides the automatic ratio, Punchy also switches on the fast
        // detector.
        EXPECT_EQ(s.fastDetector, row.character == kCharacterPunchy);
    }

    auto plugin = MakeBlank();
    SetParam(*plugin, kKnee, kKneeHard);
    SetParam(*plugin, kReleaseMode, kReleaseManual);
    // Speed at 100 divides both times by four: the 0.5 ms attack becomes 0.125 ms and the 3000 ms
    // release 750 ms. The engine can therefore be handed an attack shorter than the dial's own
    // minimum.
    SetParam(*plugin, BandParam(3, kBandSpeed), 100);
    SetParam(*plugin, BandParam(3, kBandAttack), 0.5);
    SetParam(*plugin, BandParam(3, kBandRelease), 3000);
    SetParam(*plugin, BandParam(3, kBandGain), -2.5);
    SetParam(*plugin, kCrossover, kCrossoverGentle);
    SetParam(*plugin, kCrossoverQ, 0.55);
    // Look Ahead is a switch, and on means a fixed 5 ms. That is the 240 samples the plug-in
    // reports as latency at 48 kHz.
    SetParam(*plugin, kLookahead, 1);
    DynamicsSettings s = Read(*plugin);
    EXPECT_EQ(s.bands[3].kneeDb, 0.0);
    EXPECT_FALSE(s.autoRelease);
    EXPECT_NEAR(s.bands[3].attackMs, 0.125, 1e-9);
    EXPECT_NEAR(s.bands[3].releaseMs, 750, 1e-6);
    EXPECT_NEAR(s.bands[3].makeupDb, -2.5, 1e-9);
    EXPECT_EQ(s.gentleCrossover, 1);
    EXPECT_NEAR(s.crossoverQ, 0.55, 1e-9);
    EXPECT_EQ(s.lookAheadMs, 5.0);
    EXPECT_EQ(s.floorDb, -110.0);
    EXPECT_FALSE(s.autoLevelFloor);
    // The same instance is turned to the other choice of each switch and read again. Soft is a 12
    // dB wide knee where Hard is 0 dB.
    SetParam(*plugin, kKnee, kKneeSoft);
    SetParam(*plugin, kReleaseMode, kReleaseAuto);
    s = Read(*plugin);
    EXPECT_EQ(s.bands[3].kneeDb, 12.0);
    EXPECT_TRUE(s.autoRelease);
}

TEST(TolvenSettings, EnabledNeedsInTheAmountAndABandThatActs)
{
    // Three things are needed together: In on, Tolven above 0, and a band that is on and has a
    // Range, a Gain or Listen. Tolven at 0 disables even a band with 3 dB of Gain, and a band that
    // is off counts for nothing, its Listen included.
    const struct {
        bool isIn;
        double tolven;
        bool isBandOn;
        double rangeDb, gainDb;
        bool isListen, isEnabled;
    } rows[] = {
        {true, 100, true, 0, 0, false, false},  {true, 100, true, -6, 0, false, true},
        {true, 100, true, 0, 3, false, true},   {true, 100, true, 0, 0, true, true},
        {true, 0, true, -6, 3, false, false},   {true, 100, false, -6, 3, true, false},
        {false, 100, true, -6, 0, false, false},
    };
    for (const auto& row : rows) {
        // The other three bands are idle in a blank instance, so band 2 alone decides the result.
        auto plugin = MakeBlank();
        SetParam(*plugin, kIn, row.isIn ? 1 : 0);
        SetParam(*plugin, kTolven, row.tolven);
        SetParam(*plugin, BandParam(2, kBandOn), row.isBandOn ? 1 : 0);
        SetParam(*plugin, BandParam(2, kBandRange), row.rangeDb);
        SetParam(*plugin, BandParam(2, kBandGain), row.gainDb);
        SetParam(*plugin, BandParam(2, kBandListen), row.isListen ? 1 : 0);
        const DynamicsSettings s = Read(*plugin);
        EXPECT_EQ(s.enabled, row.isEnabled) << "in " << row.isIn << " tolven " << row.tolven << " on " << row.isBandOn
                                            << " range " << row.rangeDb << " gain " << row.gainDb << " listen "
                                            << row.isListen;
        // Listen reaches the engine only through a band that is on.
        EXPECT_EQ(s.bands[2].listen, row.isBandOn && row.isListen);
    }
}

TEST(TolvenSettings, FactoryPresetsFollowTheirRuleAndKeepListen)
{
    auto plugin = std::make_unique<NuvelTolven>();
    // Asserted rather than expected, because the loops below index presets up to 15.
    ASSERT_EQ(plugin->NPresets(), 16);
    const char* names[] = {"Default", "Pop Vocal Polish", "Low-Mid Control", "Body Evener", "Harshness Tamer",
                           "Sibilance Duck", "Nasal Tamer", "Low End Tighten", "Proximity Fix", "Presence Lift",
                           "Air Open", "Bright Mic Tamer", "Dark Mic Opener", "Rap Vocal Tight",
                           "Backing Vocal Smooth", "Full Squeeze"};
    for (int k = 0; k < 16; ++k)
        EXPECT_STREQ(plugin->GetPresetName(k), names[k]);

    // A fresh instance is "Default": Split Transparent, Look Ahead on, all four bands moving.
    const struct {
        int index;
        double value;
    } fresh[] = {{kSplit, kSplitTransparent}, {kLookahead, 1}, {kOutputDb, 2}, {kAutoLevel, 1},
                 {BandParam(0, kBandLine), -52}, {BandParam(0, kBandSpeed), 45}, {BandParam(3, kBandLine), -42},
                 {BandParam(3, kBandRange), -3}, {BandParam(3, kBandSpeed), 60}, {kDiv1, 150}, {kDiv3, 5000}};
    // These are the preset's values, not the parameters' own defaults: Band 1's Line is -52 here
    // against a default of -24.
    for (const auto& e : fresh)
        EXPECT_NEAR(plugin->GetParam(e.index)->Value(), e.value, 1e-9) << plugin->GetParam(e.index)->GetName();
    EXPECT_TRUE(Read(*plugin).enabled);

    // Crossover, its Q, Ratio and Split are moved away from what the preset holds, so that finding
    // the stored values afterwards proves the restore wrote them. Track and the Listen switches
    // are set for the opposite reason: they must survive it.
    SetParam(*plugin, kCrossover, kCrossoverGentle);
    SetParam(*plugin, kCrossoverQ, 0.9);
    SetParam(*plugin, kRatio, 8);
    SetParam(*plugin, kSplit, kSplitClassic);
    SetParam(*plugin, kTrack, 1);
    for (int listen : kListenParams)
        SetParam(*plugin, listen, 1);
    // Presets count from 0, so 5 is the sixth name in the list above.
    ASSERT_TRUE(plugin->RestorePreset(5)); // "Sibilance Duck"
    EXPECT_EQ(plugin->GetParam(kSplit)->Value(), double(kSplitTransparent));
    EXPECT_EQ(plugin->GetParam(kCrossover)->Value(), double(kCrossoverSteep));
    EXPECT_NEAR(plugin->GetParam(kCrossoverQ)->Value(), 0.7071, 1e-9);
    EXPECT_EQ(plugin->GetParam(kRatio)->Value(), 0.0);
    EXPECT_EQ(plugin->GetParam(kCharacter)->Value(), double(kCharacterPunchy));
    // The fourth band has a quick release of its own in this preset, while the third stays at the
    // 150 ms default.
    EXPECT_NEAR(plugin->GetParam(BandParam(3, kBandRelease))->Value(), 25, 1e-9);
    EXPECT_NEAR(plugin->GetParam(BandParam(2, kBandRelease))->Value(), 150, 1e-9);
    // Track is left as the user set it, like the Listen switches below.
    EXPECT_EQ(plugin->GetParam(kTrack)->Value(), 1.0);
    for (int listen : kListenParams)
        EXPECT_EQ(plugin->GetParam(listen)->Value(), 1.0) << plugin->GetParam(listen)->GetName();

    // The rules all presets share. They are restored one after another on the same instance, so
    // each has to write these values over whatever the one before left.
    for (int k = 0; k < 16; ++k) {
        ASSERT_TRUE(plugin->RestorePreset(k));
        SCOPED_TRACE(plugin->GetPresetName(k));
        for (int index : {int(kIn), int(kAutoLevel)})
            EXPECT_EQ(plugin->GetParam(index)->Value(), 1.0);
        // With the amount at 100 the Ranges stored in a preset reach the engine unscaled.
        EXPECT_EQ(plugin->GetParam(kTolven)->Value(), 100.0);
        EXPECT_EQ(plugin->GetParam(kSplit)->Value(), double(kSplitTransparent));
        for (int band = 0; band < kNumBands; ++band) {
            EXPECT_EQ(plugin->GetParam(BandParam(band, kBandOn))->Value(), 1.0);
            EXPECT_NEAR(plugin->GetParam(BandParam(band, kBandAttack))->Value(), 10, 1e-9);
        }
        EXPECT_TRUE(Read(*plugin).enabled) << "every preset moves something";
    }
}

} // namespace
} // namespace nuvel::tolven::test
