// The PARVEL plug-in driven as a host drives it: the static curve in the meter frames, the limiter's ceiling, the
// reported latency against where an impulse comes out, blocks longer than the prepared size and the mono layout.
#include <algorithm>
#include <limits>
#include <random>

#include "tests/parvel/ParvelTestKit.h"

namespace nuvel::parvel::test {
namespace {

// -10 dBFS RMS is 10 dB over the -20 dB threshold, beyond the 6 dB knee: 10 x (1 - 1/4) = 7.5 dB of reduction,
// the same in the meter frames as at the output.
TEST(ParvelPlugin, StaticCurveShowsInTheMeterFrames)
{
    auto plugin = MakeParvel();
    auto view = std::make_shared<RecordingWebView>();
    MakePlain(*plugin);
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
    plugin->OpenWindow(nullptr);
    plugin->AttachWebView(view);
    plugin->OnUIOpen();
    std::vector<double> left = SineAtRms(-10, 1000, 48000, 96000), right = left;
    ProcessStereo(*plugin, left, right, 512);
    view->scripts.clear();
    // The second second again: the newest frames of a drain are the settled ones.
    std::vector<double> more = SineAtRms(-10, 1000, 48000, 24000), moreRight = more;
    ProcessStereo(*plugin, more, moreRight, 512);
    plugin->OnIdleTick();
    const std::vector<Meter> frames = MeterFrames(*view);
    ASSERT_GE(frames.size(), 100u);
    for (size_t k = frames.size() - 100; k < frames.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "frame " << k);
        // The 50 ms RMS window on a 1 kHz sine ripples by a few hundredths of a dB.
        EXPECT_NEAR(frames[k].gainReductionDb, 7.5, 0.05);
        EXPECT_NEAR(frames[k].inputRmsDb, -10.0, 0.05);
        EXPECT_NEAR(frames[k].outputRmsDb, -17.5, 0.05);
    }
    EXPECT_NEAR(RmsDb(more, 0), -17.5, 0.02);
}

// The limiter on with a -6 dB ceiling: once settled no sample is above 0.50119, with the look-ahead and without.
TEST(ParvelPlugin, LimiterHoldsTheCeiling)
{
    for (const bool isLookahead : {true, false}) {
        SCOPED_TRACE(isLookahead ? "look-ahead" : "no look-ahead");
        auto plugin = MakeParvel();
        MakePlain(*plugin);
        const Setting settings[] = {{kLimiter, 1}, {kCeiling, -6}, {kLimiterRelease, 50}, {kMakeup, 12},
                                    {kRatio, 2},   {kLookahead, isLookahead ? 1.0 : 0.0}};
        nuvel::test::SetParams(*plugin, settings);
        ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
        std::mt19937 rng(3);
        std::normal_distribution<double> dist(0.0, 0.3);
        std::vector<double> left(48000), right(48000);
        for (size_t i = 0; i < left.size(); ++i) {
            left[i] = dist(rng);
            right[i] = 0.8 * left[i];
        }
        for (size_t i = 0; i < left.size(); i += 4000)
            left[i] = 1.0; // isolated full-scale peaks
        ProcessStereo(*plugin, left, right, 500);
        double peak = 0.0;
        // 30 ms for the settings to settle.
        for (size_t i = 1440; i < left.size(); ++i)
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        EXPECT_LE(peak, 0.50119);
        EXPECT_GT(peak, 0.45) << "the limiter works at its ceiling, not far below it";
    }
}

size_t PeakIndex(const std::vector<double>& x)
{
    return size_t(std::max_element(x.begin(), x.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); }) -
                  x.begin());
}

