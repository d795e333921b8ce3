// The OPHRAN plug-in driven as a host drives it: the latency by rate and where an impulse comes out, On off as
// the input delayed exactly once the noise is learned, the noise message (sent at the first tick, when the flag
// changes or the level moves by 0.5 dB, and again to a page that opens), the meter frames' reduction and the mono
// layout.
#include <atomic>
#include <thread>

#include "tests/ophran/OphranTestKit.h"

namespace nuvel::ophran::test {
namespace {

using nuvel::test::RecordedPage;

TEST(OphranPlugin, ReportedLatencyIsTheFftSizeWhereAnImpulseComesOut)
{
    struct Case {
        double rate;
        bool isTrackOn;
        int latency;
    };
    const Case cases[] = {{44100, false, 1024},  {48000, false, 1024},  {88200, false, 2048}, {96000, false, 2048},
                          {176400, false, 4096}, {192000, false, 4096}, {48000, true, 0},     {192000, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "track " << c.isTrackOn << " at " << c.rate);
        auto plugin = MakeOphran();
        SetParam(*plugin, kTrack, c.isTrackOn ? 1 : 0);
        ASSERT_TRUE(plugin->PrepareProcessing(c.rate, 512));
        EXPECT_EQ(plugin->GetLatency(), c.latency);
        nuvel::test::ExpectImpulseAtLatency(*plugin, c.latency);
    }
}

TEST(OphranPlugin, TrackChangesTheLatencyOnTheIdleTick)
{
    auto plugin = MakeOphran();
    EXPECT_EQ(plugin->GetLatency(), 1024);
    ASSERT_TRUE(plugin->PrepareProcessing(96000, 256));
    for (const auto& [track, latency] : {std::pair{1, 0}, std::pair{0, 2048}}) {
        SetParam(*plugin, kTrack, track);
        EXPECT_EQ(plugin->GetLatency(), track ? 2048 : 0) << "not before the idle tick";
        plugin->OnIdleTick();
        EXPECT_EQ(plugin->GetLatency(), latency);
    }
}

// The take, learned after its phrase: with On off the whole take comes out as it went in, sample for sample, the
// latency later (Track off) or at once (Track on); with On the noise after the phrase is turned down.
TEST(OphranPlugin, OnOffGivesTheInputOnThePathsDelayEvenWhenLearned)
{
    const double rate = 48000;
    const auto take = NoisePhraseTone(3.0, rate);
    struct Case {
        double power, track;
        int delay;
        bool isCleaned;
    };
    for (const Case& c : {Case{0, 0, 1024, false}, Case{0, 1, 0, false}, Case{1, 0, 1024, true}}) {
        SCOPED_TRACE(testing::Message() << "on " << c.power << " track " << c.track);
        auto plugin = MakeOphran();
        SetParam(*plugin, kPower, c.power);
        SetParam(*plugin, kTrack, c.track);
        ASSERT_TRUE(plugin->PrepareProcessing(rate, 512));
        std::vector<double> left = take[0], right = take[1];
        ProcessStereo(*plugin, left, right, 512);
        bool isExact = true;
        for (size_t i = 0; i < left.size() && isExact; ++i) {
            const size_t d = size_t(c.delay);
            isExact = left[i] == (i >= d ? take[0][i - d] : 0.0) && right[i] == (i >= d ? take[1][i - d] : 0.0);
        }
        EXPECT_EQ(isExact, !c.isCleaned);
        const size_t at = size_t(2.5 * rate);
        const double cutDb = BandPowerDb(left, at + size_t(c.delay), 4096, 100, 4000, rate) -
                             BandPowerDb(take[0], at, 4096, 100, 4000, rate);
        if (c.isCleaned)
            EXPECT_LT(cutDb, -15.0);
        else
            EXPECT_NEAR(cutDb, 0.0, 1e-9);
    }
}

// The noise message on control tag 2: {learned, noise level dBFS}. The first tick sends it; nothing new, nothing
// sent; the level moving by 0.5 dB or more, or the flag changing, sends it; a page that opens gets it again.
TEST(OphranPlugin, NoiseMessageFollowsTheLearnedFlagAndTheLevel)
{
    const double rate = 48000;
    RecordedPage<TestOphran> page(MakeOphran());
    ASSERT_TRUE(page.plugin->PrepareProcessing(rate, 512));
    page.Open();
    auto messages = NoiseMessages(page.Tick());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (std::vector<float>{0.0f, -120.0f})) << "nothing heard yet";
    EXPECT_TRUE(NoiseMessages(page.Tick()).empty()) << "nothing changed";

