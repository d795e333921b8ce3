#include "dsp/core/SlidingMax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/dsp/core/DspBlocksTestSupport.h"

namespace nuvel {
namespace {

double BruteMax(const std::vector<double>& x, size_t end, int window)
{
    const size_t first = end + 1 >= static_cast<size_t>(window) ? end + 1 - static_cast<size_t>(window) : 0;
    double m = -std::numeric_limits<double>::infinity();
    for (size_t i = first; i <= end; ++i)
        if (!std::isnan(x[i])) m = std::max(m, x[i]);
    return m;
}

// Random input with runs, plateaus (equal values) and falling stretches, which exercise both queue ends.
std::vector<double> Signal(int length, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        const int shape = (i / 97) % 3;
        x[static_cast<size_t>(i)] = shape == 0 ? u(rng) : (shape == 1 ? std::round(u(rng) * 3.0) : -0.001 * i);
    }
    return x;
}

TEST(SlidingMax, EqualsTheBruteForceMaximum)
{
    // Windows of 5 ms look-ahead at each rate, and the small ones that end at the queue's edges; a window
    // prepared below 1 is 1.
    std::vector<int> windows = {-3, 0, 1, 2, 3, 16, 17};
    for (double rate : test::kRates) windows.push_back(static_cast<int>(std::lround(0.005 * rate)));
    for (int window : windows) {
        const std::vector<double> x = Signal(6000, static_cast<unsigned>(window));
        SlidingMax m;
        m.Prepare(window);
        EXPECT_EQ(m.Window(), std::max(window, 1));
        for (size_t i = 0; i < x.size(); ++i) {
            const double got = m.Push(x[i]);
            ASSERT_EQ(got, BruteMax(x, i, std::max(window, 1))) << "window " << window << " sample " << i;
            ASSERT_EQ(m.Max(), got);
        }
    }
}

TEST(SlidingMax, NaNNeverWinsAndLeavesNoTrace)
{
    std::vector<double> x = Signal(3000, 5);
    for (size_t i = 0; i < x.size(); i += 37) x[i] = std::numeric_limits<double>::quiet_NaN();
    for (size_t i = 1000; i < 1020; ++i) x[i] = std::numeric_limits<double>::quiet_NaN();
    SlidingMax m;
    m.Prepare(8);
    for (size_t i = 0; i < x.size(); ++i) {
        const double got = m.Push(x[i]);
        ASSERT_FALSE(std::isnan(got)) << i;
        ASSERT_EQ(got, BruteMax(x, i, 8)) << i;
    }
}

TEST(SlidingMax, WindowChangesAndReset)
{
    const std::vector<double> x = Signal(4000, 9);
    SlidingMax m;
    m.Prepare(300);
    EXPECT_EQ(m.Max(), -std::numeric_limits<double>::infinity());
    for (size_t i = 0; i < 2000; ++i) m.Push(x[i]);
    // A shorter window holds at once.
    m.SetWindow(40);
    for (size_t i = 2000; i < 2600; ++i) ASSERT_EQ(m.Push(x[i]), BruteMax(x, i, 40)) << i;
    // A longer one holds once it has been filled; longer than prepared is clamped.
    m.SetWindow(1000);
    EXPECT_EQ(m.Window(), 300);
    for (size_t i = 2600; i < 2900; ++i) m.Push(x[i]);
    for (size_t i = 2900; i < 4000; ++i) ASSERT_EQ(m.Push(x[i]), BruteMax(x, i, 300)) << i;
    m.Reset();
    EXPECT_EQ(m.Max(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(m.Push(-5.0), -5.0);
    // A window asked below 1 is 1: the older, larger value is out at once.
    m.SetWindow(0);
    EXPECT_EQ(m.Window(), 1);
    EXPECT_EQ(m.Push(-6.0), -6.0);
}

// The block-wise form against the brute force: windows that divide the signal's plateaus and falls or not, the
// window as long as what was prepared, not-a-number runs, and a window change and a reset part-way through.
TEST(BlockSlidingMax, EqualsTheBruteForceMaximum)
{
    std::vector<int> windows = {1, 2, 3, 16, 17, 48, 97, 512};
    for (double rate : test::kRates) windows.push_back(static_cast<int>(std::lround(0.005 * rate)));
    for (int window : windows) {
        std::vector<double> x = Signal(6000, static_cast<unsigned>(window) + 100);
        for (size_t i = 0; i < x.size(); i += 41) x[i] = std::numeric_limits<double>::quiet_NaN();
        for (size_t i = 3000; i < 3000 + static_cast<size_t>(window) + 5; ++i)
            x[i] = std::numeric_limits<double>::quiet_NaN();
        BlockSlidingMax m;
        m.Prepare(std::max(window, 512));
        m.SetWindow(window);
        for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(m.Push(x[i]), BruteMax(x, i, window)) << window << " " << i;
    }
    const std::vector<double> x = Signal(3000, 3);
    BlockSlidingMax m;
    m.Prepare(200);
    for (size_t i = 0; i < 1000; ++i) m.Push(x[i]);
    // A new window, or a reset, forgets what came before.
    m.SetWindow(30);
    const std::vector<double> afterChange(x.begin() + 1000, x.begin() + 2000);
    for (size_t i = 0; i < afterChange.size(); ++i) ASSERT_EQ(m.Push(afterChange[i]), BruteMax(afterChange, i, 30)) << i;
    m.SetWindow(5000);
    EXPECT_EQ(m.Window(), 200);
    m.Push(1e9);
    m.Reset();
    const std::vector<double> afterReset(x.begin() + 2000, x.end());
    for (size_t i = 0; i < afterReset.size(); ++i) ASSERT_EQ(m.Push(afterReset[i]), BruteMax(afterReset, i, 200)) << i;
}

}  // namespace
}  // namespace nuvel
