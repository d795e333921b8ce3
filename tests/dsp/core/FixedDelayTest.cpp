#include "dsp/core/FixedDelay.h"

#include <gtest/gtest.h>

#include <vector>

namespace nuvel {
namespace {

// The output of Size x 3 + 7 distinct inputs, then of as many again after Clear: every wrap of the ring and
// the restart from silence.
template <int Size, int Delay>
void ExpectDelayOf()
{
    FixedDelay<Size, Delay> d;
    const int length = 3 * Size + 7;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<double> in;
        for (int i = 0; i < length; ++i) {
            in.push_back(1.0 + i + 1000.0 * pass);
            const double expected = i >= Delay ? in[static_cast<size_t>(i - Delay)] : 0.0;
            ASSERT_EQ(d.Process(in.back()), expected) << Size << "/" << Delay << " pass " << pass << " sample " << i;
        }
        d.Clear();
    }
}

TEST(FixedDelay, GivesTheInputDelayWritesLaterAndSilenceAfterClear)
{
    // The engines' dry paths (81 and 10 samples in rings of 128 and 16) and the ring's extremes.
    ExpectDelayOf<128, 81>();
    ExpectDelayOf<16, 10>();
    ExpectDelayOf<2, 1>();
    ExpectDelayOf<128, 127>();
    ExpectDelayOf<64, 1>();
}

}  // namespace
}  // namespace nuvel
