/*
 * Sends known signals through Up and straight into Down, so what comes out shows the pair's own
 * delay, gain and memory. A channel keeps filter history between calls, so samples must arrive in
 * order and a run that has to start from silence needs a new object or a Clear first. The early
 * tests measure delay and level within tolerances; the later ones compare two runs and demand
 * exact equality.
 */
#include "dsp/saturation/Fir2xChannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "tests/support/SaturationTestSupport.h"

namespace nuvel {
namespace {

// Up then Down with nothing between, in calls of `block` samples.
std::vector<double> roundTrip(Fir2xChannel& ch, const std::vector<double>& x, int block)
{
    const int length = static_cast<int>(x.size());
    std::vector<double> first(length), second(length), y(length);
    for (int at = 0; at < length; at += block) {
        // The last call may be shorter: 400 samples in blocks of 64 make six full calls and one of
        // 16.
        const int n = std::min(block, length - at);
        ch.Up(x.data() + at, n, first.data() + at, second.data() + at);
        ch.Down(first.data() + at, second.data() + at, n, y.data() + at, true);
    }
    return y;
}

TEST(Fir2xChannel, ImpulsePeaksAtTheLatency)
{
    auto ch = std::make_unique<Fir2xChannel>();
    const std::vector<double> y = roundTrip(*ch, test::impulse(400), 64);
    const auto peak = std::max_element(y.begin(), y.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(peak - y.begin(), Fir2xChannel::kLatency);
    // Linear phase: the response is symmetric around its peak.
    for (int d = 1; d < 68; ++d) EXPECT_NEAR(y[68 - d], y[68 + d], 1e-15) << d;
}

TEST(Fir2xChannel, DcPassesWithUnityGain)
{
    auto ch = std::make_unique<Fir2xChannel>();
    const std::vector<double> y = roundTrip(*ch, std::vector<double>(1000, 0.25), 64);
    // The first 200 samples are skipped because the filters start from silence and need time to
    // settle at the constant level.
    for (int n = 200; n < 1000; ++n) EXPECT_NEAR(y[n], 0.25, 1e-12) << n;
}

// Any split of the input gives the same output: compaction inside, and calls far longer than the buffers.
TEST(Fir2xChannel, BlockSplitsGiveTheSameOutput)
{
    std::vector<double> x = test::sine(6000, 997.0, 48000.0, 0.8);
    for (size_t n = 0; n < x.size(); n += 37) x[n] += 0.1;
    auto reference = std::make_unique<Fir2xChannel>();
    const std::vector<double> expected = roundTrip(*reference, x, 1);
    // 6000 passes the whole signal in one call, while 1025 leaves a last call of 875 samples.
    for (int block : {3, 64, 511, 1024, 1025, 6000}) {
        auto ch = std::make_unique<Fir2xChannel>();
        const std::vector<double> y = roundTrip(*ch, x, block);
        for (size_t n = 0; n < x.size(); ++n) ASSERT_EQ(y[n], expected[n]) << "block " << block << " sample " << n;
    }
}

// A decimator fed without computing is current when its output is needed again.
TEST(Fir2xChannel, DownWithoutComputeKeepsTheHistory)
{
    const std::vector<double> x = test::sine(3000, 3100.0, 44100.0, 0.5);
    auto heard = std::make_unique<Fir2xChannel>();
    auto waiting = std::make_unique<Fir2xChannel>();
    const std::vector<double> expected = roundTrip(*heard, x, 64);
    std::vector<double> first(64), second(64), y(64, -7.0);
    for (int at = 0; at < 3000; at += 64) {
        const int n = std::min(64, 3000 - at);
        // 1600 is 25 blocks of 64, so the switch falls on a block boundary; until then y must keep
        // its -7.0 fill.
        const bool compute = at >= 1600;
        waiting->Up(x.data() + at, n, first.data(), second.data());
        waiting->Down(first.data(), second.data(), n, y.data(), compute);
        for (int i = 0; i < n; ++i) {
            if (compute)
                ASSERT_EQ(y[i], expected[at + i]) << at + i;
            else
                ASSERT_EQ(y[i], -7.0) << "output written while not computing";
        }
    }
}

TEST(Fir2xChannel, ClearRestartsFromSilence)
{
    auto ch = std::make_unique<Fir2xChannel>();
    const std::vector<double> x = test::sine(700, 440.0, 48000.0, 1.0);
    const std::vector<double> first = roundTrip(*ch, x, 64);
    ch->Clear();
    // Without the Clear, history from the end of the first run would leak into the start of the
    // second and break the exact match.
    EXPECT_EQ(roundTrip(*ch, x, 64), first);
}

}  // namespace
}  // namespace nuvel
