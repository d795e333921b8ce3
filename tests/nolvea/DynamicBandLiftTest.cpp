// The lift of the dry signal's top: the level law for a steady tone, nothing without gains, Top above 12 kHz,
// Snap lifting a click after silence, and runs of samples giving what the samples one by one give.
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/filters/Svf.h"
#include "plugins/nolvea/DynamicBandLift.h"

namespace nuvel::nolvea {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFs = 48000;

LiftDesign MakeDesign()
{
    LiftDesign d;
    d.SetBands(3130, 8840, kFs);
    const double g = std::tan(kPi * std::min(0.45 * kFs, 12000.0) / kFs);
    d.topCoef = g / (1 + g);
    d.attack = std::exp(-1.0 / (0.001 * 0.265 * kFs));
    d.release = std::exp(-1.0 / (0.001 * 159 * kFs));
    d.peakFall = std::exp(-1.0 / (0.002 * kFs));
    d.average = std::exp(-1.0 / (0.03 * kFs));
    d.rise = std::exp(-1.0 / (0.001 * kFs));
    d.fall = std::exp(-1.0 / (0.01 * kFs));
    return d;
}

// The peak of the lift (channel 0) over the last quarter of a steady tone, and the peak of the high band signal.
double LiftPeak(const LiftDesign& d, double hz, double amplitude, double midGain, double highGain, double level,
                double* bandPeak = nullptr)
{
    DynamicBandLift lift;
    double s1 = 0, s2 = 0;
    const int n = int(kFs);
    double peak = 0.0, band = 0.0;
    for (int i = 0; i < n; ++i) {
        const double x = amplitude * std::sin(2 * kPi * hz / kFs * i);
        double y0, y1;
        lift.Process(d, x, x, midGain, highGain, level, y0, y1);
        const double b = svfStep(d.a1[1], d.a2[1], d.a3[1], d.k, x, s1, s2).hp;
        if (i > 3 * n / 4) {
            peak = std::max(peak, std::fabs(y0));
            band = std::max(band, std::fabs(b));
        }
    }
    if (bandPeak)
        *bandPeak = band;
    return peak;
}

TEST(DynamicBandLift, LevelLawOfASteadyTone)
{
    const LiftDesign d = MakeDesign();
    const double level = 0.3258;
    const double gH = 2.0;
    for (const auto& [scale, factor] : {std::pair{1.0, 0.127}, std::pair{0.1, 0.753}}) {
        double band = 0.0;
        const double peak = LiftPeak(d, 15000, scale * level, 0.0, gH, level, &band);
        // The band's own amplitude stands for a: the envelope sits near its power.
        const double law = gH * std::pow(1.0 + band / level, -2.98);
        EXPECT_NEAR(peak / (band * gH), law / gH, 0.02 * law / gH) << scale;
        EXPECT_NEAR(law / gH, factor, 0.03) << scale;
    }
    EXPECT_EQ(LiftPeak(d, 15000, 0.3, 0.0, 0.0, level), 0.0) << "both gains 0";
}

TEST(DynamicBandLift, TopShapesTheHighBandAbove12Kilohertz)
{
    LiftDesign d = MakeDesign();
    const double level = 0.3258;
    const double plain20k = LiftPeak(d, 20000, 0.01, 0.0, 1.0, level);
    const double plain9k = LiftPeak(d, 9500, 0.01, 0.0, 1.0, level);
    d.topBoost = std::pow(10.0, 12.0 / 20.0) - 1.0;
    EXPECT_NEAR(d.topBoost, 2.981, 0.001);
    const double lifted20k = LiftPeak(d, 20000, 0.01, 0.0, 1.0, level);
    const double lifted9k = LiftPeak(d, 9500, 0.01, 0.0, 1.0, level);
    EXPECT_GT(lifted20k / plain20k, 2.5);
    EXPECT_LT(lifted9k / plain9k, lifted20k / plain20k);
    d.topBoost = std::pow(10.0, -12.0 / 20.0) - 1.0;
    EXPECT_NEAR(d.topBoost, -0.749, 0.001);
    EXPECT_LT(LiftPeak(d, 20000, 0.01, 0.0, 1.0, level) / plain20k, 0.5);
}

// A 1 ms burst after near silence: with Snap 1 the multiplier's state rises within about 1 ms towards 1 + u (u at
// most 4) and falls back with a 10 ms time constant after the burst; each output sample is the plain lift times it.
// With Snap 0 it stays 1.
TEST(DynamicBandLift, SnapLiftsABurstAfterSilence)
{
    LiftDesign plainDesign = MakeDesign();
    LiftDesign snapDesign = MakeDesign();
    snapDesign.snap = 1.0;
    DynamicBandLift plain, snapped;
    double largestZ = 0.0, zAfter10ms = -1.0, zAfter60ms = -1.0;
    for (int i = 0; i < 7200; ++i) {
        const bool isBurst = i >= 2400 && i < 2448;
        const double x = isBurst ? 0.5 * std::sin(2 * kPi * 15000 / kFs * i) : 1e-4 * std::sin(2 * kPi * 15000 / kFs * i);
        double a0, a1, b0, b1;
        plain.Process(plainDesign, x, x, 0.0, 1.0, 0.3258, a0, a1);
        snapped.Process(snapDesign, x, x, 0.0, 1.0, 0.3258, b0, b1);
        EXPECT_EQ(plain.z[1], 0.0);
        // Only the high band sounds: the snapped sample is the plain one times 1 + z, never smaller.
        ASSERT_NEAR(b0, a0 * (1.0 + snapped.z[1]), 1e-12 * (1.0 + std::fabs(a0))) << i;
        if (isBurst)
            largestZ = std::max(largestZ, snapped.z[1]);
        if (i == 2448 + 480)
            zAfter10ms = snapped.z[1];
        if (i == 2448 + 2880)
            zAfter60ms = snapped.z[1];
    }
    EXPECT_GT(largestZ, 2.0);
    EXPECT_LE(largestZ, 4.0);
    // A 10 ms fall: about 1/e of the way down after 10 ms (the peak follower's own 2 ms fall comes first), gone
    // after 60 ms.
    EXPECT_LT(zAfter10ms, 0.65 * largestZ);
    EXPECT_LT(zAfter60ms, 0.02 * largestZ);
}

// A run of samples through ProcessBlock gives to the bit what the same samples one by one give, with every stage on
// (Top, Snap, a level moving every sample, channels apart) and with the presses off (a band gain at 0, both at 0).
TEST(DynamicBandLift, RunsGiveWhatSamplesOneByOneGive)
{
    struct Case {
        const char* name;
        double midGain, highGain, topBoost, snap;
    };
    const Case cases[] = {
        {"all stages", 0.5, 1.4, 0.8, 0.7},
        {"high band alone", 0.0, 1.4, 0.0, 0.0},
        {"no gains", 0.0, 0.0, 0.8, 0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiftDesign d = MakeDesign();
        d.topBoost = c.topBoost;
        d.snap = c.snap;
        DynamicBandLift one, run;
        constexpr int kRun = DynamicBandLift::kMaxBlock;
        int at = 0;
        for (const int count : {kRun, 1, 37, kRun, 5}) {
            double left[kRun], right[kRun], levels[kRun], runLeft[kRun], runRight[kRun];
            for (int k = 0; k < count; ++k, ++at) {
                const bool isBurst = at % 90 < 6;
                left[k] = (isBurst ? 0.6 : 0.02) * std::sin(2 * kPi * 9000 / kFs * at);
                right[k] = 0.3 * std::sin(2 * kPi * 4100 / kFs * at + 1.0);
                levels[k] = 0.3 + 0.1 * std::sin(0.01 * at);
            }
            run.ProcessBlock(d, left, right, count, c.midGain, c.highGain, levels, runLeft, runRight);
            for (int k = 0; k < count; ++k) {
                double y0, y1;
                one.Process(d, left[k], right[k], c.midGain, c.highGain, levels[k], y0, y1);
                ASSERT_EQ(runLeft[k], y0) << at - count + k;
                ASSERT_EQ(runRight[k], y1) << at - count + k;
            }
        }
        if (c.highGain != 0.0) {
            EXPECT_NE(run.envelope[1], 0.0);
        }
    }
}

} // namespace
} // namespace nuvel::nolvea