// The look-ahead's 2 ms is the latency while Track is off; Track or the look-ahead off report 0.
TEST(ParvelPlugin, ReportedLatencyIsWhereAnImpulseComesOut)
{
    struct Case {
        bool isLookahead, isTrack;
        double rate;
        int latency;
    };
    const Case cases[] = {{true, false, 48000, 96},  {true, true, 48000, 0},     {false, false, 48000, 0},
                          {true, false, 44100, 88},  {true, false, 96000, 192}, {false, true, 96000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "look-ahead " << c.isLookahead << " track " << c.isTrack << " at " << c.rate);
        auto plugin = MakeParvel();
        MakePlain(*plugin);
        SetParam(*plugin, kLookahead, c.isLookahead ? 1 : 0);
        SetParam(*plugin, kTrack, c.isTrack ? 1 : 0);
        ASSERT_TRUE(plugin->PrepareProcessing(c.rate, 512));
        EXPECT_EQ(plugin->GetLatency(), c.latency);
        // Below the threshold: the impulse passes at its height.
        std::vector<double> left(4096, 0.0), right = left;
        left[100] = right[100] = 0.05;
        ProcessStereo(*plugin, left, right, 512);
        EXPECT_EQ(PeakIndex(left), size_t(100 + c.latency));
        EXPECT_NEAR(left[size_t(100 + c.latency)], 0.05, 1e-12);
    }
}

// A change of Lookahead or Track reaches the host at the next idle tick, without a reset.
TEST(ParvelPlugin, LatencyFollowsLookaheadAndTrackOnTheIdleTick)
{
    auto plugin = MakeParvel();
    MakePlain(*plugin);
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 256));
    ASSERT_EQ(plugin->GetLatency(), 0);
    struct Step {
        int index;
        double value;
        int latency;
    };
    const Step steps[] = {{kLookahead, 1, 96}, {kTrack, 1, 0}, {kTrack, 0, 96}, {kLookahead, 0, 0}};
    for (const Step& s : steps) {
        SetParam(*plugin, s.index, s.value);
        plugin->OnIdleTick();
        EXPECT_EQ(plugin->GetLatency(), s.latency) << plugin->GetParam(s.index)->GetName() << " = " << s.value;
    }
}

// The frame cuts a host block longer than the prepared capacity into pieces, for stereo and for a mono input (whose
// copy into the scratch goes piece by piece too); the output is what host blocks of the prepared size give.
TEST(ParvelPlugin, BlockOfTwiceThePreparedSizeIsProcessedWhole)
{
    for (const bool isMono : {false, true}) {
        SCOPED_TRACE(isMono ? "mono input" : "stereo");
        auto run = [isMono](int blockFrames) {
            auto plugin = MakeParvel();
            MakePlain(*plugin);
            SetParam(*plugin, kLookahead, 1);
            SetParam(*plugin, kLimiter, 1);
            SetParam(*plugin, kCeiling, -12);
            EXPECT_TRUE(plugin->PrepareProcessing(48000, 512));
            const int capacity = plugin->PreparedCapacity();
            EXPECT_EQ(capacity, NuvelPlugin::kMinPreparedFrames);
            const std::vector<double> input = SineAtRms(-6, 440, 48000, size_t(2 * capacity));
            std::vector<double> left = input, right = input;
            for (double& x : right)
                x *= -0.5;
            const int block = blockFrames == 0 ? 2 * capacity : blockFrames;
            if (isMono)
                ::nuvel::test::ProcessMonoToStereo(*plugin, input, left, right, block);
            else
                ProcessStereo(*plugin, left, right, block);
            return std::make_pair(left, right);
        };
        const auto whole = run(0);
        const auto pieces = run(NuvelPlugin::kMinPreparedFrames);
        for (size_t i = 0; i < whole.first.size(); ++i) {
            ASSERT_TRUE(std::isfinite(whole.first[i])) << "frame " << i;
            ASSERT_EQ(whole.first[i], pieces.first[i]) << "frame " << i;
            ASSERT_EQ(whole.second[i], pieces.second[i]) << "frame " << i;
            if (isMono) {
                ASSERT_EQ(whole.first[i], whole.second[i]) << "frame " << i;
            }
        }
        EXPECT_LT(RmsDb(whole.first, whole.first.size() / 2), -6.0) << "the compressor worked on the second half too";
    }
}

