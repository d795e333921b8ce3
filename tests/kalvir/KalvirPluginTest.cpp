// The KALVIR plug-in driven as a host drives it: the latency from the look-ahead and where an impulse comes out,
// On off as the input delayed exactly, a lone sine in the S band reduced by exactly the Range (in the output and in
// the meter frames), S Level's "Off" against its lowest active setting, and the mono layout.
#include <random>

#include "tests/kalvir/KalvirTestKit.h"

namespace nuvel::kalvir::test {
namespace {

using nuvel::test::ControlMessage;
using nuvel::test::RecordedPage;
using nuvel::test::WithTag;

TEST(KalvirPlugin, ReportedLatencyIsTheLookAheadWhereAnImpulseComesOut)
{
    struct Case {
        double rate;
        bool isTrackOn;
        int latency; // round(5 ms), halves away from zero
    };
    const Case cases[] = {{48000, false, 240}, {44100, false, 221}, {96000, false, 480}, {48000, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "track " << c.isTrackOn << " at " << c.rate);
        auto plugin = MakeKalvir();
        MakePlain(*plugin);
        SetParam(*plugin, kTrack, c.isTrackOn ? 1 : 0);
        ASSERT_TRUE(plugin->PrepareProcessing(c.rate, 512));
        EXPECT_EQ(plugin->GetLatency(), c.latency);
        nuvel::test::ExpectImpulseAtLatency(*plugin, c.latency);
    }
}

TEST(KalvirPlugin, TrackChangesTheLatencyOnTheIdleTick)
{
    auto plugin = MakeKalvir();
    EXPECT_EQ(plugin->GetLatency(), 240);
    ASSERT_TRUE(plugin->PrepareProcessing(44100, 256));
    for (const auto& [track, latency] : {std::pair{1, 0}, std::pair{0, 221}}) {
        SetParam(*plugin, kTrack, track);
        EXPECT_EQ(plugin->GetLatency(), track ? 221 : 0) << "not before the idle tick";
        plugin->OnIdleTick();
        EXPECT_EQ(plugin->GetLatency(), latency);
    }
}

// Noise with a loud S-band sine over it, far above the threshold: with On off (the Range taken as 0, Listen and
// Audition off though they are set) or Mix 0 the output is the input, sample for sample, the look-ahead later.
TEST(KalvirPlugin, OnOffAndMixZeroGiveTheDelayedInputExactly)
{
    struct Case {
        const char* name;
        std::vector<Setting> settings;
        int delay;
    };
    const Case cases[] = {
        {"off", {{kPower, 0}, {kListen, 1}, {kAudition, 1}, {kMode, kModeSplit}}, 240},
        {"off with track", {{kPower, 0}, {kTrack, 1}}, 0},
        {"mix 0", {{kMix, 0}, {kMode, kModeSplit}}, 240},
        {"off in the factory default", {{kPower, 0}, {kAutoLevel, 1}, {kDetection, kDetectionSingleVocal}}, 240},
    };
    std::vector<double> in = nuvel::test::RealNoise(24000, 9);
    const std::vector<double> s = SineAtPeak(-6, 7000, 48000, in.size());
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.3 * in[i] + s[i];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plugin = MakeKalvir();
        MakePlain(*plugin);
        SetParam(*plugin, kThreshold, -30);
        for (const Setting& setting : c.settings)
            SetParam(*plugin, setting.index, setting.value);
        ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
        std::vector<double> left = in, right = in;
        for (double& x : right)
            x *= -0.5;
        ProcessStereo(*plugin, left, right, 512);
        for (size_t i = 0; i < in.size(); ++i) {
            const double expected = i >= size_t(c.delay) ? in[i - size_t(c.delay)] : 0.0;
            ASSERT_EQ(left[i], expected) << "frame " << i;
            ASSERT_EQ(right[i], -0.5 * expected) << "frame " << i;
        }
    }
}

// A lone 6.3 kHz sine at -20 dBFS peak stands far above the voice band: "Allround" takes off exactly the Range,
// seen at the output and as the meter frames' gain reduction. In Split the sixth-order shelf, cornered at the
// band's lower edge 0.65 octave below, has not quite reached its depth at 6.3 kHz. "Single Vocal" (the default)
// cuts only what sounds like sibilance, and a steady partial does not.
TEST(KalvirPlugin, LoneSineInTheBandIsReducedByTheRangeInAllround)
{
    struct Case {
        double rate, rangeDb;
        int mode, detection;
        double reductionDb, toleranceDb;
    };
    const int allround = kDetectionAllround, single = kDetectionSingleVocal;
    const Case cases[] = {{48000, 10, kModeWide, allround, 10, 0.05}, {44100, 10, kModeWide, allround, 10, 0.05},
                          {96000, 10, kModeWide, allround, 10, 0.05}, {48000, 6, kModeWide, allround, 6, 0.05},
                          {48000, 10, kModeSplit, allround, 10, 0.15}, {48000, 10, kModeWide, single, 0, 0.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rangeDb << " dB, mode " << c.mode << ", detection " << c.detection
                                        << " at " << c.rate);
        RecordedPage<TestKalvir> page(MakeKalvir());
        NuvelKalvir& plugin = *page.plugin;
        MakePlain(plugin);
        SetParam(plugin, kRange, c.rangeDb);
        SetParam(plugin, kMode, c.mode);
        SetParam(plugin, kDetection, c.detection);
        ASSERT_TRUE(plugin.PrepareProcessing(c.rate, 512));
        page.Open();
        page.Tick();
        const std::vector<double> in = SineAtPeak(-20, 6300, c.rate, size_t(0.5 * c.rate));
        std::vector<double> left = in, right = in;
        ProcessStereo(plugin, left, right, 512);
        // The settled last 0.1 s; a 6.3 kHz sine over whole periods of the window reads its level to 0.01 dB.
        EXPECT_NEAR(GainDb(in, left, size_t(0.1 * c.rate)), -c.reductionDb, c.toleranceDb);
        EXPECT_NEAR(GainDb(in, right, size_t(0.1 * c.rate)), -c.reductionDb, c.toleranceDb);
        const std::vector<ControlMessage> meters = WithTag(page.Tick(), NuvelPlugin::kMeterCtrlTag);
        ASSERT_FALSE(meters.empty());
        const std::vector<float>& last = meters.back().floats;
        ASSERT_GE(last.size(), 8u);
        EXPECT_NEAR(last[last.size() - 5], c.reductionDb, c.toleranceDb) << "the newest frame's gain reduction";
        // Seven samples a period at 44.1 kHz miss the crest by 0.22 dB.
        EXPECT_NEAR(last[last.size() - 2], -20.0, 0.25) << "its input peak";
    }
}

// S Level at -61 reads "Off" and leaves the S-level term out: the same output as a setting far below any band.
// At -60.4 it is active and held at -60 dB: the output equals that of -60 dB exactly, and a band 3 dB over it is
// cut by at most 2 dB where "Off" cuts the whole Range.
TEST(KalvirPlugin, SLevelOffAndItsLowestActiveSetting)
{
    const auto render = [](double sLevelDb) {
        auto plugin = MakeKalvir();
        MakePlain(*plugin);
        SetParam(*plugin, kSLevel, sLevelDb);
        SetParam(*plugin, kThreshold, -30);
        SetParam(*plugin, kRange, 24);
        EXPECT_TRUE(plugin->PrepareProcessing(48000, 512));
        std::vector<double> left = SineAtPeak(-57, 6300, 48000, 24000), right = left;
        ProcessStereo(*plugin, left, right, 512);
        return left;
    };
    const std::vector<double> in = SineAtPeak(-57, 6300, 48000, 24000);
    const std::vector<double> off = render(-61), lowest = render(-60.4);
    EXPECT_EQ(render(-60.5), off);
    EXPECT_EQ(lowest, render(-60));
    EXPECT_NEAR(GainDb(in, off, 4800), -24.0, 0.05);
    EXPECT_LE(-GainDb(in, lowest, 4800), 2.05);
    EXPECT_GE(-GainDb(in, lowest, 4800), 1.0);
}

// One input, two outputs: both outputs carry what the input in both channels of a stereo instance gives.
TEST(KalvirPlugin, MonoInputIsProcessedAsTwoIdenticalChannels)
{
    std::vector<double> in = nuvel::test::RealNoise(24000, 4);
    const std::vector<double> s = SineAtPeak(-12, 6300, 48000, in.size());
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.2 * in[i] + s[i];
    auto mono = MakeKalvir(), stereo = MakeKalvir();
    for (NuvelKalvir* plugin : {static_cast<NuvelKalvir*>(mono.get()), static_cast<NuvelKalvir*>(stereo.get())}) {
        MakePlain(*plugin);
        ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
    }
    nuvel::test::ExpectMonoFeedsBothOutputs<NuvelKalvir>(*mono, *stereo, in);
}

} // namespace
} // namespace nuvel::kalvir::test
