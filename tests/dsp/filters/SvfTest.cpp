#include "dsp/filters/Svf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "tests/dsp/core/DspBlocksTestSupport.h"
#include "dsp/filters/Biquad.h"

namespace nuvel {
namespace {

constexpr double kHalfPowerDb = -3.0102999566398120;  // 10 log10(1/2)
constexpr int kLength = 65536;

TEST(Svf, OutputsSumBackToTheInput)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double rate : test::kRates) {
        for (double hz : {20.0, 1000.0, 15000.0, 0.45 * rate}) {
            for (double q : {0.3, 0.7071, 8.0}) {
                Svf f;
                f.SetCutoff(hz, q, rate);
                for (int i = 0; i < 4000; ++i) {
                    const double x = u(rng);
                    const SvfOutputs y = f.Process(x);
                    // hp is x - k bp - lp: the identity holds to the rounding of those two subtractions (the
                    // outputs of a high-Q section reach about Q times the input).
                    ASSERT_NEAR(y.lp + f.k * y.bp + y.hp, x, 1e-14 * (1.0 + 2.0 * q)) << rate << " " << hz;
                }
            }
        }
    }
}

// The trapezoidal section with g = tan(pi f / fs) is the bilinear transform of the analog second-order
// section prewarped at f, as are the cookbook low- and high-pass: two independent forms of one filter.
TEST(Svf, LowAndHighPassEqualTheCookbookBiquads)
{
    for (double rate : test::kRates) {
        for (double hz : {50.0, 1000.0, 12000.0}) {
            for (double q : {0.5, 0.7071, 4.0}) {
                for (int kind : {1, 2}) {
                    Svf f;
                    f.SetCutoff(hz, q, rate);
                    Biquad b;
                    designBiquadLpHp(b, kind, hz, q, rate);
                    for (int i = 0; i < 3000; ++i) {
                        const double x = i == 0 ? 1.0 : (i % 200 == 7 ? -0.5 : 0.0);
                        const SvfOutputs y = f.Process(x);
                        const double want = b.Process(x);
                        // Both recursions round differently; the responses peak near 1, so 1e-11 absolute.
                        ASSERT_NEAR(kind == 1 ? y.lp : y.hp, want, 1e-11) << rate << " " << hz << " " << q << " " << i;
                    }
                }
            }
        }
    }
}

TEST(Svf, MeasuredResponses)
{
    for (double rate : test::kRates) {
        const double hz = 2000.0;
        Svf f;
        f.SetCutoff(hz, std::numbers::sqrt2 / 2.0, rate);
        std::vector<double> lp, bp, hp;
        for (int i = 0; i < kLength; ++i) {
            const SvfOutputs y = f.Process(i == 0 ? 1.0 : 0.0);
            lp.push_back(y.lp);
            bp.push_back(f.k * y.bp);
            hp.push_back(y.hp);
        }
        // Butterworth low- and high-pass: 0 dB in the pass band, half power at the cutoff; the unity-gain
        // band-pass peaks at 0 dB at the cutoff. The decayed responses measure exactly to ~1e-9 dB.
        EXPECT_NEAR(test::ResponseDb(lp, 0.0, rate), 0.0, 1e-6) << rate;
        EXPECT_NEAR(test::ResponseDb(lp, hz, rate), kHalfPowerDb, 1e-6) << rate;
        EXPECT_NEAR(test::ResponseDb(hp, rate / 2.0, rate), 0.0, 1e-6) << rate;
        EXPECT_NEAR(test::ResponseDb(hp, hz, rate), kHalfPowerDb, 1e-6) << rate;
        EXPECT_NEAR(test::ResponseDb(bp, hz, rate), 0.0, 1e-6) << rate;
        EXPECT_LT(test::ResponseDb(bp, 0.0, rate), -200.0) << rate;
    }
}

// Before its owner tunes it a section is already a stable one: the section at a quarter of the rate with Q 0.5
// (g 1, k 2), whatever reaches it first.
TEST(Svf, UntunedSectionIsTheQuarterRateOne)
{
    Svf untuned;
    Svf tuned;
    tuned.SetCutoff(12000.0, 0.5, 48000.0);
    for (int i = 0; i < 200; ++i) {
        const double x = i == 0 ? 1.0 : (i % 50 == 9 ? -0.25 : 0.0);
        const SvfOutputs a = untuned.Process(x);
        const SvfOutputs b = tuned.Process(x);
        // tan(pi / 4) rounds just below 1.
        ASSERT_NEAR(a.lp, b.lp, 1e-14) << i;
        ASSERT_NEAR(a.bp, b.bp, 1e-14) << i;
        ASSERT_NEAR(a.hp, b.hp, 1e-14) << i;
    }
}

TEST(Svf, CutoffIsLimitedAndNonFiniteInputReadsAsZero)
{
    for (double rate : test::kRates) EXPECT_EQ(svfGain(0.7 * rate, rate), svfGain(0.49 * rate, rate)) << rate;
    Svf f;
    f.SetCutoff(800.0, 2.0, 48000.0);
    Svf reference = f;
    f.Process(0.3);
    reference.Process(0.3);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
        const SvfOutputs y = f.Process(bad);
        reference.Process(0.0);
        EXPECT_TRUE(std::isfinite(y.lp) && std::isfinite(y.bp) && std::isfinite(y.hp));
    }
    EXPECT_EQ(f.ic1, reference.ic1);
    EXPECT_EQ(f.ic2, reference.ic2);
    f.Reset();
    EXPECT_EQ(f.Process(0.0).lp, 0.0);
}

}  // namespace
}  // namespace nuvel
