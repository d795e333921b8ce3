/*
 * Checks the two rounding functions over a table of halves and near-halves, then the int version's
 * limits and its NaN result.
 */
#include "dsp/Rounding.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>

namespace nuvel {
namespace {

TEST(Rounding, HalvesGoAwayFromZero)
{
    struct Row {
        double in;
        int out;
    };
    // 0.49999999999999994 is the double just below one half: adding 0.5 and flooring would give 1,
    // not 0.
    const Row rows[] = {
        {0.5, 1},   {-0.5, -1}, {1.5, 2},  {2.5, 3},     {-2.5, -3},     {-2.4999, -2}, {2.4999, 2},
        {0.0, 0},   {-0.0, 0},  {0.49999999999999994, 0}, {1323.0, 1323}, {220.5, 221},  {-220.5, -221},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(roundToInt(r.in), r.out) << r.in;
        EXPECT_EQ(roundHalfAwayFromZero(r.in), static_cast<double>(r.out)) << r.in;
    }
}

TEST(Rounding, IntConversionIsClampedAndNaNIsZero)
{
    EXPECT_EQ(roundToInt(1e300), INT_MAX);
    EXPECT_EQ(roundToInt(-1e300), INT_MIN);
    EXPECT_EQ(roundToInt(std::numeric_limits<double>::infinity()), INT_MAX);
    EXPECT_EQ(roundToInt(-std::numeric_limits<double>::infinity()), INT_MIN);
    EXPECT_EQ(roundToInt(std::numeric_limits<double>::quiet_NaN()), 0);
    // Here rounding, not clamping, gives INT_MAX: the half goes up to 2147483647.
    EXPECT_EQ(roundToInt(2147483646.5), INT_MAX);
}

}  // namespace
}  // namespace nuvel
