#include "dsp/filters/Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "tests/dsp/core/DspBlocksTestSupport.h"

namespace nuvel {
namespace {

constexpr double kButterworthQ = std::numbers::sqrt2 / 2.0;
constexpr double kHalfPowerDb = -3.0102999566398120;  // 10 log10(1/2)
constexpr int kLength = 65536;  // the slowest section here (40 Hz at 192 kHz) has decayed below 1e-25 by then

std::vector<double> Impulse(Biquad section, int length = kLength)
{
    return test::ImpulseResponse(length, [&](double x) { return section.Process(x); });
}

TEST(Biquad, CoefficientsOfTheDocumentedLowPass)
{
    Biquad b;
    designBiquadLpHp(b, 1, 1000.0, 0.7071, 48000.0);
    // The figures are given to six decimals.
    EXPECT_EQ(b.kind, 1);
    EXPECT_NEAR(b.b0, 0.003916, 5e-7);
    EXPECT_EQ(b.b2, b.b0);
    EXPECT_NEAR(b.b1, 0.007832, 5e-7);
    EXPECT_NEAR(b.a1, -1.815340, 5e-7);
    EXPECT_NEAR(b.a2, 0.831004, 5e-7);
    // Gain 1 at 0 Hz, to rounding.
    EXPECT_NEAR((b.b0 + b.b1 + b.b2) / (1.0 + b.a1 + b.a2), 1.0, 1e-12);
    Biquad h;
    designBiquadLpHp(h, 2, 1000.0, 0.7071, 48000.0);
    EXPECT_EQ(h.kind, 2);
    EXPECT_NEAR((h.b0 - h.b1 + h.b2) / (1.0 - h.a1 + h.a2), 1.0, 1e-12);
}

TEST(Biquad, MeasuredMagnitudesAtDcCutoffAndNyquist)
{
    struct Row {
        int kind;
        double cutoffHz;
    };
    const Row rows[] = {{1, 1000.0}, {1, 5000.0}, {2, 40.0}, {2, 1000.0}, {2, 5000.0}};
    for (double rate : test::kRates) {
        for (const Row& r : rows) {
            Biquad b;
            designBiquadLpHp(b, r.kind, r.cutoffHz, kButterworthQ, rate);
            const std::vector<double> h = Impulse(b);
            const double dc = test::ResponseDb(h, 0.0, rate);
            const double nyquist = test::ResponseDb(h, rate / 2.0, rate);
            // A Butterworth section is 3.0103 dB down at its cutoff; the DFT of the decayed response is exact to
            // rounding, so 1e-6 dB.
            EXPECT_NEAR(test::ResponseDb(h, r.cutoffHz, rate), kHalfPowerDb, 1e-6) << rate << " " << r.cutoffHz;
            const double passDb = r.kind == 1 ? dc : nyquist;
            const double stopDb = r.kind == 1 ? nyquist : dc;
            EXPECT_NEAR(passDb, 0.0, 1e-6) << rate << " " << r.cutoffHz;
            // The bilinear zero at the other end: nothing left but rounding.
            EXPECT_LT(stopDb, -200.0) << rate << " " << r.cutoffHz;
        }
    }
}

TEST(Biquad, TwoSectionsMakeTheFourthOrderButterworth)
{
    for (double rate : test::kRates) {
        Biquad a, b;
        designBiquadLpHp(a, 1, 1200.0, 0.5412, rate);
        designBiquadLpHp(b, 1, 1200.0, 1.3066, rate);
        const std::vector<double> h =
            test::ImpulseResponse(kLength, [&](double x) { return b.Process(a.Process(x)); });
        // The Q values are rounded to four digits: the half-power point and the octave above move by ~1e-3 dB.
        EXPECT_NEAR(test::ResponseDb(h, 1200.0, rate), kHalfPowerDb, 0.005) << rate;
        EXPECT_NEAR(test::ResponseDb(h, 0.0, rate), 0.0, 1e-6) << rate;
        EXPECT_NEAR(test::ResponseDb(h, 600.0, rate), 10.0 * std::log10(1.0 / (1.0 + std::pow(0.5, 8))), 0.01)
            << rate;
    }
}

TEST(Biquad, CutoffIsLimitedTo049OfTheRate)
{
    Biquad limited, reference;
    designBiquadLpHp(limited, 1, 30000.0, 0.7071, 48000.0);
    designBiquadLpHp(reference, 1, 23520.0, 0.7071, 48000.0);
    EXPECT_EQ(limited.b0, reference.b0);
    EXPECT_EQ(limited.b1, reference.b1);
    EXPECT_EQ(limited.a1, reference.a1);
    EXPECT_EQ(limited.a2, reference.a2);
    for (double rate : test::kRates) {
        for (int kind : {1, 2}) {
            designBiquadLpHp(limited, kind, 0.6 * rate, 2.0, rate);
            designBiquadLpHp(reference, kind, 0.49 * rate, 2.0, rate);
            EXPECT_EQ(limited.b0, reference.b0) << rate;
            EXPECT_EQ(limited.a1, reference.a1) << rate;
            EXPECT_EQ(limited.a2, reference.a2) << rate;
        }
    }
}

TEST(Biquad, PassThroughCases)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        int kind;
        double cutoffHz, q, rate;
    };
    const Row rows[] = {
        {0, 1000.0, 0.7071, 48000.0}, {1, 0.0, 0.7071, 48000.0}, {2, -5.0, 0.7071, 48000.0},
        {1, 1000.0, 0.7071, 0.0},     {2, 1000.0, 0.7071, -1.0}, {1, nan, 0.7071, 48000.0},
        {1, 1000.0, 0.7071, nan},     {1, 1000.0, 0.0, 48000.0}, {2, 1000.0, nan, 48000.0},
    };
    for (const Row& r : rows) {
        Biquad b;
        designBiquadLpHp(b, 1, 500.0, 1.0, 44100.0);  // a design to overwrite
        b.s1 = 0.25;
        b.s2 = -0.5;
        designBiquadLpHp(b, r.kind, r.cutoffHz, r.q, r.rate);
        EXPECT_EQ(b.kind, 0) << r.kind << " " << r.cutoffHz << " " << r.q << " " << r.rate;
        EXPECT_EQ(b.b0, 1.0);
        EXPECT_EQ(b.b1, 0.0);
        EXPECT_EQ(b.b2, 0.0);
        EXPECT_EQ(b.a1, 0.0);
        EXPECT_EQ(b.a2, 0.0);
        // The design never touches the state.
        EXPECT_EQ(b.s1, 0.25);
        EXPECT_EQ(b.s2, -0.5);
    }
}

TEST(Biquad, NonFiniteInputAndResetRecovery)
{
    Biquad b;
    designBiquadLpHp(b, 2, 300.0, 0.7071, 48000.0);
    const std::vector<double> fresh = Impulse(b, 2000);
    // Not-a-number and infinite samples read as 0: the state stays finite and the filter goes on.
    Biquad fed = b;
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_TRUE(std::isfinite(fed.Process(bad)));
    EXPECT_EQ(Impulse(fed, 2000), fresh);
    // A state that overflowed is cleared by Reset, after which the first-run response comes back.
    Biquad spoilt = b;
    spoilt.s1 = std::numeric_limits<double>::quiet_NaN();
    spoilt.s2 = std::numeric_limits<double>::infinity();
    spoilt.Reset();
    EXPECT_EQ(Impulse(spoilt, 2000), fresh);
}

}  // namespace
}  // namespace nuvel
