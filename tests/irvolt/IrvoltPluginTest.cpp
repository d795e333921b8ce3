// The IRVOLT plug-in driven as a host drives it: the meter message the page gets (and does not get while it is
// closed), the mono layout, Send, and the host's tempo reaching a synced pre-delay.
#include "tests/irvolt/IrvoltTestKit.h"

namespace nuvel::irvolt::test {
namespace {

constexpr double kRate = 48000;
constexpr int kRecordFrames = 192; // 4 ms at 48 kHz

// The meter message: [4, n, then n records {input, output, wet, duck dB}], 8 + 16 n bytes, the newest 128
// records in time order.
TEST(IrvoltPlugin, MeterMessageCarriesTheNewestRecords)
{
    OpenPage page;
    SetParam(*page.plugin, kDuck, 0);
    page.Tick();
    // 250 records of a 500 Hz sine at 0.5 (-9.03 dB RMS, two periods a record), then 75 of silence.
    std::vector<double> left = Sine(500, 0.5, kRate, size_t(kRate)), right;
    left.resize(left.size() + 75 * kRecordFrames, 0.0);
    right = left;
    ProcessStereo(*page.plugin, left, right, 480);
    const auto meters = WithTag(page.Tick(), NuvelPlugin::kMeterCtrlTag);
    ASSERT_EQ(meters.size(), 1u);
    const ControlMessage& m = meters[0];
    EXPECT_EQ(m.msgTag, NuvelPlugin::kMeterMsgTag);
    ASSERT_EQ(m.numBytes, 8 + 16 * 128);
    EXPECT_EQ(m.floats[0], 4.0f);
    EXPECT_EQ(m.floats[1], 128.0f);
    auto input = [&](int record) { return m.floats[size_t(2 + 4 * record)]; };
    for (int r = 0; r < 53; ++r)
        EXPECT_NEAR(input(r), -9.03, 0.05) << "record " << r << " of the sine's last 53";
    for (int r = 53; r < 128; ++r) {
        EXPECT_EQ(input(r), -120.0f) << "record " << r << " of the silence";
        EXPECT_EQ(m.floats[size_t(2 + 4 * r + 3)], 0.0f) << "no duck at Duck 0";
    }
    // The output carries the dry sine (Mix 20: dry at unity) and the room sounds.
    EXPECT_GT(m.floats[2 + 4 * 10 + 1], -10.0f);
    EXPECT_GT(m.floats[2 + 4 * 10 + 2], -60.0f);
    EXPECT_TRUE(WithTag(page.Tick(), NuvelPlugin::kMeterCtrlTag).empty()) << "nothing new, nothing sent";
}

// With the page closed the records are drained and dropped: opening the page later shows only what came since.
TEST(IrvoltPlugin, ClosedPageDrainsMetersAndSendsNothing)
{
    auto plugin = std::make_unique<NuvelIrvolt>();
    auto view = std::make_shared<RecordingWebView>();
    plugin->AttachWebView(view);
    ASSERT_TRUE(plugin->PrepareProcessing(kRate, 480));
    // 2000 records: more than the engine's ring holds, drained every 100.
    for (int k = 0; k < 20; ++k) {
        std::vector<double> left = Sine(500, 0.5, kRate, 100 * kRecordFrames), right = left;
        ProcessStereo(*plugin, left, right, 480);
        plugin->OnIdleTick();
    }
    EXPECT_TRUE(WithTag(ControlMessages(*view), NuvelPlugin::kMeterCtrlTag).empty());

    plugin->OpenWindow(nullptr);
    plugin->OnUIOpen();
    view->scripts.clear();
    std::vector<double> left = Sine(500, 0.5, kRate, 10 * kRecordFrames), right = left;
    ProcessStereo(*plugin, left, right, 480);
    plugin->OnIdleTick();
    const auto meters = WithTag(ControlMessages(*view), NuvelPlugin::kMeterCtrlTag);
    ASSERT_EQ(meters.size(), 1u);
    EXPECT_EQ(meters[0].floats[1], 10.0f);
    EXPECT_EQ(meters[0].numBytes, 8 + 16 * 10);
}

TEST(IrvoltPlugin, DuckShowsInTheMeters)
{
    OpenPage page;
    SetParam(*page.plugin, kDuck, 100);
    page.Tick();
    std::vector<double> left = Sine(500, 0.5, kRate, size_t(kRate / 2)), right = left;
    ProcessStereo(*page.plugin, left, right, 480);
    const auto meters = WithTag(page.Tick(), NuvelPlugin::kMeterCtrlTag);
    ASSERT_EQ(meters.size(), 1u);
    const std::vector<float>& f = meters[0].floats;
    // A loud input ducks the wet by the full 24 dB within about 10 ms.
    EXPECT_NEAR(f[f.size() - 1], -24.0f, 0.1f);
}

// A mono input is the stereo pair of two identical channels, into a stereo output.
TEST(IrvoltPlugin, MonoInputIsAnIdenticalStereoPair)
{
    NuvelIrvolt mono, stereo;
    for (NuvelIrvolt* plugin : {&mono, &stereo}) {
        SetParam(*plugin, kWidth, 100);
        SetParam(*plugin, kMix, 60);
        ASSERT_TRUE(plugin->PrepareProcessing(kRate, 480));
    }
    const double sideEnergy =
        nuvel::test::ExpectMonoIsAnIdenticalStereoPair(mono, stereo, Sine(330, 0.4, kRate, 24000), 480);
    EXPECT_GT(sideEnergy, 1.0) << "the room is stereo even from a mono voice";
}

// Distance 90 gives Mix 50 %: with Send on the room comes at full level and no dry signal passes, so the output
// is the Send-off output less the dry input.
TEST(IrvoltPlugin, SendAtDistanceNinetyIsTheWholeRoomWithoutTheVoice)
{
    std::vector<double> outputs[2];
    for (const bool isSend : {false, true}) {
        NuvelIrvolt plugin;
        plugin.OnIdleTick();
        SetParam(plugin, kDistance, 90);
        plugin.OnIdleTick();
        EXPECT_NEAR(plugin.GetParam(kMix)->Value(), 50.0, 1e-9);
        SetParam(plugin, kSend, isSend ? 1 : 0);
        ASSERT_TRUE(plugin.PrepareProcessing(kRate, 480));
        std::vector<double> left = Sine(500, 0.3, kRate, 24000), right = left;
        ProcessStereo(plugin, left, right, 480);
        outputs[isSend] = left;
    }
    const std::vector<double> input = Sine(500, 0.3, kRate, 24000);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(outputs[1][i], outputs[0][i] - input[i], 1e-9) << i;
    // The pre-delay (10.43 ms) passes in silence.
    for (size_t i = 0; i < 400; ++i)
        ASSERT_EQ(outputs[1][i], 0.0) << i;
}

// The first sound of the room after an impulse, in samples, with only the early reflections and no dry voice.
size_t FirstWetSample(double tempoBpm, bool isSynced, double* lastTempo = nullptr)
{
    NuvelIrvolt plugin;
    const std::pair<int, double> settings[] = {{kMix, 100}, {kBalance, 0}, {kPreDelaySync, isSynced ? 1.0 : 0.0},
                                               {kPreDelayNote, 5}, {kPreDelay, 20}, {kSend, 0}, {kIn, 1}};
    nuvel::test::SetParams(plugin, settings);
    EXPECT_TRUE(plugin.PrepareProcessing(kRate, 480));
    std::vector<double> left(24000, 0.0), right = left;
    left[0] = right[0] = 1.0;
    ProcessStereo(plugin, left, right, 480, tempoBpm);
    if (lastTempo != nullptr)
        *lastTempo = plugin.LastTempoBpm();
    for (size_t i = 0; i < left.size(); ++i)
        if (std::fabs(left[i]) > 1e-9)
            return i;
    return left.size();
}

// A 1/16 note is 125 ms at 120 BPM and 250 ms at 60; a host without a tempo counts as 120.
TEST(IrvoltPlugin, HostTempoSetsTheSyncedPreDelay)
{
    const size_t free = FirstWetSample(60, false);
    ASSERT_LT(free, 24000u);
    struct Row {
        double hostTempo;
        double usedTempo;
        size_t preDelaySamples;
    };
    const Row rows[] = {{120, 120, 6000}, {60, 60, 12000}, {0, 120, 6000}, {-5, 120, 6000}, {240, 240, 3000}};
    for (const Row& r : rows) {
        double tempo = 0.0;
        const size_t first = FirstWetSample(r.hostTempo, true, &tempo);
        // The free pre-delay of 20 ms is 960 samples; the earliest reflection comes after it in both.
        EXPECT_EQ(first - free, r.preDelaySamples - 960) << "host tempo " << r.hostTempo;
        EXPECT_EQ(tempo, r.usedTempo);
    }
}

} // namespace
} // namespace nuvel::irvolt::test
