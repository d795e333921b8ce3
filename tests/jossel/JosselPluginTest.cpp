// The JOSSEL plug-in driven as a host drives it: the latency and where the dry signal comes out, the mono
// layout, and the meter frames the page receives for a steady 1 kHz sine.
#include <cmath>

#include "tests/jossel/JosselTestKit.h"
#include "tests/support/SaturationTestKit.h"

namespace nuvel::jossel::test {
namespace {

using nuvel::test::sine;

// Mix 0 and "On" off both leave the dry signal, delayed as the wet path is: 68 samples, none with Track, exactly.
TEST(JosselPlugin, DryOnlyComesOutAtTheReportedLatency)
{
    nuvel::test::ExpectPlainDryPassThroughsAtLatency<Plain>(
        [](Plain& plain) { plain.inputDb = 30; }, // the wet path would be far from the dry one
        [](const Plain& plain, double rate) { return MakePrepared(plain, rate); }, 68);
}

// Track reaches the host at the next idle tick, without a reset.
TEST(JosselPlugin, LatencyFollowsTrackOnTheIdleTick)
{
    auto plugin = MakePrepared(Plain{});
    nuvel::test::ExpectLatencyFollowsTrack(*plugin, kTrack, 68);
}

// One input, two outputs: both outputs carry what a stereo input of two equal channels gives.
TEST(JosselPlugin, MonoInputFeedsBothOutputs)
{
    Plain plain;
    plain.inputDb = 20;
    auto mono = MakePrepared(plain);
    auto stereo = MakePrepared(plain);
    nuvel::test::ExpectMonoFeedsBothOutputs(*mono, *stereo, sine(24000, 1000.0, 48000, 0.5));
}

// A full-scale 1 kHz sine driven 22 dB sits 40 dB over the -18 dB threshold: the feedback curve settles at
// (R - 1) 40 / R dB of reduction, 30 dB at 4:1, and the meter frames say so on control tag 0. The output peak
// follows: 22 - 30 = -8 dBFS at 4:1 (the colour stage moves it by a few tenths).
TEST(JosselPlugin, MeterFramesShowTheReductionOfASteadySine)
{
    struct Case {
        int ratio;
        double reductionDb;
        bool isTrack;
    };
    const Case cases[] = {{0, 30.0, false}, {1, 35.0, false}, {3, 38.0, false}, {0, 30.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << " track " << c.isTrack);
        Plain plain;
        plain.inputDb = 22;
        plain.ratio = c.ratio;
        plain.isTrack = c.isTrack;
        RecordedPage<NuvelJossel> page(MakePrepared(plain));
        // The newest 128 frames of two seconds' 500.
        ControlMessage m;
        ASSERT_NO_FATAL_FAILURE(nuvel::test::FullMeterMessage(page, sine(96000, 1000.0, 48000, 1.0), m));
        EXPECT_EQ(m.floats[2], 0.0f); // the transport did not run
        const float* last = m.floats.data() + m.floats.size() - 5;
        // The settled computer; the envelope of a steady sine is flat within a few hundredths of a dB.
        EXPECT_NEAR(last[0], c.reductionDb, 0.1);
        EXPECT_NEAR(last[1], -3.01, 0.01); // input RMS of a full-scale sine
        EXPECT_NEAR(last[3], 0.0, 0.01);   // input peak
        EXPECT_NEAR(last[4], 22.0 - c.reductionDb, 0.5);
    }
}

// Meter frames are made only while the editor is open: a page that opens sees the audio from then on.
TEST(JosselPlugin, MetersOnlyWhileTheEditorIsOpen)
{
    Plain plain;
    plain.inputDb = 22;
    RecordedPage<NuvelJossel> page(MakePrepared(plain));
    const ControlMessage m = nuvel::test::MeterMessageAfterOpening(page, sine(48000, 1000.0, 48000, 1.0),
                                                                   NuvelPlugin::kMeterCtrlTag);
    ASSERT_GE(m.floats.size(), 2u);
    EXPECT_EQ(int(m.floats[1]), 2);
}

} // namespace
} // namespace nuvel::jossel::test
