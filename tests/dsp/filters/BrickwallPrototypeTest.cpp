#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "dsp/filters/BrickwallPrototype.h"

namespace nuvel {
namespace {

using Complex = std::complex<double>;

const double kSelectivity = std::pow(2.0, -1.0 / 6.0);

// |H(j u)| of the prototype in dB, from its factored form.
double prototypeDb(const BrickwallPrototype& p, double u) {
    const Complex s(0.0, u);
    Complex h = p.K;
    for (int i = 0; i < 5; ++i) h *= (s * s + p.z[i]) / (s * s + p.a[i] * s + p.b[i]);
    return 20.0 * std::log10(std::abs(h));
}

TEST(BrickwallPrototype, CoefficientsMatchTheDesignTable) {
    struct Row {
        double z, a, b;
    };
    const Row table[5] = {
        {1.2732674372102284, 0.032641153897712355, 1.0189586740816365},
        {1.4019452636204093, 0.11841279840320555, 0.94657345761088785},
        {1.8321797344714614, 0.26767890098966779, 0.7728849665071601},
        {3.5657250637525886, 0.50298999858727766, 0.48086661389989105},
        {25.796898310892395, 0.73004603298350779, 0.19512796589390655},
    };
    const BrickwallPrototype p = Brickwall();
    // The table is good to at least 12 significant digits; the Landen steps and the complex arcsine
    // differ between C libraries in the last few ulps only.
    const double rel = 1e-12;
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(p.z[i], table[i].z, rel * table[i].z) << "pair " << i;
        EXPECT_NEAR(p.a[i], table[i].a, rel * table[i].a) << "pair " << i;
        EXPECT_NEAR(p.b[i], table[i].b, rel * table[i].b) << "pair " << i;
    }
    EXPECT_NEAR(p.K, 0.00022984538333093652, rel * 0.00022984538333093652);
}

TEST(BrickwallPrototype, LandenModuliDescend) {
    const auto m = landenModuli(kSelectivity);
    // First three given to 16 digits: a few ulps of sqrt and division.
    EXPECT_NEAR(m[0], 0.37532473063657107, 1e-15);
    EXPECT_NEAR(m[1], 0.03794014546740474, 1e-16);
    EXPECT_NEAR(m[2], 0.0003601228964789457, 1e-18);
    // The ninth is only "about" 4.8e-259; the tenth is its square over ~4, which underflows.
    EXPECT_NEAR(m[8], 4.8e-259, 0.05e-259);
    EXPECT_EQ(m[9], 0.0);
}

TEST(BrickwallPrototype, JacobiFunctionsAreOneAtTheirQuarterPeriodPoints) {
    // cos(0) and sin(pi/2) are exact, and (1 + k) w / (1 + k w^2) maps 1 onto itself in every step.
    for (double k : {0.0, 0.1, 0.5, kSelectivity, 0.99, 0.999999}) {
        const Complex cd = jacobiCd(Complex(0.0, 0.0), k);
        const Complex sn = jacobiSn(Complex(1.0, 0.0), k);
        EXPECT_NEAR(cd.real(), 1.0, 1e-15) << "k " << k;
        EXPECT_NEAR(cd.imag(), 0.0, 1e-15) << "k " << k;
        EXPECT_NEAR(sn.real(), 1.0, 1e-15) << "k " << k;
        EXPECT_NEAR(sn.imag(), 0.0, 1e-15) << "k " << k;
    }
}

TEST(BrickwallPrototype, InverseSnUndoesSn) {
    struct Row {
        double u, tolerance;
    };
    // sn(u K) flattens towards u = 1 (its derivative vanishes there), so the inverse loses half the
    // digits: about sqrt(eps) = 1.5e-8 at u = 1, 1e-13 a percent away.
    const Row rows[] = {{0.0, 1e-14}, {0.1, 1e-14}, {0.3, 1e-14}, {0.5, 1e-14}, {0.7, 1e-14},
                        {0.9, 1e-13}, {0.99, 1e-12}, {1.0, 1e-7}};
    for (double k : {kSelectivity, 0.1, 0.9}) {
        for (const Row& row : rows) {
            const Complex u = inverseJacobiSn(jacobiSn(Complex(row.u, 0.0), k), k);
            EXPECT_NEAR(u.real(), row.u, row.tolerance) << "k " << k << " u " << row.u;
            EXPECT_NEAR(u.imag(), 0.0, row.tolerance) << "k " << k << " u " << row.u;
        }
    }
}

TEST(BrickwallPrototype, PassBandRipplesWithinTenthDbAndStopBandStaysBelow72Db) {
    const BrickwallPrototype p = Brickwall();
    // The even-order elliptic response touches -0.1 dB at u = 0 and at the band edge; the equiripple
    // extremes are met to the precision of the design (about 1e-12 dB).
    const double edgeTolerance = 1e-9;
    EXPECT_NEAR(prototypeDb(p, 0.0), -0.1, edgeTolerance);
    EXPECT_NEAR(prototypeDb(p, 1.0), -0.1, edgeTolerance);
    for (int i = 0; i <= 20000; ++i) {
        const double u = i / 20000.0;
        const double db = prototypeDb(p, u);
        ASSERT_GE(db, -0.1 - edgeTolerance) << "u " << u;
        ASSERT_LE(db, edgeTolerance) << "u " << u;
    }
    // Stop band from 2^(1/6) up, swept over three decades on a fine log grid (the stop-band maxima lie
    // between the zeros; the largest one, -72.7713 dB, is at the edge itself).
    const double edge = std::pow(2.0, 1.0 / 6.0);
    for (int i = 0; i <= 200000; ++i) {
        const double u = edge * std::pow(1000.0, i / 200000.0);
        ASSERT_LE(prototypeDb(p, u), -72.77) << "u " << u;
    }
}

// The design evaluates cd off the real axis (at u - j nu), so both functions must hold for a complex u: at
// modulus 0 they are the circular cos and sin of u pi / 2, and for any modulus cd(u) = sn(u + 1), the shift by
// one quarter period.
TEST(BrickwallPrototype, JacobiFunctionsOfAComplexArgument) {
    const Complex arguments[] = {{0.3, 0.4}, {0.7, -0.25}, {-0.2, 1.1}, {0.9, 0.05}};
    const double halfPi = 0.5 * std::acos(-1.0);
    for (const Complex u : arguments) {
        SCOPED_TRACE(testing::Message() << "u " << u);
        const Complex cd0 = jacobiCd(u, 0.0), sn0 = jacobiSn(u, 0.0);
        EXPECT_NEAR(std::abs(cd0 - std::cos(u * halfPi)), 0.0, 1e-14);
        EXPECT_NEAR(std::abs(sn0 - std::sin(u * halfPi)), 0.0, 1e-14);
        for (double k : {0.5, kSelectivity, 0.99}) {
            const Complex cd = jacobiCd(u, k), sn = jacobiSn(u + 1.0, k);
            EXPECT_NEAR(std::abs(cd - sn), 0.0, 1e-12 * std::abs(cd)) << "k " << k;
        }
    }
}

}  // namespace
}  // namespace nuvel
