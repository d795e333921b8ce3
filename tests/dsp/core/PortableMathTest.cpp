// The portable sine, cosine, tangent and exponentials against long-double references (the runtime's own
// functions at extended precision, rounded to double), their special values, and the identities that hold far
// out where the references lose accuracy themselves. That every build computes the same bits is measured from
// outside by family_wine_render_<k> (the Windows build's renders against the Linux build's).
#include "dsp/core/PortableMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "tests/support/ArrayKernelCheck.h"

namespace nuvel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
    const char* name;
    double (*portable)(double);
    long double (*reference)(long double);
    double from, to;
    std::int64_t maxUlps;
    bool isTrigonometric;
};

// Where the callers use them (phases of a period, filter design angles, decays and octaves) and beyond. Some
// runtimes' long-double sine reduces by a pi of 66 bits (x87), which is a part in 1e19 of the argument: the
// trigonometric ranges stay within a few periods and leave out the angles within 0.05 of a zero of the sine or
// the cosine, where that error would be a sizeable share of the result. Measured worst in the Linux build:
// 1 ulp (sin, exp, exp2), 2 (cos), 3 (tan).
const Case kCases[] = {
    {"sin", portableSin, [](long double x) { return std::sin(x); }, -8.0, 8.0, 2, true},
    {"cos", portableCos, [](long double x) { return std::cos(x); }, -8.0, 8.0, 2, true},
    {"tan", portableTan, [](long double x) { return std::tan(x); }, -8.0, 8.0, 4, true},
    {"tan near 0", portableTan, [](long double x) { return std::tan(x); }, -1e-3, 1e-3, 4, false},
    {"exp", portableExp, [](long double x) { return std::exp(x); }, -708.0, 709.0, 2, false},
    {"exp near 0", portableExp, [](long double x) { return std::exp(x); }, -1.0, 1.0, 2, false},
    {"exp2", portableExp2, [](long double x) { return std::exp2(x); }, -1022.0, 1023.0, 2, false},
    {"exp2 near 0", portableExp2, [](long double x) { return std::exp2(x); }, -1.0, 1.0, 2, false},
};

TEST(PortableMathTest, WithinAFewUlpsOfTheReference)
{
    constexpr int kCount = 200001;
    for (const Case& c : kCases) {
        std::int64_t worst = 0;
        double worstX = 0.0;
        for (int i = 0; i < kCount; ++i) {
            // Steps of an irrational share of the range, so no argument sits on a multiple of pi/2 or ln 2.
            const double t = std::fmod(i * std::numbers::phi, 1.0);
            const double x = c.from + (c.to - c.from) * t;
            const double expected = static_cast<double>(c.reference(x));
            if (c.isTrigonometric && (std::fabs(std::sin(x)) < 0.05 || std::fabs(std::cos(x)) < 0.05)) continue;
            const std::int64_t d = test::UlpDistance(c.portable(x), expected);
            if (d > worst) worst = d, worstX = x;
        }
        EXPECT_LE(worst, c.maxUlps) << c.name << " at " << worstX;
    }
}

TEST(PortableMathTest, SpecialValues)
{
    for (double (*f)(double) : {portableSin, portableCos, portableTan, portableExp, portableExp2})
        EXPECT_TRUE(std::isnan(f(kNaN)));
    for (double (*f)(double) : {portableSin, portableCos, portableTan}) {
        EXPECT_TRUE(std::isnan(f(kInf)));
        EXPECT_TRUE(std::isnan(f(-kInf)));
    }
    EXPECT_EQ(portableSin(0.0), 0.0);
    EXPECT_EQ(portableCos(0.0), 1.0);
    EXPECT_EQ(portableTan(0.0), 0.0);
    EXPECT_EQ(portableExp(0.0), 1.0);
    EXPECT_EQ(portableExp(kInf), kInf);
    EXPECT_EQ(portableExp(-kInf), 0.0);
    EXPECT_EQ(portableExp(710.0), kInf);
    EXPECT_TRUE(std::isfinite(portableExp(709.7)));
    // The subnormal tail: e^-745 is the smallest subnormal, rounded.
    EXPECT_EQ(portableExp(-745.0), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(portableExp(-746.5), 0.0);
    EXPECT_EQ(portableExp2(kInf), kInf);
    EXPECT_EQ(portableExp2(-kInf), 0.0);
    EXPECT_EQ(portableExp2(1024.0), kInf);
    // Whole octaves are exact powers of two, normal and subnormal.
    for (int k = -1074; k <= 1023; ++k)
        ASSERT_EQ(portableExp2(k), std::ldexp(1.0, k)) << k;
}

// Far out the reduction by pi/2 still leaves a sine and a cosine of the same angle.
TEST(PortableMathTest, SineAndCosineAgreeFarOut)
{
    for (double x = 1e3; x < 1e6; x *= 1.0137) {
        const double s = portableSin(x), c = portableCos(x);
        EXPECT_NEAR(s * s + c * c, 1.0, 1e-15) << x;
        EXPECT_NEAR(portableTan(x) * c, s, 1e-14) << x;
        EXPECT_EQ(portableSin(-x), -s) << x;
    }
}

}  // namespace
}  // namespace nuvel
