/*
 * Checks rounding to the nearest whole number in two forms, one returning a double and one an int,
 * against exact expected values. Ordinary inputs go through both from one table; the other tests
 * take the forms apart where an int cannot hold what a double can.
 */
#include "dsp/core/Rounding.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace nuvel {
namespace {

TEST(Rounding, HalvesGoAwayFromZero)
{
    struct Row {
        double in;
        int out;
    };
    const Row rows[] = {
        {0.5, 1},   {-0.5, -1}, {1.5, 2},  {2.5, 3},     {-2.5, -3},     {-2.4999, -2}, {2.4999, 2},
        {0.0, 0},   {-0.0, 0},  {1323.0, 1323}, {220.5, 221},  {-220.5, -221},
        // The largest double below a half: adding 0.5 and flooring would give 1.
        {0.49999999999999994, 0}, {-0.49999999999999994, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(roundToInt(r.in), r.out) << r.in;
        EXPECT_EQ(roundHalfAwayFromZero(r.in), static_cast<double>(r.out)) << r.in;
    }
}

TEST(Rounding, LargeAndSpecialValuesKeepTheirValue)
{
    // 2^52 + 1 and 2^53 - 1 are whole already; adding 0.5 to them would round to the next even number.
    EXPECT_EQ(roundHalfAwayFromZero(4503599627370497.0), 4503599627370497.0);
    EXPECT_EQ(roundHalfAwayFromZero(-9007199254740991.0), -9007199254740991.0);
    // Just under 2^52 doubles are 0.5 apart, so this is the largest one with a fraction; its half
    // goes up to 2^52.
    EXPECT_EQ(roundHalfAwayFromZero(4503599627370495.5), 4503599627370496.0);
    EXPECT_EQ(roundHalfAwayFromZero(1e300), 1e300);
    EXPECT_EQ(roundHalfAwayFromZero(-std::numeric_limits<double>::infinity()), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(roundHalfAwayFromZero(std::numeric_limits<double>::quiet_NaN())));
    // The result is negative zero, which EXPECT_EQ would accept as 0.0, so the sign is checked by
    // itself.
    EXPECT_TRUE(std::signbit(roundHalfAwayFromZero(-0.25)));
}

TEST(Rounding, IntConversionIsClampedAndNaNIsZero)
{
    EXPECT_EQ(roundToInt(1e300), INT_MAX);
    EXPECT_EQ(roundToInt(-1e300), INT_MIN);
    EXPECT_EQ(roundToInt(std::numeric_limits<double>::infinity()), INT_MAX);
    EXPECT_EQ(roundToInt(-std::numeric_limits<double>::infinity()), INT_MIN);
    EXPECT_EQ(roundToInt(std::numeric_limits<double>::quiet_NaN()), 0);
    // Reaches INT_MAX by rounding its half up, not by clamping.
    EXPECT_EQ(roundToInt(2147483646.5), INT_MAX);
}

}  // namespace
}  // namespace nuvel
