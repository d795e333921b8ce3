// The duck detector measured from its gain: how far a steady input level pulls the wet down, how fast it
// goes down and how fast it comes back.

#include <gtest/gtest.h>

#include <cmath>

#include "dsp/fx/DuckDetector.h"

namespace nuvel {
namespace {

constexpr double kRate = 48000.0;

double dbToLin(double db) { return std::pow(10.0, db / 20.0); }

// Feeds a steady level for the given time; returns the gain in dB at the end.
double Hold(DuckDetector& duck, double levelDb, double duckNorm, double seconds) {
    const double level = levelDb <= -300.0 ? 0.0 : dbToLin(levelDb);
    for (int i = 0; i < static_cast<int>(seconds * kRate); ++i) duck.Process(level, duckNorm);
    return duck.GainDb();
}

TEST(DuckDetector, SteadyLevelGivesTheDocumentedDepth) {
    struct Row {
        double levelDb;
        double duckNorm;
        double expectedDb;
        double fromDb = -400.0;  // held for a second before: a louder level leaves the envelope to fall to it
    };
    const Row rows[] = {
        {-10.0, 1.0, -24.0}, {-30.0, 1.0, -24.0}, {-37.9, 1.0, -24.0},  // at or above the upper threshold: full
        {-44.0, 1.0, -12.0}, {-41.0, 1.0, -18.0},                       // between: (dB + 50) / 12 of it
        {-50.1, 1.0, 0.0},   {-70.0, 1.0, 0.0},                         // below the lower threshold: none
        {-20.0, 0.5, -12.0}, {-44.0, 0.5, -6.0}, {-20.0, 0.0, 0.0},     // the amount scales the depth
        {-44.0, 1.0, -12.0, -10.0}, {-60.0, 1.0, 0.0, -10.0},           // the envelope settles on a lower level
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.levelDb << " dB, duck " << row.duckNorm << ", from " << row.fromDb << " dB");
        DuckDetector duck;
        duck.Prepare(kRate, 50.0);
        Hold(duck, row.fromDb, row.duckNorm, 1.0);
        // Two seconds is 200 attack and 40 release time constants: the gain sits on its target (snap within
        // 1e-9 dB).
        const double gainDb = Hold(duck, row.levelDb, row.duckNorm, 2.0);
        EXPECT_NEAR(gainDb, row.expectedDb, 1e-6);
        EXPECT_NEAR(duck.GainLin(), dbToLin(row.expectedDb), 1e-9);
    }
}

// A rate that is not positive counts as 48 kHz: the same times, counted in 48 kHz samples.
TEST(DuckDetector, FallsWithTenMillisecondsAndRisesWithTheRelease) {
    struct Row {
        double preparedRate;
        double releaseMs;
    };
    const Row rows[] = {{kRate, 50.0}, {kRate, 300.0}, {kRate, 2000.0}, {0.0, 300.0}, {-44100.0, 300.0}};
    for (const Row& row : rows) {
        const double releaseMs = row.releaseMs;
        SCOPED_TRACE(testing::Message() << "rate " << row.preparedRate << ", release " << releaseMs);
        DuckDetector duck;
        duck.Prepare(row.preparedRate, releaseMs);
        // One time constant toward -24 dB: 1 - 1/e of the way.
        EXPECT_NEAR(Hold(duck, -20.0, 1.0, 0.010), -24.0 * (1.0 - std::exp(-1.0)), 0.05);
        Hold(duck, -20.0, 1.0, 0.5);
        // The input stops: the envelope falls from -20 dB to below -50 dB in about 35 ms (10 ms per 8.7 dB),
        // then the gain returns with the release time constant; it is back to -24/e dB within one release
        // time plus that detector fall.
        double elapsedMs = 0.0;
        while (duck.Process(0.0, 1.0) < dbToLin(-24.0 / std::exp(1.0)) && elapsedMs < 10000.0) elapsedMs += 1000.0 / kRate;
        EXPECT_GT(elapsedMs, releaseMs);
        EXPECT_LT(elapsedMs, releaseMs + 40.0);
        // Thirty release times on, the wet is back at its full level.
        Hold(duck, -300.0, 1.0, 0.03 * releaseMs);
        EXPECT_EQ(duck.GainDb(), 0.0);
        EXPECT_EQ(duck.GainLin(), 1.0);
    }
}

// Any positive rate is taken as given, however low: at 1 Hz 10 ms is a hundredth of a sample, so the first loud
// sample takes the gain all the way down.
TEST(DuckDetector, LowPositiveRateIsTakenAsGiven) {
    DuckDetector duck;
    duck.Prepare(1.0, 300.0);
    duck.Process(dbToLin(-20.0), 1.0);
    EXPECT_NEAR(duck.GainDb(), -24.0, 1e-6);
}

TEST(DuckDetector, ReleaseChangeTakesEffectAndResetRestoresUnity) {
    DuckDetector duck;
    duck.Prepare(kRate, 2000.0);
    Hold(duck, -20.0, 1.0, 0.5);
    duck.SetReleaseMs(50.0);
    // With 50 ms instead of 2 s the gain is nearly back after half a second.
    EXPECT_GT(Hold(duck, -300.0, 1.0, 0.5), -0.01);
    Hold(duck, -20.0, 1.0, 0.5);
    duck.Reset();
    EXPECT_EQ(duck.GainDb(), 0.0);
    EXPECT_EQ(duck.GainLin(), 1.0);
    // Reset also empties the envelope: a quiet input right after does not duck.
    EXPECT_EQ(duck.Process(dbToLin(-60.0), 1.0), 1.0);
}

}  // namespace
}  // namespace nuvel
