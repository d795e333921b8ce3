// The LORMEN plug-in driven as a host drives it: the latency and where the dry signal comes out, the mono
// layout, and the meter frames the page receives for a steady sine.
#include <cmath>
#include <limits>

#include "tests/plugins/LormenTestKit.h"

namespace nuvel::lormen::test {
namespace {

using nuvel::test::sine;

// Mix 0 and "On" off both leave the dry signal, delayed as the wet path is: 68 samples, none with Track, exactly.
TEST(LormenPlugin, DryOnlyComesOutAtTheReportedLatency)
{
    struct Case {
        const char* what;
        double mixPercent;
        bool isOn, isTrack;
        double rate;
        int latency;
    };
    const Case cases[] = {
        {"Mix 0", 0, true, false, 48000, 68},       {"On off", 100, false, false, 48000, 68},
        {"On off at 44.1 kHz", 100, false, false, 44100, 68}, {"Mix 0 at 96 kHz", 0, true, false, 96000, 68},
        {"Mix 0 with Track", 0, true, true, 48000, 0},         {"On off with Track", 100, false, true, 96000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plain plain;
        plain.mixPercent = c.mixPercent;
        plain.isOn = c.isOn;
        plain.isTrack = c.isTrack;
        plain.peakReduction = 100; // the wet path would be far from the dry one
        auto plugin = MakePrepared(plain, c.rate);
        EXPECT_EQ(plugin->GetLatency(), c.latency);
        const std::vector<double> input = sine(8000, 440.0, c.rate, 0.5);
        std::vector<double> left = input, right = input;
        ProcessStereo(*plugin, left, right, 512);
        for (int i = 0; i < c.latency; ++i)
            ASSERT_EQ(left[size_t(i)], 0.0) << "frame " << i;
        for (size_t i = size_t(c.latency); i < input.size(); ++i) {
            ASSERT_EQ(left[i], input[i - size_t(c.latency)]) << "frame " << i;
            ASSERT_EQ(right[i], input[i - size_t(c.latency)]) << "frame " << i;
        }
    }
}

// Track reaches the host at the next idle tick, without a reset.
TEST(LormenPlugin, LatencyFollowsTrackOnTheIdleTick)
{
    auto plugin = MakePrepared(Plain{});
    ASSERT_EQ(plugin->GetLatency(), 68);
    for (const auto& [track, latency] : {std::pair{1, 0}, std::pair{0, 68}, std::pair{1, 0}}) {
        SetParam(*plugin, kTrack, track);
        plugin->OnIdleTick();
        EXPECT_EQ(plugin->GetLatency(), latency) << "Track " << track;
    }
}

// One input, two outputs: both outputs carry what a stereo input of two equal channels gives.
TEST(LormenPlugin, MonoInputFeedsBothOutputs)
{
    Plain plain;
    plain.peakReduction = 80;
    const std::vector<double> input = sine(24000, 1000.0, 48000, 0.5);
    auto stereo = MakePrepared(plain);
    std::vector<double> left = input, right = input;
    ProcessStereo(*stereo, left, right, 512);

    auto mono = MakePrepared(plain);
    std::vector<double> in = input, outLeft(input.size()), outRight(input.size());
    for (size_t pos = 0; pos < in.size(); pos += 512) {
        const int n = int(std::min<size_t>(512, in.size() - pos));
        double* ins[1] = {in.data() + pos};
        double* outs[2] = {outLeft.data() + pos, outRight.data() + pos};
        ASSERT_TRUE(mono->ProcessBuffers(ins, 1, outs, 2, n));
    }
    for (size_t i = 0; i < input.size(); ++i) {
        ASSERT_EQ(outLeft[i], left[i]) << "frame " << i;
        ASSERT_EQ(outRight[i], right[i]) << "frame " << i;
    }
}

// A full-scale 1 kHz sine at Peak Reduction 50 (0 dB of drive) sits 20 dB over the -20 dB threshold: the cell
// settles at (R - 1) 20 / R dB, 40/3 in Compress and 18 in Limit, and the meter frames say so on control tag 0.
TEST(LormenPlugin, MeterFramesShowTheReductionOfASteadySine)
{
    struct Case {
        int mode;
        double reductionDb;
        bool isTrack;
    };
    const Case cases[] = {{0, 40.0 / 3.0, false}, {1, 18.0, false}, {0, 40.0 / 3.0, true}, {1, 18.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " track " << c.isTrack);
        Plain plain;
        plain.mode = c.mode;
        plain.isTrack = c.isTrack;
        RecordedPage<NuvelLormen> page(MakePrepared(plain));
        page.Open();
        page.Tick();
        page.Play(nuvel::test::sine(96000, 1000.0, 48000, 1.0));
        const auto meters = WithTag(page.Tick(), NuvelPlugin::kMeterCtrlTag);
        ASSERT_EQ(meters.size(), 1u);
        const ControlMessage& m = meters[0];
        EXPECT_EQ(m.msgTag, NuvelPlugin::kMeterMsgTag);
        ASSERT_GE(m.floats.size(), 3u);
        EXPECT_EQ(m.floats[0], 4.0f); // frame length in ms
        const int numFrames = int(m.floats[1]);
        EXPECT_EQ(numFrames, 128);    // the newest 128 of two seconds' 500
        EXPECT_EQ(m.floats[2], 0.0f); // the transport did not run
        ASSERT_EQ(m.floats.size(), size_t(3 + 5 * numFrames));
        const float* last = m.floats.data() + 3 + 5 * (numFrames - 1);
        // The settled cell; the metered maximum of 4 ms carries the envelope's last ripple.
        EXPECT_NEAR(last[0], c.reductionDb, 0.05);
        EXPECT_NEAR(last[1], -3.01, 0.01); // input RMS of a full-scale sine
        EXPECT_NEAR(last[3], 0.0, 0.01);   // input peak
        EXPECT_NEAR(last[2], -3.01 - c.reductionDb, 0.15);
    }
}

} // namespace
} // namespace nuvel::lormen::test