    const auto take = NoisePhraseTone(2.5, rate);
    const auto play = [&](double fromSeconds, double toSeconds) {
        std::vector<double> left(take[0].begin() + Frames(fromSeconds, rate), take[0].begin() + Frames(toSeconds, rate));
        std::vector<double> right(take[1].begin() + Frames(fromSeconds, rate), take[1].begin() + Frames(toSeconds, rate));
        ProcessStereo(*page.plugin, left, right, 512);
    };
    play(0.0, 0.9);
    messages = NoiseMessages(page.Tick());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0][0], 0.0f) << "noise alone is never learned";
    EXPECT_NEAR(messages[0][1], -60.0, 1.5) << "but it is measured";
    // The steady noise's level wanders by less than 0.5 dB from one hop to the next.
    play(0.9, 0.95);
    EXPECT_TRUE(NoiseMessages(page.Tick()).empty());
    play(0.95, 2.5);
    messages = NoiseMessages(page.Tick());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0][0], 1.0f) << "learned after the phrase";
    EXPECT_NEAR(messages[0][1], -60.0, 1.5);
    page.Open();
    messages = NoiseMessages(page.Tick());
    ASSERT_EQ(messages.size(), 1u) << "a page that opens hears it again";
    EXPECT_EQ(messages[0][0], 1.0f);
}

// Once the noise is learned the meter frames carry the voice band's reduction: with Top at 100 % every bin loses
// the Reduction alike, 20 dB in the gaps.
TEST(OphranPlugin, MeterFramesCarryTheReduction)
{
    const double rate = 48000;
    RecordedPage<TestOphran> page(MakeOphran());
    SetParam(*page.plugin, kTop, 100);
    ASSERT_TRUE(page.plugin->PrepareProcessing(rate, 512));
    page.Open();
    page.Tick();
    const auto take = NoisePhraseTone(3.0, rate);
    std::vector<double> left = take[0], right = take[1];
    ProcessStereo(*page.plugin, left, right, 512);
    const auto meters = WithTag(page.Tick(), NuvelPlugin::kMeterCtrlTag);
    ASSERT_FALSE(meters.empty());
    const std::vector<float>& newest = meters.back().floats;
    ASSERT_GE(newest.size(), 8u);
    EXPECT_NEAR(newest[newest.size() - 5], 20.0, 1.5);
}

// The learned flag and the noise level cross from the audio thread to the idle tick while audio runs: the ticks on
// this thread read them while another thread plays the take (a data race here is what the thread sanitizer
// build catches); once the take has played the last message says the noise is learned.
TEST(OphranPlugin, NoiseMessageIsReadWhileAudioRuns)
{
    const double rate = 48000;
    RecordedPage<TestOphran> page(MakeOphran());
    ASSERT_TRUE(page.plugin->PrepareProcessing(rate, 512));
    page.Open();
    const auto take = NoisePhraseTone(2.5, rate);
    std::atomic<bool> isDone{false};
    std::thread audio([&] {
        std::vector<double> left = take[0], right = take[1];
        ProcessStereo(*page.plugin, left, right, 512);
        isDone = true;
    });
    std::vector<std::vector<float>> messages;
    while (!isDone) {
        for (auto& m : NoiseMessages(page.Tick()))
            messages.push_back(m);
        std::this_thread::yield();
    }
    audio.join();
    for (auto& m : NoiseMessages(page.Tick()))
        messages.push_back(m);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back()[0], 1.0f);
    EXPECT_NEAR(messages.back()[1], -60.0, 1.5);
}

// One input, two outputs: both outputs carry what the input in both channels of a stereo instance gives.
TEST(OphranPlugin, MonoInputIsProcessedAsTwoIdenticalChannels)
{
    const auto take = NoisePhraseTone(2.5, 48000);
    std::vector<double> in = take[0];
    for (double& x : in)
        x *= 100.0; // the -20 dBFS noise's energy counts in the check
    auto mono = MakeOphran(), stereo = MakeOphran();
    for (NuvelOphran* plugin : {static_cast<NuvelOphran*>(mono.get()), static_cast<NuvelOphran*>(stereo.get())})
        ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
    nuvel::test::ExpectMonoFeedsBothOutputs<NuvelOphran>(*mono, *stereo, in);
}

} // namespace
} // namespace nuvel::ophran::test
