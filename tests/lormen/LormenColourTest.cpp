#include "plugins/lormen/LormenColour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <numbers>
#include <vector>

#include "tests/support/SaturationTestSupport.h"

namespace nuvel {
namespace {

constexpr double kRate = 48000.0;

std::vector<double> colour(double b, const std::vector<double>& x)
{
    CircuitColour stage;
    stage.Prepare(kRate);
    std::vector<double> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) y[n] = stage.Process(0, x[n], b);
    return y;
}

TEST(CircuitColour, SilenceStaysSilent)
{
    for (double y : colour(1.0, std::vector<double>(4800, 0.0))) ASSERT_EQ(y, 0.0);
}

// A 1 kHz sine at a given RMS level, measured after 0.5 s over 50 periods. The odd term is
// -(0.025 l + 0.098 max(l - 1, 0)) s^3, whose third harmonic is a quarter of its coefficient times the peak
// cubed, in the sine's own phase as a soft clip's (the peaks rounded off); l is the RMS relative to -18 dBFS, at
// most 2.
TEST(CircuitColour, OddHarmonicFollowsTheLevel)
{
    struct Row {
        double rmsDb, oddCoefficient;
    };
    const Row rows[] = {
        {-30.0, 0.025 * std::pow(10.0, -12.0 / 20.0)},  // l about 0.25
        {-11.0, 0.148},                                  // l = 2: 0.025 x 2 + 0.098
        {-6.0, 0.148},
    };
    for (const Row& r : rows) {
        const double peak = std::sqrt(2.0) * std::pow(10.0, r.rmsDb / 20.0);
        const std::vector<double> y = colour(1.0, test::sine(24000 + 2400, 1000.0, kRate, peak));
        double third = 0.0;  // the in-phase part of the third harmonic, signed
        for (int n = 24000; n < 24000 + 2400; ++n)
            third += y[n] * std::sin(2.0 * std::numbers::pi * 3000.0 * n / kRate) / 1200.0;
        // The low odd term and the clamp add well under 1 %.
        EXPECT_NEAR(third / (0.25 * r.oddCoefficient * peak * peak * peak), 1.0, 0.01) << r.rmsDb;
    }
}

// The even term follows the squared signal less its slow mean: on a sine it lifts both peaks, a second harmonic
// in -cos phase of 0.03 l times the peak squared (l as above). A flipped sign would lower the peaks instead.
TEST(CircuitColour, EvenHarmonicLiftsBothPeaks)
{
    struct Row {
        double rmsDb, l;
    };
    const Row rows[] = {{-30.0, std::pow(10.0, -12.0 / 20.0)}, {-11.0, 2.0}};
    for (const Row& r : rows) {
        const double peak = std::sqrt(2.0) * std::pow(10.0, r.rmsDb / 20.0);
        const std::vector<double> y = colour(1.0, test::sine(24000 + 2400, 1000.0, kRate, peak));
        double cosine = 0.0;
        for (int n = 0; n < 2400; ++n) cosine += y[24000 + n] * std::cos(2.0 * std::numbers::pi * 2000.0 * n / kRate);
        cosine *= 2.0 / 2400.0;
        EXPECT_NEAR(cosine / (-0.03 * r.l * peak * peak), 1.0, 0.01) << r.rmsDb;
    }
}

// The bloom comes in with the level: at -30 dBFS RMS (l below 0.3) the colour factor changes nothing; above it
// adds 0.12 b u of the 100 Hz low-pass, in phase with it, u rising from 0 at l = 0.3 to 1 at l = 1 (half at
// -21.7 dBFS, l = 0.65; all of it at -11 dBFS).
TEST(CircuitColour, BloomOnlyForLoudSignals)
{
    const std::vector<double> quiet = test::sine(9600, 60.0, kRate, std::sqrt(2.0) * std::pow(10.0, -1.5));
    EXPECT_EQ(colour(1.0, quiet), colour(0.28, quiet));

    struct Row {
        double rmsDb, u;
    };
    for (const Row& r : {Row{-11.0, 1.0}, Row{-18.0 + 20.0 * std::log10(0.65), 0.5}}) {
        const double peak = std::sqrt(2.0) * std::pow(10.0, r.rmsDb / 20.0);
        const std::vector<double> loud = test::sine(24000, 60.0, kRate, peak);
        const std::vector<double> warm = colour(1.0, loud), open = colour(0.28, loud);
        std::vector<double> difference(2400), input(loud.begin() + 21600, loud.end());
        for (int n = 0; n < 2400; ++n) difference[n] = warm[21600 + n] - open[21600 + n];
        // 0.72 x 0.12 u of the one-pole's output at 60 Hz, H = 1 / (1 + 0.6 j) to within warping and the ripple
        // of the 30 ms level on a 60 Hz tone.
        const std::complex<double> ratio = test::dftAt(difference, 60.0 / kRate) / test::dftAt(input, 60.0 / kRate);
        const std::complex<double> expected = 0.72 * 0.12 * r.u / std::complex<double>(1.0, 0.6);
        EXPECT_NEAR(std::abs(ratio / expected - 1.0), 0.0, 0.03) << r.rmsDb;
    }
}

// Beyond 1.5 FS the input to the level and odd terms and the low-pass's share in the cubic term stop at 1.5 on both
// sides alike: on a settled DC (the even term gone with the slow mean) the colour is odd, y(-x) = -y(x).
TEST(CircuitColour, BeyondFullScaleBothSidesStopAlike)
{
    for (double level : {1.2, 1.6, 1.9, 3.0}) {
        const std::vector<double> up = colour(1.0, std::vector<double>(48000, level));
        const std::vector<double> down = colour(1.0, std::vector<double>(48000, -level));
        EXPECT_NEAR(down.back(), -up.back(), 1e-7) << level;
    }
}

// The two-channel form gives the per-sample calls' outputs and states bit for bit: channels of different levels
// (below the clamp, past it, the bloom's range), a colour factor that moves, lows, and runs of any length.
TEST(CircuitColour, BothChannelFormEqualsThePerSampleCalls)
{
    struct Row {
        const char* name;
        std::vector<double> left, right;
    };
    std::vector<double> clipped = test::sine(3000, 700.0, kRate, 2.4);
    for (size_t n = 0; n < clipped.size(); n += 101) clipped[n] = -clipped[n];
    const Row rows[] = {
        {"loud and quiet", test::sine(3000, 1000.0, kRate, 0.9), test::sine(3000, 250.0, kRate, 0.01)},
        {"past the clamp and lows", clipped, test::sine(3000, 40.0, kRate, 1.7)},
        {"silence and a burst", std::vector<double>(3000, 0.0), test::sine(3000, 3100.0, kRate, 0.35)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<double> b(row.left.size());
        for (size_t n = 0; n < b.size(); ++n) b[n] = 0.28 + 0.72 * double(n % 500) / 499.0;
        CircuitColour single, both;
        single.Prepare(kRate);
        both.Prepare(kRate);
        std::vector<double> y0(b.size()), y1(b.size());
        test::inRuns(b.size(), {0, 1, 5, 64, 333}, [&](size_t at, int n) {
            both.ProcessBoth(n, &row.left[at], &row.right[at], &b[at], &y0[at], &y1[at]);
        });
        for (size_t n = 0; n < b.size(); ++n) {
            ASSERT_EQ(y0[n], single.Process(0, row.left[n], b[n])) << n;
            ASSERT_EQ(y1[n], single.Process(1, row.right[n], b[n])) << n;
        }
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(both.stage.channels[c].inputMeanSquare, single.stage.channels[c].inputMeanSquare) << c;
            EXPECT_EQ(both.stage.channels[c].shapeMeanSquare, single.stage.channels[c].shapeMeanSquare) << c;
            EXPECT_EQ(both.stage.channels[c].lowpassState, single.stage.channels[c].lowpassState) << c;
        }
    }
}

TEST(OpenVoicing, WeightZeroPassesAndFullWeightBlocksDc)
{
    OpenVoicing open;
    open.Prepare(kRate);
    const std::vector<double> x = test::sine(4800, 3000.0, kRate, 0.7);
    // Exact but for the rounding of the shelves' split into low and high parts.
    for (double v : x) ASSERT_NEAR(open.Process(v, 0.0), v, 1e-15);

    open.Prepare(kRate);
    double y = 1.0;
    for (int n = 0; n < 5 * 48000; ++n) y = open.Process(1.0, 1.0);
    EXPECT_LT(std::fabs(y), 1e-6);  // the 2.2 Hz high-pass: five seconds are about 70 time constants
}

// The very low high-pass of full weight: a second-order section with damping 1 at 2.2 Hz, 0 dB at its corner
// (against 40 Hz, where the shelves give the same) and the second-order fall an octave under it.
TEST(OpenVoicing, HighPassCornerAt2Point2Hz)
{
    auto levelDb = [](double hz) {
        OpenVoicing open;
        open.Prepare(kRate);
        // Ten seconds from the fifth on hold whole periods of each tone.
        const std::vector<double> x = test::sine(15 * 48000, hz, kRate, 0.5);
        std::vector<double> y(x.size());
        for (size_t n = 0; n < x.size(); ++n) y[n] = open.Process(x[n], 1.0);
        return test::toDb(test::amplitudeAt(y.data() + 5 * 48000, 10 * 48000, hz, kRate));
    };
    const double reference = levelDb(40.0);
    struct Row {
        double hz, gainDb;
    };
    // |H| = r^2 / sqrt((1 - r^2)^2 + r^2) at r = f / 2.2 Hz: 1 at the corner, -11.1 dB an octave under,
    // +0.9 dB an octave over (damping 1 peaks a little).
    for (const Row& r : {Row{2.2, 0.0}, Row{1.1, -11.14}, Row{4.4, 0.90}})
        EXPECT_NEAR(levelDb(r.hz) - reference, r.gainDb, 0.15) << r.hz;
}

// Full weight: +0.9 dB in the air band, -1.2 dB in the lows, mids about unchanged.
TEST(OpenVoicing, FullWeightShapesTheBands)
{
    struct Row {
        double hz, gainDb, toleranceDb;  // the shelves' corners are one-poles: far from them the gains hold
    };
    const Row rows[] = {{20000.0, 0.9 * 0.85, 0.15}, {40.0, -1.2, 0.1}, {1500.0, 0.0, 0.15}};
    for (const Row& r : rows) {
        OpenVoicing open;
        open.Prepare(96000.0);
        const std::vector<double> x = test::sine(96000, r.hz, 96000.0, 0.5);
        std::vector<double> y(x.size());
        for (size_t n = 0; n < x.size(); ++n) y[n] = open.Process(x[n], 1.0);
        const double gainDb = test::toDb(test::amplitudeAt(y.data() + 48000, 48000, r.hz, 96000.0) / 0.5);
        EXPECT_NEAR(gainDb, r.gainDb, r.toleranceDb) << r.hz;
    }
}

}  // namespace
}  // namespace nuvel
