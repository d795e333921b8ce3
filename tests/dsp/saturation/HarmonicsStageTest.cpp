#include "dsp/saturation/HarmonicsStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <vector>

#include "tests/support/SaturationTestSupport.h"

namespace nuvel {
namespace {

using test::amplitudeAt;

std::vector<double> tube(HarmonicsStage& stage, int channel, const std::vector<double>& x)
{
    std::vector<double> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) y[n] = stage.ProcessTube(channel, x[n]);
    return y;
}

TEST(HarmonicsStage, SilenceStaysSilent)
{
    HarmonicsStage stage;
    prepareHarmonicsStage(stage, 48000.0);
    for (int n = 0; n < 4800; ++n) {
        ASSERT_EQ(stage.ProcessTube(0, 0.0), 0.0);
        ASSERT_EQ(stage.ProcessTube(1, 0.0), 0.0);
    }
}

// A 1 kHz sine at 96 kHz after the detectors settle (one second), measured over 100 whole periods.
TEST(HarmonicsStage, SineHarmonicsFollowTheLevel)
{
    struct Row {
        double amplitude, fundamental, second, third;
        double tolerance;  // the figures are given to two or three digits
    };
    const Row rows[] = {
        {1.0, 0.986, 0.0144, 0.0048, 0.0005},
        {0.01, 0.01, 3.4e-9, 1.1e-9, 0.1e-9},
    };
    constexpr double kRate = 96000.0;
    for (const Row& row : rows) {
        HarmonicsStage stage;
        prepareHarmonicsStage(stage, kRate);
        const std::vector<double> y = tube(stage, 0, test::sine(96000 + 9600, 1000.0, kRate, row.amplitude));
        const double* tail = y.data() + 96000;
        SCOPED_TRACE(row.amplitude);
        EXPECT_NEAR(amplitudeAt(tail, 9600, 1000.0, kRate), row.fundamental,
                    row.amplitude == 1.0 ? 0.001 : 1e-5);
        EXPECT_NEAR(amplitudeAt(tail, 9600, 2000.0, kRate), row.second, row.tolerance);
        EXPECT_NEAR(amplitudeAt(tail, 9600, 3000.0, kRate), row.third, row.tolerance);
    }
}

// The low-frequency third harmonic: a loud 20 Hz sine gets more than twice the third harmonic that a 1 kHz sine of the
// same level gets, from the term below the 100 Hz corner.
TEST(HarmonicsStage, LowContentGetsItsOwnThirdHarmonic)
{
    constexpr double kRate = 48000.0;
    auto thirdRelative = [&](double hz) {
        HarmonicsStage stage;
        prepareHarmonicsStage(stage, kRate);
        const std::vector<double> y = tube(stage, 0, test::sine(48000 + 48000, hz, kRate, 0.7));
        return amplitudeAt(y.data() + 48000, 48000, 3.0 * hz, kRate) / amplitudeAt(y.data() + 48000, 48000, hz, kRate);
    };
    EXPECT_GT(thirdRelative(20.0), 2.0 * thirdRelative(1000.0));
}

// How much low third harmonic, against the steady-sine figures: a sine of amplitude a gets 0.005 a L^3 / (L^3 + 1)
// in its own phase (L four times its RMS), and its 100 Hz low-passed copy p = a H(f) a further 0.01 |p| M^3 / (M^3 + 1)
// in p's phase tripled (M the RMS of p over 0.35). Rows where the low term's weight is around a half, where its
// level law shows most; the detectors' ripple on these slow tones costs about 2 %.
TEST(HarmonicsStage, LowThirdHarmonicFollowsItsOwnLevel)
{
    constexpr double kRate = 48000.0;
    struct Row {
        double hz, amplitude;
    };
    for (const Row& r : {Row{20.0, 0.35}, Row{20.0, 0.5}, Row{20.0, 0.7}, Row{50.0, 0.5}}) {
        HarmonicsStage stage;
        prepareHarmonicsStage(stage, kRate);
        const std::vector<double> y = tube(stage, 0, test::sine(2 * 48000, r.hz, kRate, r.amplitude));
        const double measured = amplitudeAt(y.data() + 48000, 48000, 3.0 * r.hz, kRate);

        const auto weight = [](double v) { return v * v * v / (v * v * v + 1.0); };
        const std::complex<double> h = 1.0 / std::complex<double>(1.0, r.hz / 100.0);
        const double low = r.amplitude * std::abs(h);
        const std::complex<double> expected =
            0.005 * r.amplitude * weight(4.0 * r.amplitude / std::sqrt(2.0)) +
            0.01 * low * weight(low / std::sqrt(2.0) / 0.35) * std::pow(h / std::abs(h), 3.0);
        EXPECT_NEAR(measured / std::abs(expected), 1.0, 0.04) << r.hz << " Hz, amplitude " << r.amplitude;
    }
}

// Samples far above the running level (clicks over a quiet floor) are bounded before they shape anything: the
// bound approaches 2 and never reaches it, so a click train passes with next to nothing added.
TEST(HarmonicsStage, ClicksOverAQuietFloorPassAlmostUntouched)
{
    constexpr double kRate = 48000.0;
    HarmonicsStage stage;
    prepareHarmonicsStage(stage, kRate);
    std::vector<double> x(48000, 0.0);
    for (size_t n = 500; n < x.size(); n += 1000) x[n] = (n / 1000) % 2 == 0 ? 1.0 : -1.0;
    const std::vector<double> y = tube(stage, 0, x);
    double largest = 0.0;
    for (size_t n = 0; n < x.size(); ++n) largest = std::max(largest, std::fabs(y[n] - x[n]));
    EXPECT_LT(largest, 0.01);
}

// A stage kept current by UpdateDetectors takes over exactly where a stage that ran all along is.
TEST(HarmonicsStage, UpdateDetectorsHandsOverWithoutAJump)
{
    constexpr double kRate = 48000.0;
    HarmonicsStage heard, waiting;
    prepareHarmonicsStage(heard, kRate);
    prepareHarmonicsStage(waiting, kRate);
    std::vector<double> x = test::sine(6000, 80.0, kRate, 0.6);
    const std::vector<double> burst = test::sine(6000, 1300.0, kRate, 0.3);
    for (size_t n = 0; n < x.size(); ++n) x[n] += burst[n];
    for (int n = 0; n < 3000; ++n) {
        heard.ProcessTube(1, x[n]);
        waiting.UpdateDetectors(1, x[n]);
    }
    for (int n = 3000; n < 6000; ++n) ASSERT_EQ(waiting.ProcessTube(1, x[n]), heard.ProcessTube(1, x[n])) << n;
}

TEST(HarmonicsStage, ChannelsAreIndependentAndClearRestarts)
{
    constexpr double kRate = 44100.0;
    HarmonicsStage stage;
    prepareHarmonicsStage(stage, kRate);
    const std::vector<double> x = test::sine(4000, 440.0, kRate, 0.9);
    const std::vector<double> first = tube(stage, 0, x);
    // Channel 1 starts fresh although channel 0 ran: it gives the first run's output.
    EXPECT_EQ(tube(stage, 1, x), first);
    stage.Clear();
    EXPECT_EQ(tube(stage, 0, x), first);
}

// The two-channel forms give the per-sample calls' outputs and states bit for bit, over runs of any length and
// channels that differ: loud and quiet sines, content below the corner, clicks over silence.
TEST(HarmonicsStage, BothChannelFormsEqualThePerSampleCalls)
{
    constexpr double kRate = 96000.0;
    std::vector<double> clicks(4000, 0.0);
    for (size_t n = 100; n < clicks.size(); n += 333) clicks[n] = n % 2 == 0 ? 0.9 : -1.7;
    struct Row {
        const char* name;
        std::vector<double> left, right;
    };
    const Row rows[] = {
        {"loud and quiet", test::sine(4000, 1000.0, kRate, 1.4), test::sine(4000, 330.0, kRate, 0.002)},
        {"lows", test::sine(4000, 30.0, kRate, 0.8), test::sine(4000, 4100.0, kRate, 0.5)},
        {"clicks and silence", clicks, std::vector<double>(4000, 0.0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (bool isTube : {true, false}) {
            HarmonicsStage single, both;
            prepareHarmonicsStage(single, kRate);
            prepareHarmonicsStage(both, kRate);
            std::vector<double> y0(row.left.size()), y1(row.left.size());
            test::inRuns(row.left.size(), {0, 1, 7, 64, 128, 1000}, [&](size_t at, int n) {
                if (isTube)
                    both.ProcessTubeBoth(n, &row.left[at], &row.right[at], &y0[at], &y1[at]);
                else
                    both.UpdateDetectorsBoth(n, &row.left[at], &row.right[at]);
            });
            for (size_t i = 0; i < row.left.size(); ++i) {
                if (isTube) {
                    ASSERT_EQ(y0[i], single.ProcessTube(0, row.left[i])) << i;
                    ASSERT_EQ(y1[i], single.ProcessTube(1, row.right[i])) << i;
                } else {
                    single.UpdateDetectors(0, row.left[i]);
                    single.UpdateDetectors(1, row.right[i]);
                }
            }
            for (int c = 0; c < 2; ++c) {
                const HarmonicsChannel& a = single.channels[c];
                const HarmonicsChannel& b = both.channels[c];
                EXPECT_EQ(a.lowpassState, b.lowpassState) << c;
                EXPECT_EQ(a.inputMeanSquare, b.inputMeanSquare) << c;
                EXPECT_EQ(a.shapeMeanSquare, b.shapeMeanSquare) << c;
                EXPECT_EQ(a.lowMeanSquare, b.lowMeanSquare) << c;
            }
        }
    }
}

}  // namespace
}  // namespace nuvel
