#include "dsp/core/PathSwitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/dsp/core/DspBlocksTestSupport.h"

namespace nuvel {
namespace {

// 30 ms in samples at each rate of the table.
int SwitchSamples(double rate) { return static_cast<int>(std::lround(0.03 * rate)); }

TEST(PathSwitch, FullSwitchIsARaisedCosineOfExactlyThirtyMilliseconds)
{
    for (double rate : test::kRates) {
        PathSwitch s;
        s.SetTime(PathSwitch::kDefaultTimeSeconds, rate);
        EXPECT_TRUE(s.IsAtRest());
        EXPECT_EQ(s.Gains().a, 1.0);
        EXPECT_EQ(s.Gains().b, 0.0);
        s.SetTarget(1.0);
        const int n = SwitchSamples(rate);
        double previous = 0.0;
        std::vector<double> weights(static_cast<size_t>(n) + 1, 0.0);
        for (int i = 1; i <= n; ++i) {
            const PathGains g = s.Step();
            weights[static_cast<size_t>(i)] = g.b;
            // The two gains are 1 - w and w: their sum rounds to 1 within an ulp.
            ASSERT_NEAR(g.a + g.b, 1.0, 1e-15) << rate << " " << i;
            // The shape: the step sum drifts by at most a few ulps per sample from i / n.
            ASSERT_NEAR(g.b, 0.5 - 0.5 * std::cos(std::numbers::pi * i / n), 1e-12) << rate << " " << i;
            ASSERT_GE(g.b, previous);
            previous = g.b;
            if (i < n) {
                ASSERT_FALSE(s.IsDone()) << rate << " " << i;
            }
        }
        EXPECT_TRUE(s.IsDone()) << rate;
        EXPECT_TRUE(s.IsAtRest()) << rate;
        EXPECT_EQ(s.position, 1.0);
        EXPECT_EQ(s.Gains().a, 0.0);
        EXPECT_EQ(s.Gains().b, 1.0);
        // Point-symmetric about the middle: the fade-in of one path mirrors the fade-out of the other.
        for (int i = 1; i < n; ++i) ASSERT_NEAR(weights[static_cast<size_t>(i)] + weights[static_cast<size_t>(n - i)], 1.0, 1e-12) << rate << " " << i;
        // And back down in the same number of samples.
        s.SetTarget(0.0);
        for (int i = 1; i < n; ++i) {
            s.Advance();
            ASSERT_FALSE(s.IsDone()) << rate << " " << i;
        }
        s.Advance();
        EXPECT_TRUE(s.IsAtRest());
        EXPECT_EQ(s.Weight(), 0.0);
    }
}

TEST(PathSwitch, TurningBackHalfWayReturnsFromWhereItIs)
{
    for (double rate : test::kRates) {
        PathSwitch s;
        s.SetTime(0.01, rate);
        const int n = static_cast<int>(std::lround(0.01 * rate));
        s.SetTarget(1.0);
        const int forward = n / 3;
        for (int i = 0; i < forward; ++i) s.Advance();
        const double reached = s.Weight();
        s.SetTarget(0.0);
        // One sample back gives the weight of one sample less, and it is home after as many samples as it went.
        s.Advance();
        EXPECT_LT(s.Weight(), reached);
        for (int i = 1; i < forward; ++i) {
            ASSERT_GE(s.position, 0.0);
            ASSERT_FALSE(s.IsDone()) << rate << " " << i;
            s.Advance();
        }
        EXPECT_TRUE(s.IsAtRest()) << rate;
        EXPECT_EQ(s.position, 0.0);
    }
}

TEST(PathSwitch, TargetsAreClampedAndNaNIgnored)
{
    PathSwitch s;
    s.SetTarget(7.0);
    EXPECT_EQ(s.target, 1.0);
    s.SetTarget(-2.0);
    EXPECT_EQ(s.target, 0.0);
    s.SnapTo(1.0);
    s.SetTarget(std::nan(""));
    s.SnapTo(std::nan(""));
    EXPECT_EQ(s.target, 1.0);
    EXPECT_EQ(s.position, 1.0);
    EXPECT_TRUE(s.IsAtRest());
    // A stop part-way is done but not at rest: both paths are still heard.
    s.SetTarget(0.25);
    s.SnapToTarget();
    EXPECT_TRUE(s.IsDone());
    EXPECT_FALSE(s.IsAtRest());
    EXPECT_NEAR(s.Gains().b, 0.5 - 0.5 * std::cos(std::numbers::pi * 0.25), 1e-15);
    // A time shorter than a sample switches in one, also the whole way from one path to the other.
    s.SetTime(0.0, 48000.0);
    s.SetTarget(1.0);
    s.Advance();
    EXPECT_TRUE(s.IsAtRest());
    s.SetTarget(0.0);
    s.Advance();
    EXPECT_TRUE(s.IsAtRest());
}

TEST(PathSwitch, BlendIsExactlyEachPathAtItsEnd)
{
    // At a weight of 0 or below the result is path A and at 1 or above path B, bit for bit, whatever the
    // other path holds: a + (b - a) w alone would round (1e20 and 1 at w = 1 give 0) or turn a silent
    // infinite path into not-a-number.
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double a, b, w, expected;
    };
    const Row rows[] = {
        {0.25, inf, 0.0, 0.25},  {0.25, inf, -0.5, 0.25}, {1e20, 1.0, 1.0, 1.0},
        {inf, 0.75, 1.0, 0.75}, {inf, 0.75, 1.5, 0.75},   {2.0, 4.0, 0.25, 2.5},
    };
    for (const Row& r : rows) EXPECT_EQ(blendPaths(r.a, r.b, r.w), r.expected) << r.a << " " << r.b << " " << r.w;
}

}  // namespace
}  // namespace nuvel
