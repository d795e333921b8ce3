// The digital design of the network: the fitting grid per rate, the identity cases, the gain at 0 Hz, the accuracy
// against the analog network from 20 Hz to 20 kHz, the crossfade, and the filter's two running forms.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/eskari/EskariDesign.h"
#include "tests/support/Noise.h"

namespace nuvel::eskari {
namespace {

// Amplitude ratio to decibels: 10 gives 20 dB and 1 gives 0 dB.
double Db(double x) { return 20.0 * std::log10(x); }

// The 38 points are 0 Hz at index 0, a main range from 10 Hz up to 20500 Hz at indices 1 to 32,
// and five tail points at 33 to 37 that end on Nyquist.
TEST(EskariDesign, FitGridPerRate)
{
    FitGrid grid;
    buildFitGrid(grid, 48000);
    ASSERT_EQ(grid.count, 38);
    EXPECT_EQ(grid.frequency[0], 0.0);
    EXPECT_EQ(grid.weight[0], 10.0);
    EXPECT_NEAR(grid.frequency[1], 10.0, 1e-9);
    EXPECT_NEAR(grid.frequency[32], 20500.0, 1e-6);
    // The tail climbs in equal steps from the main range's top to Nyquist: (24000 - 20500) / 5 =
    // 700 Hz at this rate. It carries a weight of 0.02 against 10 at 0 Hz.
    const double tail48[] = {21200, 21900, 22600, 23300, 24000};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(grid.frequency[33 + i], tail48[i], 1e-6);
        EXPECT_EQ(grid.weight[33 + i], 0.02);
    }
    buildFitGrid(grid, 44100);
    ASSERT_EQ(grid.count, 38);
    // Here the step is (22050 - 20500) / 5 = 310 Hz.
    const double tail44[] = {20810, 21120, 21430, 21740, 22050};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(grid.frequency[33 + i], tail44[i], 1e-6);
    buildFitGrid(grid, 96000);
    const double tail96[] = {26000, 31500, 37000, 42500, 48000};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(grid.frequency[33 + i], tail96[i], 1e-6);
    // Nyquist is 11025 Hz, below the usual 20500, so the main range ends at 0.98 of it, 10804.5
    // Hz, and the tail steps shrink to 44.1 Hz. The number of points stays the same.
    buildFitGrid(grid, 22050);
    ASSERT_EQ(grid.count, 38);
    EXPECT_NEAR(grid.frequency[32], 0.98 * 11025, 1e-6);
    EXPECT_NEAR(grid.frequency[1], 10.0, 1e-9);
    EXPECT_NEAR(grid.frequency[37], 11025, 1e-6);
    EXPECT_NEAR(grid.frequency[34] - grid.frequency[33], (11025 - 0.98 * 11025) / 5, 1e-6);
}

TEST(EskariDesign, FlatSetupsAndUnbuiltGridsGiveTheIdentity)
{
    FitGrid grid;
    buildFitGrid(grid, 48000);
    NetworkSetup flat{0, 0, 20, 7, 0, 3000, 0, 20000};
    NetworkCoefficients out{};
    buildNetworkSections(flat, grid, out);
    const NetworkCoefficients identity = NetworkCoefficients::Identity();
    EXPECT_TRUE(std::equal(std::begin(out.c), std::end(out.c), std::begin(identity.c)));
    // Never passed to buildFitGrid. The boost of 10 makes the setup itself far from flat, so the
    // identity expected here is due to the grid.
    FitGrid unbuilt;
    NetworkSetup boost;
    boost.lowBoost = 10;
    buildNetworkSections(boost, unbuilt, out);
    EXPECT_TRUE(std::equal(std::begin(out.c), std::end(out.c), std::begin(identity.c)));

    // The identity passes a signal bit for bit, sample by sample and by block.
    const std::vector<double> in = nuvel::test::RealNoise(2000, 7);
    // Two filters, because each keeps state from the samples it has played; one shared filter
    // would start its second run with the first run's history.
    NetworkFilter a, b;
    std::vector<double> block(in.size());
    b.ProcessBlock(identity, in.data(), block.data(), int(in.size()));
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(a.ProcessSample(identity, in[i]), in[i]) << i;
        ASSERT_EQ(block[i], in[i]) << i;
    }
}

