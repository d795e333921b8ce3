// The passive network: its gain at 0 Hz for the low controls, the low boost's response, the prototype's
// polynomials against the impedances, the zeros that do not exist, and the clamps.
#include <cmath>
#include <complex>
#include <numbers>

#include <gtest/gtest.h>

#include "plugins/eskari/EskariNetwork.h"

namespace nuvel::eskari {
namespace {

using Complex = std::complex<double>;

// Horner's scheme from the highest coefficient down, with c in ascending powers, so c must hold
// degree + 1 entries. For c = {2, 3, 4} at s = 2, v goes 4, 11, 24.
Complex Eval(const double* c, int degree, Complex s)
{
    Complex v = c[degree];
    for (int i = degree - 1; i >= 0; --i)
        v = v * s + c[i];
    return v;
}

// Each row is checked by two routes: the prototype's gain, and the impedances at 0 Hz over
// kFlatGain. The prototype's gain is already relative to flat, hence no division there. Both
// controls at 10 give 1.975, not the product of the single gains (about 0.75), so they can't be
// tested as independent stages.
TEST(EskariNetwork, GainAtZeroHertz)
{
    const struct {
        double lowBoost, lowAtten, gain;
    } cases[] = {
        {0, 0, 1.0},
        {10, 0, 5.854680840430924},
        {5, 0, 1.9368507486539663},
        {0, 10, 0.12756859290490694},
        {0, 5, 0.45270137858595105},
        {10, 10, 1.9754193990266686},
    };
    for (const auto& c : cases) {
        NetworkSetup setup;
        setup.lowBoost = c.lowBoost;
        setup.lowAtten = c.lowAtten;
        EXPECT_NEAR(networkPrototype(setup).gain, c.gain, 1e-12) << c.lowBoost << " / " << c.lowAtten;
        EXPECT_NEAR(std::abs(analogNetworkResponse(networkElementValues(setup), 0.0)) / kFlatGain, c.gain, 1e-12);
    }
}

TEST(EskariNetwork, LowBoostAt60Hertz)
{
    NetworkSetup setup;
    setup.lowBoost = 10;
    setup.lowFreqHz = 60;
    const NetworkElements e = networkElementValues(setup);
    // The tolerances are absolute. At 8 kHz the response is only 0.005 above flat, so 0.01 there
    // would also accept a cut.
    const struct {
        double hz, gain, tolerance;
    } points[] = {{20, 5.80, 0.01}, {100, 4.86, 0.01}, {1000, 1.30, 0.01}, {8000, 1.005, 0.001}};
    for (const auto& p : points)
        EXPECT_NEAR(std::abs(analogNetworkResponse(e, p.hz)) / kFlatGain, p.gain, p.tolerance) << p.hz << " Hz";
}

// The polynomials and the impedances are two routes to the same response, for settings that use every branch.
TEST(EskariNetwork, PolynomialsEqualTheImpedances)
{
    // Values are matched by position, so reordering NetworkSetup's members changes what these rows
    // set.
    const NetworkSetup setups[] = {
        {},
        {10, 0, 60, 0, 0, 8000, 0, 10000},
        {4, 7, 100, 3, 6, 5000, 2, 12000},
        {0, 0, 30, 10, 10, 12000, 10, 5000},
        {8, 8, 20, 1, 3, 3000, 9, 20000},
    };
    for (const NetworkSetup& setup : setups) {
        const NetworkElements e = networkElementValues(setup);
        const NetworkPolynomials h = networkPolynomials(e);
        // Geometric steps spread 26 points evenly over the log axis, the last near 26.2 kHz.
        for (double hz = 10; hz < 30000; hz *= 1.37) {
            // The polynomials take s in units of 1 kHz without 2 pi: 2000 Hz is 2j. The
            // prototype's roots below are in radians per second instead.
            const Complex s(0.0, hz / 1000.0);
            const Complex byPolynomials = Eval(h.num, 5, s) / Eval(h.den, 5, s);
            const Complex byImpedances = analogNetworkResponse(e, hz);
            // The error is relative, so deep cuts are held as tightly as boosts. Neither side is
            // divided by kFlatGain, as both carry it.
            EXPECT_NEAR(std::abs(byPolynomials - byImpedances) / std::abs(byImpedances), 0.0, 1e-9) << hz << " Hz";
        }
    }
}

// The prototype's zeros and poles rebuild the response's shape: |H(jw)| / |H(0)| from the roots equals the network's.
TEST(EskariNetwork, ZerosAndPolesRebuildTheResponse)
{
    const NetworkSetup setups[] = {
        {10, 0, 60, 0, 0, 8000, 0, 10000},
        {4, 7, 100, 3, 6, 5000, 2, 12000},
        {8, 8, 20, 1, 3, 3000, 9, 20000},
    };
    for (const NetworkSetup& setup : setups) {
        const AnalogPrototype proto = networkPrototype(setup);
        const NetworkElements e = networkElementValues(setup);
        // Each factor (s - r) / -r is 1 at s = 0, so the product carries only the shape and
        // proto.gain sets the level. A missing root must be skipped, which leaves its factor at 1.
        auto fromRoots = [&](double hz) {
            const Complex s(0.0, 2 * std::numbers::pi * hz);
            Complex v = 1.0;
            for (int i = 0; i < 5; ++i) {
                if (proto.zeros[i].real() != kMissingRoot)
                    v *= (s - proto.zeros[i]) / -proto.zeros[i];
                if (proto.poles[i].real() != kMissingRoot)
                    v /= (s - proto.poles[i]) / -proto.poles[i];
            }
            return std::abs(v) * proto.gain;
        };
        for (double hz : {20.0, 200.0, 2000.0, 9000.0, 18000.0}) {
            const double want = std::abs(analogNetworkResponse(e, hz)) / kFlatGain;
            EXPECT_NEAR(fromRoots(hz) / want, 1.0, 1e-6) << hz << " Hz";
        }
        // The sections get whole conjugate pairs: each group's product is real.
        const Complex second = proto.poles[0] * proto.poles[1];
        // A pair a ± jb multiplies to the real a² + b², e.g. -1 ± 2j to 5; a pair split across the
        // two groups would leave an imaginary part in both products.
        const Complex third = proto.poles[2] * proto.poles[3] * proto.poles[4];
        EXPECT_NEAR(second.imag(), 0.0, 1e-6 * std::abs(second));
        EXPECT_NEAR(third.imag(), 0.0, 1e-6 * std::abs(third));
    }
}

TEST(EskariNetwork, MissingZerosAndShareFactors)
{
    NetworkSetup setup;
    setup.lowBoost = 5;
    EXPECT_EQ(networkPrototype(setup).zeros[0], Complex(kMissingRoot)) << "no low attenuation";
    // Clears the low boost of the first case, so only the low attenuation acts from here.
    setup = {};
    setup.lowAtten = 5;
    const AnalogPrototype proto = networkPrototype(setup);
    EXPECT_EQ(proto.zeros[4], Complex(kMissingRoot)) << "no low boost: NL of degree 1";
    // With the high attenuation at 0 too, NL and DL share (1 + u S): a zero and a pole at -1 / (200 cAtten).
    const double shared = -1.0 / (200.0 * networkElementValues(setup).cAtten);
    EXPECT_NEAR(proto.zeros[1].real(), shared, 1e-6 * std::fabs(shared));
    double nearest = INFINITY;
    // The pole is searched for in every slot, so the check doesn't depend on the order of the
    // poles.
    for (const Complex& p : proto.poles)
        nearest = std::min(nearest, std::abs(p - shared));
    EXPECT_LT(nearest, 1e-4 * std::fabs(shared));
}

TEST(EskariNetwork, FrequenciesAreClamped)
{
    // Exact equality works because equal clamped inputs run through the same arithmetic. It also
    // catches a NaN that gets through, since NaN never equals itself.
    auto same = [](const NetworkSetup& a, const NetworkSetup& b) {
        const NetworkElements x = networkElementValues(a);
        const NetworkElements y = networkElementValues(b);
        return x.cLowBoost == y.cLowBoost && x.cLowAtten == y.cLowAtten && x.lHigh == y.lHigh && x.cHigh == y.cHigh &&
               x.cAtten == y.cAtten;
    };
    // Each setup changes one frequency from the defaults, so a mismatch points to that frequency's
    // clamp.
    NetworkSetup low, lowest, high, highest, nan, floor;
    low.lowFreqHz = 2;
    lowest.lowFreqHz = 5;
    high.highFreqHz = 50000;
    highest.highFreqHz = 40000;
    // A NaN must land on the lower limit, 500 Hz, not on the default or the upper one.
    nan.attenFreqHz = std::nan("");
    floor.attenFreqHz = 500;
    EXPECT_TRUE(same(low, lowest));
    EXPECT_TRUE(same(high, highest));
    EXPECT_TRUE(same(nan, floor));
    // Controls beyond their ranges, or not numbers, clamp too.
    NetworkSetup wild;
    wild.lowBoost = 50;
    wild.highBoost = std::nan("");
    const NetworkElements e = networkElementValues(wild);
    EXPECT_DOUBLE_EQ(e.rLowBoost, 30000.0);
    // A NaN amount also falls to the bottom of its range, which here is a fraction of exactly 0.
    EXPECT_EQ(e.boostFraction, 0.0);
}

} // namespace
} // namespace nuvel::eskari
