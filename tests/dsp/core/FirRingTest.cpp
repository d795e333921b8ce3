#include "dsp/core/FirRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>

#include "tests/dsp/core/DspBlocksTestSupport.h"

namespace nuvel {
namespace {

TEST(FirRing, WindowEqualsAPlainDelayLine)
{
    // Sizes at the ring's edges and the 1 ms kernels of each rate.
    std::vector<int> sizes = {1, 2, 3, 127, 128};
    for (double rate : test::kRates) sizes.push_back(static_cast<int>(std::lround(0.001 * rate)));
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n : sizes) {
        FirRing ring;
        ring.Prepare(n);
        ASSERT_EQ(ring.Size(), n);
        // Fresh, then again after Reset: a reset ring is a delay line of zeros like a fresh one.
        for (int pass = 0; pass < 2; ++pass) {
            std::deque<double> delay(static_cast<size_t>(n), 0.0);  // oldest first
            for (int i = 0; i < 3 * n + 5; ++i) {
                const double x = u(rng);
                ring.Push(x);
                delay.pop_front();
                delay.push_back(x);
                const double* w = ring.Window();
                for (int j = 0; j < n; ++j)
                    ASSERT_EQ(w[j], delay[static_cast<size_t>(j)])
                        << "size " << n << " pass " << pass << " push " << i << " tap " << j;
            }
            ring.Reset();
            for (int j = 0; j < n; ++j) ASSERT_EQ(ring.Window()[j], 0.0);
        }
    }
    // A size below one keeps one tap, the newest sample.
    for (int n : {0, -3}) {
        FirRing ring;
        ring.Prepare(n);
        ASSERT_EQ(ring.Size(), 1) << n;
        ring.Push(0.5);
        EXPECT_EQ(ring.Window()[0], 0.5) << n;
    }
}

}  // namespace
}  // namespace nuvel
