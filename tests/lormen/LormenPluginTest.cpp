// The LORMEN plug-in driven as a host drives it: the latency and where the dry signal comes out, the mono
// layout, and the meter frames the page receives for a steady sine.
#include <cmath>
#include <limits>

#include "tests/lormen/LormenTestKit.h"
#include "tests/support/SaturationTestKit.h"

namespace nuvel::lormen::test {
namespace {

using nuvel::test::sine;

// Mix 0 and "On" off both leave the dry signal, delayed as the wet path is: 68 samples, none with Track, exactly.
TEST(LormenPlugin, DryOnlyComesOutAtTheReportedLatency)
{
    nuvel::test::ExpectPlainDryPassThroughsAtLatency<Plain>(
        [](Plain& plain) { plain.peakReduction = 100; }, // the wet path would be far from the dry one
        [](const Plain& plain, double rate) { return MakePrepared(plain, rate); }, 68);
}

// Track reaches the host at the next idle tick, without a reset.
TEST(LormenPlugin, LatencyFollowsTrackOnTheIdleTick)
{
    auto plugin = MakePrepared(Plain{});
    nuvel::test::ExpectLatencyFollowsTrack(*plugin, kTrack, 68);
}

// One input, two outputs: both outputs carry what a stereo input of two equal channels gives.
TEST(LormenPlugin, MonoInputFeedsBothOutputs)
{
    Plain plain;
    plain.peakReduction = 80;
    auto mono = MakePrepared(plain);
    auto stereo = MakePrepared(plain);
    nuvel::test::ExpectMonoFeedsBothOutputs(*mono, *stereo, sine(48000, 1000.0, 48000, 1.0));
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
        // The newest 128 frames of two seconds' 500.
        ControlMessage m;
        ASSERT_NO_FATAL_FAILURE(nuvel::test::FullMeterMessage(page, nuvel::test::sine(96000, 1000.0, 48000, 1.0), m));
        EXPECT_EQ(m.floats[2], 0.0f); // the transport did not run
        const float* last = m.floats.data() + m.floats.size() - 5;
        // The settled cell; the metered maximum of 4 ms carries the envelope's last ripple.
        EXPECT_NEAR(last[0], c.reductionDb, 0.05);
        EXPECT_NEAR(last[1], -3.01, 0.01); // input RMS of a full-scale sine
        EXPECT_NEAR(last[3], 0.0, 0.01);   // input peak
        EXPECT_NEAR(last[2], -3.01 - c.reductionDb, 0.15);
    }
}

} // namespace
} // namespace nuvel::lormen::test