// One input, two outputs: both outputs carry what the input in both channels of a stereo instance gives.
TEST(ParvelPlugin, MonoInputIsProcessedAsTwoIdenticalChannels)
{
    const std::vector<double> in = SineAtRms(-8, 300, 48000, 24000);
    auto stereo = MakeParvel();
    MakePlain(*stereo);
    ASSERT_TRUE(stereo->PrepareProcessing(48000, 512));
    std::vector<double> expected = in, expectedRight = in;
    ProcessStereo(*stereo, expected, expectedRight, 512);

    auto mono = MakeParvel();
    MakePlain(*mono);
    ASSERT_TRUE(mono->PrepareProcessing(48000, 512));
    std::vector<double> source = in, left(in.size()), right(in.size());
    for (size_t pos = 0; pos < in.size(); pos += 512) {
        const int n = int(std::min<size_t>(512, in.size() - pos));
        double* ins[1] = {source.data() + pos};
        double* outs[2] = {left.data() + pos, right.data() + pos};
        ASSERT_TRUE(mono->ProcessBuffers(ins, 1, outs, 2, n));
    }
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(left[i], expected[i]) << "frame " << i;
        ASSERT_EQ(right[i], expected[i]) << "frame " << i;
    }
    EXPECT_LT(RmsDb(left, 12000), -8.5) << "compressed";
}

// From 99.995 up the ratio is infinite: the output is what Ratio 100 gives, and a -10 dBFS sine is held at the
// -20 dB threshold.
TEST(ParvelPlugin, RatioFromAlmostOneHundredIsInfinite)
{
    auto render = [](double ratio) {
        auto plugin = MakeParvel();
        MakePlain(*plugin);
        SetParam(*plugin, kRatio, ratio);
        EXPECT_TRUE(plugin->PrepareProcessing(48000, 512));
        std::vector<double> left = SineAtRms(-10, 1000, 48000, 96000), right = left;
        ProcessStereo(*plugin, left, right, 512);
        return left;
    };
    const std::vector<double> infinite = render(100);
    EXPECT_EQ(render(99.998), infinite); // 99.995 itself may come back a hair lower through the normalised value
    EXPECT_NE(render(99.99), infinite);
    EXPECT_NEAR(RmsDb(infinite, 72000), -20.0, 0.02);
}

// A non-finite input sample comes out as 0 on every path (the compressed one with the limiter, In off, Mix 0), on
// the look-ahead's delay; the samples around it and the meter frames stay finite.
TEST(ParvelPlugin, NonFiniteInputComesOutAsSilence)
{
    struct Case {
        const char* what;
        bool isIn;
        double mix;
    };
    const double kNaN = std::numeric_limits<double>::quiet_NaN(), kInf = std::numeric_limits<double>::infinity();
    for (const Case& c : {Case{"compressed", true, 100}, Case{"In off", false, 100}, Case{"Mix 0", true, 0}}) {
        SCOPED_TRACE(c.what);
        auto plugin = MakeParvel();
        MakePlain(*plugin);
        for (const Setting& s : {Setting{kIn, c.isIn ? 1.0 : 0.0}, Setting{kMix, c.mix}, Setting{kLookahead, 1},
                                 Setting{kLimiter, 1}, Setting{kAdaptiveMakeup, 1}})
            SetParam(*plugin, s.index, s.value);
        ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
        auto view = std::make_shared<RecordingWebView>();
        plugin->OpenWindow(nullptr);
        plugin->AttachWebView(view);
        plugin->OnUIOpen();
        std::vector<double> left = SineAtRms(-10, 500, 48000, 24000), right = left;
        left[5000] = kNaN;
        right[5001] = kInf;
        left[12000] = right[12000] = -kInf;
        ProcessStereo(*plugin, left, right, 512);
        EXPECT_EQ(left[5000 + 96], 0.0);
        EXPECT_EQ(right[5001 + 96], 0.0);
        EXPECT_EQ(left[12000 + 96], 0.0);
        EXPECT_EQ(right[12000 + 96], 0.0);
        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << "frame " << i;
        view->scripts.clear();
        plugin->OnIdleTick();
        const std::vector<Meter> frames = MeterFrames(*view);
        ASSERT_FALSE(frames.empty());
        for (const Meter& m : frames)
            ASSERT_TRUE(std::isfinite(m.gainReductionDb) && std::isfinite(m.inputRmsDb) && std::isfinite(m.outputRmsDb) &&
                        std::isfinite(m.inputPeakDb) && std::isfinite(m.outputPeakDb));
    }
}

} // namespace
} // namespace nuvel::parvel::test