// The design's magnitude against the network's, 20 Hz to 20 kHz, and its gain at 0 Hz.
TEST(EskariDesign, FollowsTheAnalogNetwork)
{
    struct Case {
        const char* what;
        NetworkSetup setup;
        double rate, maxErrorDb;
    };
    const NetworkSetup lowBoost{10, 0, 60, 0, 0, 8000, 0, 10000};
    const NetworkSetup everything{10, 10, 30, 5, 10, 12000, 10, 5000};
    // The limits widen as Nyquist comes closer to the 20 kHz end of the sweep: with every amount
    // up, 0.005 dB at 96 kHz grows to 0.25 dB at 44.1 kHz.
    const Case cases[] = {
        {"low boost at 44.1 kHz", lowBoost, 44100, 0.001},
        {"low boost at 48 kHz", lowBoost, 48000, 0.001},
        {"low boost at 96 kHz", lowBoost, 96000, 0.001},
        {"every amount at 44.1 kHz", everything, 44100, 0.25},
        {"every amount at 48 kHz", everything, 48000, 0.1},
        {"every amount at 96 kHz", everything, 96000, 0.005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FitGrid grid;
        buildFitGrid(grid, c.rate);
        NetworkCoefficients set = NetworkCoefficients::Identity();
        buildNetworkSections(c.setup, grid, set);
        const NetworkElements e = networkElementValues(c.setup);
        double worst = 0.0;
        // Steps of 2 % spread the points evenly in log frequency, about 350 of them over the three
        // decades.
        for (double hz = 20; hz <= 20000; hz *= 1.02) {
            // The analog network's response is divided by its flat gain, so that a flat setting
            // means 1 on both sides of the comparison.
            const double analog = std::abs(analogNetworkResponse(e, hz)) / kFlatGain;
            const double digital = std::abs(networkResponseAt(set, hz, c.rate));
            worst = std::max(worst, std::fabs(Db(digital) - Db(analog)));
        }
        EXPECT_LT(worst, c.maxErrorDb);
        // 0 Hz lies outside the sweep and is held far tighter, as a plain gain and not in
        // decibels.
        EXPECT_NEAR(std::abs(networkResponseAt(set, 0, c.rate)), networkPrototype(c.setup).gain, 1e-9);
    }
    FitGrid grid;
    buildFitGrid(grid, 48000);
    NetworkCoefficients set = NetworkCoefficients::Identity();
    buildNetworkSections(lowBoost, grid, set);
    // 15.35 dB is a gain of about 5.85.
    EXPECT_NEAR(Db(std::abs(networkResponseAt(set, 0, 48000))), 15.35, 0.005);
    // Above Nyquist the response is Nyquist's.
    EXPECT_EQ(networkResponseAt(set, 30000, 48000), networkResponseAt(set, 24000, 48000));
}

TEST(EskariDesign, CrossfadeEndsExactlyOnTheTarget)
{
    NetworkCoefficients from = NetworkCoefficients::Identity(), to{}, out{};
    for (int i = 0; i < 18; ++i)
        to.c[i] = 0.1 * i - 0.7;
    crossfadeCoefficients(from, to, 0.0, out);
    EXPECT_TRUE(std::equal(std::begin(out.c), std::end(out.c), std::begin(from.c)));
    crossfadeCoefficients(from, to, 0.25, out);
    // A quarter of the way: to.c[5] is 0.1 * 5 - 0.7 = -0.2, and the result lies 0.25 of the
    // distance from the start towards it.
    EXPECT_DOUBLE_EQ(out.c[5], from.c[5] + (to.c[5] - from.c[5]) * 0.25);
    // Equality is exact at 1, where from + (to - from) * 1 could be off by a rounding error, and a
    // position past the end must not overshoot the target.
    for (double x : {1.0, 1.5}) {
        crossfadeCoefficients(from, to, x, out);
        EXPECT_TRUE(std::equal(std::begin(out.c), std::end(out.c), std::begin(to.c)));
    }
}

TEST(EskariDesign, LeastSquaresSolvesAndRefusesSingularSystems)
{
    // y = 1 + 2 x - x^2 + 0.5 x^3 sampled exactly: the fit finds the coefficients.
    double a[4 * 6], y[6], x[4];
    // Six rows for four unknowns, with t running from -1 to 1 in steps of 0.4. The matrix is
    // stored row by row, four values each: 1, t, t^2, t^3.
    for (int r = 0; r < 6; ++r) {
        const double t = r * 0.4 - 1.0;
        a[4 * r] = 1;
        a[4 * r + 1] = t;
        a[4 * r + 2] = t * t;
        a[4 * r + 3] = t * t * t;
        y[r] = 1 + 2 * t - t * t + 0.5 * t * t * t;
    }
    ASSERT_TRUE(solveLeastSquares4(a, y, 6, x));
    EXPECT_NEAR(x[0], 1, 1e-12);
    EXPECT_NEAR(x[1], 2, 1e-12);
    EXPECT_NEAR(x[2], -1, 1e-12);
    EXPECT_NEAR(x[3], 0.5, 1e-12);
    double singular[4 * 5] = {}, rhs[5] = {1, 1, 1, 1, 1};
    // The matrix has rank one: every pair with x[0] + x[1] = 1 fits equally well and x[2] and x[3]
    // are free, so there is no single answer to return.
    for (int r = 0; r < 5; ++r)
        singular[4 * r] = singular[4 * r + 1] = 1.0; // two equal columns, two empty ones
    EXPECT_FALSE(solveLeastSquares4(singular, rhs, 5, x));
}

// The block form with fixed coefficients equals the sample form.
TEST(EskariDesign, BlockEqualsSamples)
{
    FitGrid grid;
    buildFitGrid(grid, 48000);
    NetworkCoefficients set = NetworkCoefficients::Identity();
    // No entry of this setup is zero, so the comparison does not run on a flat or partly flat
    // design.
    buildNetworkSections({6, 3, 100, 4, 7, 5000, 3, 12000}, grid, set);
    const std::vector<double> in = nuvel::test::RealNoise(3000, 11);
    NetworkFilter a, b;
    std::vector<double> out(in.size());
    b.ProcessBlock(set, in.data(), out.data(), int(in.size()));
    double energy = 0.0;
    for (size_t i = 0; i < in.size(); ++i) {
        // Compared without a tolerance: a change to one form that rounds differently, such as
        // reordered sums, fails here until the other form matches it.
        ASSERT_EQ(a.ProcessSample(set, in[i]), out[i]) << i;
        energy += out[i] * out[i];
    }
    // Keeps the test from passing on two silent outputs.
    EXPECT_GT(energy, 10.0);
}

} // namespace
} // namespace nuvel::eskari
