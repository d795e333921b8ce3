// What the engine takes from a settings record (clamps, spacing, look-ahead) and the gain laws of its curves.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/dynamics/DynamicsEngine.h"

namespace nuvel {
namespace {

TEST(DynamicsTargets, BandCountIsClampedToOneToSix)
{
    const struct {
        int requested, expected;
    } rows[] = {{-3, 1}, {0, 1}, {1, 1}, {4, 4}, {6, 6}, {7, 6}, {100, 6}};
    for (const auto& row : rows) {
        DynamicsSettings s;
        s.bandCount = row.requested;
        EXPECT_EQ(deriveDynamicsTargets(s, 48000.0).bandCount, row.expected) << row.requested;
    }
}

TEST(DynamicsTargets, CrossoversAreClampedAndSpaced)
{
    const struct {
        int bandCount;
        std::array<double, 5> in, expected;
    } rows[] = {
        // Each crossover in use at least 1.12x the one below; the fifth is not in use and keeps its value.
        {4, {120, 100, 90, 10000, 15000}, {120, 134.4, 150.528, 10000, 15000}},
        // Below 24 Hz becomes 24; above 0.45 fs becomes 0.45 fs (21600 at 48 kHz).
        {6, {10, 1000, 5000, 10000, 30000}, {24, 1000, 5000, 10000, 21600}},
        // Spacing may carry a crossover above the top; the filter design clamps it again.
        {6, {120, 1000, 21000, 21500, 21600}, {120, 1000, 21000, 23520, 26342.4}},
        // Crossovers of unused bands are only clamped.
        {2, {500, 100, 50, 10, 30000}, {500, 100, 50, 24, 21600}},
    };
    for (const auto& row : rows) {
        DynamicsSettings s;
        s.bandCount = row.bandCount;
        s.crossoverHz = row.in;
        const DynamicsTargets t = deriveDynamicsTargets(s, 48000.0);
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(t.crossoverHz[k], row.expected[k], 1e-9 * row.expected[k]) << row.bandCount << " k " << k;
    }
}

TEST(DynamicsTargets, BandEdgesKeepSixPercentApart)
{
    const struct {
        double lowHz, highHz, expectedLow, expectedHigh;
    } rows[] = {
        {1000, 500, 1000, 1060},       // high below low: low x 1.06
        {1000, 1000, 1000, 1060},
        {21600, 21600, 21600, 21600},  // both at 0.45 fs
        {30000, 100, 21600, 21600},
        {5, 10, 20, 21.2},             // raised to 20 Hz first
        {200, 2000, 200, 2000},
        {1000, 1070, 1000, 1070},      // just over 6 % apart: kept
    };
    for (const auto& row : rows) {
        DynamicsSettings s;
        s.bands[2].lowHz = row.lowHz;
        s.bands[2].highHz = row.highHz;
        const DynamicsTargets t = deriveDynamicsTargets(s, 48000.0);
        EXPECT_NEAR(t.lowHz[2], row.expectedLow, 1e-9) << row.lowHz << " " << row.highHz;
        EXPECT_NEAR(t.highHz[2], row.expectedHigh, 1e-9) << row.lowHz << " " << row.highHz;
    }
}

TEST(DynamicsTargets, LookAheadInSamples)
{
    const struct {
        double ms;
        bool track;
        double rate;
        int expected;
    } rows[] = {
        {5, false, 48000, 240},   {5, true, 48000, 0},     {5, false, 44100, 221},  // 220.5 rounds away from 0
        {10, false, 192000, 1023}, {20, false, 48000, 480}, {-1, false, 48000, 0},   // clamped to 0..10 ms
        {5, false, 0, 240},        // a rate of 0 counts as 48 kHz
    };
    for (const auto& row : rows) {
        DynamicsSettings s;
        s.lookAheadMs = row.ms;
        s.track = row.track;
        EXPECT_EQ(deriveDynamicsTargets(s, row.rate).lookAheadSamples, row.expected) << row.ms << " " << row.rate;
    }
}

TEST(DynamicsTargets, ListenSolosOnlyBandsInUseThatAreOn)
{
    const struct {
        int bandCount, band;
        bool on;
        double expectedGlobal;
    } rows[] = {{4, 2, true, 1.0}, {4, 2, false, 0.0}, {4, 4, true, 0.0}, {6, 5, true, 1.0}};
    for (const auto& row : rows) {
        DynamicsSettings s;
        s.bandCount = row.bandCount;
        s.bands[row.band].listen = true;
        s.bands[row.band].on = row.on;
        const DynamicsTargets t = deriveDynamicsTargets(s, 48000.0);
        EXPECT_EQ(t.globalListenTarget, row.expectedGlobal) << row.band;
        EXPECT_EQ(t.listenTarget[row.band], row.expectedGlobal) << row.band;
    }
}

TEST(DynamicsTargets, GainsClampsAndInactiveCurves)
{
    DynamicsSettings s;
    s.crossoverQ = 3.0;
    s.mix = 1.5;
    s.outputGainDb = 0.0;
    s.inputGainDb = -6.0;
    s.bands[0].makeupDb = 0.0;
    s.bands[1].makeupDb = 20.0;
    s.bands[0].curveA = {kCurveOff, -30.0, 3.0, -10.0};  // Off: contributes no range
    s.bands[1].curveA = {kCurveCompress, -30.0, 3.0, -10.0};
    const DynamicsTargets t = deriveDynamicsTargets(s, 48000.0);
    EXPECT_EQ(t.crossoverQ, 1.0);
    EXPECT_EQ(t.mix, 1.0);
    EXPECT_EQ(t.outputGainLin, 1.0);  // exactly 1 at 0 dB
    EXPECT_NEAR(t.inputGainLin, 0.501187233627, 1e-12);
    EXPECT_EQ(t.makeupLin[0], 1.0);
    EXPECT_NEAR(t.makeupLin[1], 10.0, 1e-12);
    EXPECT_EQ(t.rangeADb[0], 0.0);
    EXPECT_EQ(t.rangeADb[1], -10.0);
    s.crossoverQ = 0.1;
    s.mix = -1.0;
    const DynamicsTargets low = deriveDynamicsTargets(s, 48000.0);
    EXPECT_EQ(low.crossoverQ, 0.5);
    EXPECT_EQ(low.mix, 0.0);
}

TEST(DynamicsGainLaw, SoftKnee)
{
    const struct {
        double overshootDb, kneeDb, expected;
    } rows[] = {{0, 6, 0.75}, {3, 6, 3}, {-3, 6, 0}, {10, 6, 10}, {-1, 0, 0}, {2, 0, 2}, {1, 6, 16.0 / 12.0}};
    for (const auto& row : rows)
        EXPECT_NEAR(softKnee(row.overshootDb, row.kneeDb), row.expected, 1e-12) << row.overshootDb << " " << row.kneeDb;
}

TEST(DynamicsGainLaw, CurvesAtLevels)
{
    const DynamicsCurve compressDown{kCurveCompress, -24.0, 4.0, -12.0};
    const DynamicsCurve compressUp{kCurveCompress, -30.0, 2.0, 6.0};
    const DynamicsCurve expandDown{kCurveExpand, -50.0, 3.0, -20.0};
    const DynamicsCurve expandUp{kCurveExpand, -20.0, 2.0, 9.0};
    const struct {
        const char* name;
        DynamicsCurve curve;
        double levelDb, kneeDb, expected;
    } rows[] = {
        {"down above line", compressDown, -12, 0, -9},
        {"down below line", compressDown, -40, 0, 0},
        {"down bounded by range", compressDown, 0, 0, -12},
        {"down in the knee", compressDown, -24, 6, -0.75 * 0.75},
        {"up below line", compressUp, -40, 0, 5},
        {"up fading toward floor", compressUp, -95, 0, 4.5},  // 6 dB x 15 / 20
        {"up at floor", compressUp, -110, 0, 0},
        {"up below floor", compressUp, -200, 0, 0},
        {"up above line", compressUp, -20, 0, 0},
        {"expand bounded", expandDown, -60, 0, -20},
        {"expand below line", expandDown, -55, 0, -10},
        {"expand above line", expandDown, -45, 0, 0},
        {"expand silence reaches range", expandDown, -200, 0, -20},
        {"expand up above line", expandUp, -17, 0, 3},
        {"ratio 1 compress", {kCurveCompress, -24.0, 1.0, -12.0}, 0, 0, 0},
        {"ratio 1 expand", {kCurveExpand, -24.0, 1.0, -12.0}, -60, 0, 0},
        {"ratio below 1 counts as 1", {kCurveCompress, -24.0, 0.2, -12.0}, 0, 0, 0},
        {"range 0 inactive", {kCurveCompress, -24.0, 4.0, 0.0}, 0, 0, 0},
        {"mode off inactive", {kCurveOff, -24.0, 4.0, -12.0}, 0, 0, 0},
    };
    for (const auto& row : rows)
        EXPECT_NEAR(computeBandGain(row.curve, row.levelDb, row.kneeDb, -110.0), row.expected, 1e-12) << row.name;
}

// The run form of the laws against the law level by level: every curve kind, with and without a knee, at levels on
// either side of every edge (knee, line, floor) in both lanes of a pair and in an odd tail, the line moving
// from sample to sample, the levels spread among another band's as the engine lays them out.
TEST(DynamicsGainLaw, RunFormGivesEachLevelsLaw)
{
    const DynamicsCurve curves[] = {
        {kCurveCompress, -24.0, 4.0, -12.0}, {kCurveCompress, -30.0, 2.0, 6.0}, {kCurveExpand, -50.0, 3.0, -20.0},
        {kCurveExpand, -20.0, 2.0, 9.0},     {kCurveCompress, -24.0, 0.5, -12.0}, {kCurveCompress, -24.0, 4.0, 0.0},
        {kCurveOff, -24.0, 4.0, -12.0},
    };
    constexpr double kFloorDb = -110.0, kBaseDb = 1.5;
    constexpr int kStride = 3;
    for (const DynamicsCurve& curve : curves)
        for (const double kneeDb : {0.0, 6.0, 12.0}) {
            std::vector<double> levels;
            for (const double edge : {curve.lineDb, curve.lineDb - 0.5 * kneeDb, curve.lineDb + 0.5 * kneeDb, kFloorDb,
                                      kFloorDb + 20.0, -200.0})
                for (const double offset : {-0.25, 0.0, 0.0, 0.25}) levels.push_back(edge + offset);
            for (double level = -210.0; level < 10.0; level += 1.7) levels.push_back(level);
            levels.push_back(HUGE_VAL);
            const int count = static_cast<int>(levels.size()) | 1;
            levels.resize(count, -3.0);
            std::vector<double> laidOut(static_cast<size_t>(count) * kStride, 77.0), lines(count), sums(count, kBaseDb);
            for (int i = 0; i < count; ++i) {
                laidOut[static_cast<size_t>(i) * kStride] = levels[i];
                lines[i] = curve.lineDb + 0.001 * (i % 5);  // a line gliding back and forth
            }
            addBandGains(curve, laidOut.data(), kStride, lines.data(), kneeDb, kFloorDb, sums.data(), count);
            for (int i = 0; i < count; ++i) {
                DynamicsCurve atSample = curve;
                atSample.lineDb = lines[i];
                const double expected = kBaseDb + computeBandGain(atSample, levels[i], kneeDb, kFloorDb);
                // (An endless level under a slope of 0 has no law: not a number either way.)
                ASSERT_TRUE(std::isnan(expected) ? std::isnan(sums[i]) : sums[i] == expected)
                    << sums[i] << " for " << expected << ": mode " << curve.mode << " range " << curve.rangeDb
                    << " knee " << kneeDb << " level " << levels[i] << " at " << i;
            }
        }
}

}  // namespace
}  // namespace nuvel
