#include "dsp/core/Smoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/dsp/core/DspBlocksTestSupport.h"

namespace nuvel {
namespace {

// The time constants used: whole numbers of samples at every rate of the table.
constexpr double kTimes[] = {0.02, 0.1};

TEST(Smoother, CoversOneMinusOneOverEInOneTimeConstant)
{
    for (double rate : test::kRates) {
        for (double t : kTimes) {
            Smoother s;
            s.SetTime(t, rate);
            s.SetTarget(1.0);
            const int samples = static_cast<int>(t * rate + 0.5);
            for (int n = 0; n < samples; ++n) s.Step();
            // The power c^N rounds once per step: a few thousand steps stay far inside 1e-10.
            EXPECT_NEAR(s.current, 1.0 - std::exp(-1.0), 1e-10) << rate << " " << t;
            // Falling works the same way from the other side.
            s.SnapTo(2.0);
            s.SetTarget(1.0);
            for (int n = 0; n < samples; ++n) s.Step();
            EXPECT_NEAR(s.current, 1.0 + std::exp(-1.0), 1e-10) << rate << " " << t;
        }
    }
}

TEST(Smoother, LandsExactlyOnTheTargetOnceWithinTheSnapDistance)
{
    for (double rate : test::kRates) {
        Smoother s;
        s.SetTime(0.02, rate);
        s.SnapTo(-12.0);
        s.SetTarget(6.0);
        int steps = 0;
        while (!s.IsSettled() && steps < 1000000) {
            const double before = s.current;
            s.Step();
            ++steps;
            // Every value short of the target is at least the snap distance away from it.
            if (s.current != s.target) {
                ASSERT_GE(std::fabs(s.current - s.target), s.snap);
            }
            ASSERT_GT(s.current, before);
        }
        EXPECT_EQ(s.current, 6.0);
        // 18 -> 1e-9 takes ln(1.8e10) = 23.6 time constants.
        const double expected = 0.02 * rate * std::log(18.0 / 1e-9);
        EXPECT_NEAR(steps, expected, 1.0) << rate;
        EXPECT_EQ(s.Step(), 6.0);
    }
}

TEST(Smoother, NonFiniteValuesDoNotPoisonIt)
{
    // A fresh smoother rests at zero; offered only a non-finite target it stays there.
    Smoother fresh;
    fresh.SetTarget(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(fresh.Step(), 0.0);
    EXPECT_TRUE(fresh.IsSettled());

    Smoother s;
    s.SetTime(0.02, 48000.0);
    s.SnapTo(3.0);
    s.SetTarget(std::numeric_limits<double>::quiet_NaN());
    s.SetTarget(std::numeric_limits<double>::infinity());
    s.SnapTo(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(s.target, 3.0);
    EXPECT_EQ(s.current, 3.0);
    // A current value spoilt from outside lands on the target at the next step.
    s.current = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(s.Step(), 3.0);
}

TEST(Smoother, FirstStepFollowsTheTimeAndRate)
{
    // A product of time and rate that is not above 0 (a negative zero too) jumps, as does a smoother whose
    // time was never set; a time shorter than a sample still smooths, by e^(-1 / (T x rate)) per step.
    const double nan = std::nan("");
    struct Row {
        bool setTime;
        double time, rate;
        double firstStep;
    };
    const Row rows[] = {
        {false, 0.0, 0.0, 5.0},
        {true, 0.0, 48000.0, 5.0},
        {true, -0.0, 48000.0, 5.0},
        {true, 0.02, 0.0, 5.0},
        {true, -1.0, 48000.0, 5.0},
        {true, nan, 48000.0, 5.0},
        {true, 0.5 / 48000.0, 48000.0, 5.0 * (1.0 - std::exp(-2.0))},
    };
    for (const Row& r : rows) {
        Smoother s;
        if (r.setTime) s.SetTime(r.time, r.rate);
        s.SetTarget(5.0);
        EXPECT_NEAR(s.Step(), r.firstStep, 1e-12) << r.setTime << " " << r.time << " " << r.rate;
    }
}

}  // namespace
}  // namespace nuvel
