// The LUVIAN plug-in driven as a host drives it: the latency on each path and where an impulse comes out, Mix 0 as
// the input delayed, the macros and their re-base, the presets, the mono layout, and the meter and curve messages.
#include "plugins/luvian/NuvelLuvian.h"
#include "tests/support/SaturationTestKit.h"

namespace nuvel::luvian::test {
namespace {

using nuvel::test::ControlMessage;
using nuvel::test::ProcessStereo;
using nuvel::test::SetParam;
using nuvel::test::WithTag;

std::unique_ptr<NuvelLuvian> MakeLuvian() { return std::make_unique<NuvelLuvian>(); }

TEST(LuvianPlugin, ReportedLatencyIsWhereAnImpulseComesOut)
{
    struct Case {
        double rate;
        bool isTrackOn;
        int latency;
    };
    const Case cases[] = {{48000, false, 81}, {44100, false, 81}, {48000, true, 10}, {96000, true, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "track " << c.isTrackOn << " at " << c.rate);
        auto plugin = MakeLuvian();
        SetParam(*plugin, kLuvian, 0); // no drive: the impulse passes through the tape's filters only
        SetParam(*plugin, kDrive, 0);
        SetParam(*plugin, kAutoLevel, 0);
        SetParam(*plugin, kTrack, c.isTrackOn ? 1 : 0);
        ASSERT_TRUE(plugin->PrepareProcessing(c.rate, 512));
        EXPECT_EQ(plugin->GetLatency(), c.latency);
        nuvel::test::ExpectImpulseAtLatency(*plugin, c.latency);
    }
}

TEST(LuvianPlugin, TrackChangesTheLatencyOnTheIdleTick)
{
    auto plugin = MakeLuvian();
    EXPECT_EQ(plugin->GetLatency(), 81);
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 256));
    for (const auto& [track, latency] : {std::pair{1, 10}, std::pair{0, 81}, std::pair{1, 10}}) {
        SetParam(*plugin, kTrack, track);
        EXPECT_EQ(plugin->GetLatency(), track ? 81 : 10) << "not before the idle tick";
        plugin->OnIdleTick();
        EXPECT_EQ(plugin->GetLatency(), latency);
    }
}

// Mix 0: only the delay-aligned input is heard, sample for sample, whatever the tape does.
TEST(LuvianPlugin, MixZeroIsExactlyTheInputDelayed)
{
    for (const auto& [track, latency] : {std::pair{0, 81}, std::pair{1, 10}}) {
        SCOPED_TRACE(testing::Message() << "track " << track);
        auto plugin = MakeLuvian();
        SetParam(*plugin, kMix, 0);
        SetParam(*plugin, kDrive, 24);
        SetParam(*plugin, kTrack, track);
        ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
        const std::vector<double> in = nuvel::test::RealNoise(24000, 11);
        std::vector<double> left = in, right = in;
        ProcessStereo(*plugin, left, right, 333);
        for (size_t i = 0; i + size_t(latency) < in.size(); ++i) {
            ASSERT_EQ(left[i + size_t(latency)], in[i]) << "frame " << i;
            ASSERT_EQ(right[i + size_t(latency)], in[i]) << "frame " << i;
        }
    }
}

// After "Default" (LUVIAN 55 %, Drive 6.92 dB) the macros move their targets by their curves' change; a hand edit
// of a target becomes the base the macro adds to.
TEST(LuvianPlugin, MacrosDriveTheirTargetsAndReBaseOnAHandEdit)
{
    auto plugin = MakeLuvian();
    ASSERT_TRUE(plugin->RestorePreset(0));
    plugin->OnIdleTick();
    const nuvel::test::MacroStep steps[] = {
        {kLuvian, 60, kDrive, 8.0}, // 6.92 plus the curve's rise from 55 % (6.92 at 0.01) to 60 %
        {kRoundness, 100, kRound, 0.0},
        {kRoundness, 100, kTone, -2.5},
        {kRoundness, 0, kTone, 1.0},
        {kDrive, 12, kDrive, 12.0},
        {kLuvian, 100, kDrive, 12.0 + 20.0 - 8.0},
        {kLuvian, 30, kDrive, 12.0 + 1.5 - 8.0},
    };
    nuvel::test::ExpectMacroSteps(*plugin, steps);
}

TEST(LuvianPlugin, FactoryPresets)
{
    struct Row {
        const char* name;
        double luvian, drive, roundness, round, tone, bump, speed, mix, output;
    };
    const Row rows[] = {
        {"Default", 55, 6.92, 50, 25, 0, 1.5, 2, 100, -0.5},
        {"Light Warmth", 40, 3.67, 60, 20, -0.5, 2.5, 1, 100, -0.17},
        {"Before Compression", 69, 10.7, 50, 25, 0, 1, 2, 100, -1.5},
        {"Soft Singer Velvet", 30, 1.5, 80, 10, -1.5, 2, 1, 100, -0.17},
        {"Rap Glue Warmth", 73, 11.9, 55, 22.5, -0.25, 3, 1, 100, -1.6},
        {"Round The Top", 69, 10.7, 90, 5, -2, 2, 1, 100, -1.8},
        {"Bright Luvian", 66, 9.8, 0, 60, 1, 1.5, 2, 100, -0.8},
        {"Last In Chain Warmth", 25, 1.25, 50, 25, 0, 1.5, 2, 100, -0.08},
        {"Low Bump", 30, 1.5, 50, 25, 0, 6, 2, 100, -0.25},
        {"Thick Luvian", 80, 14, 60, 20, -0.5, 4.5, 1, 100, -2.2},
        {"Parallel Saturation", 90, 17, 50, 25, 0, 2, 1, 42, -2.6},
        {"Hot Luvian", 85, 15.5, 35, 35.5, 0.3, 2.5, 1, 100, -2.3},
        {"Vintage Dull", 45, 4.75, 85, 7.5, -1.75, 2, 0, 100, -0.53},
        {"Cassette", 62, 8.6, 90, 5, -2, 0, 0, 100, -1.3},
    };
    auto plugin = MakeLuvian();
    ASSERT_EQ(plugin->NPresets(), int(std::size(rows)));
    SetParam(*plugin, kTrack, 1); // no preset touches Track
    // A fresh instance holds the first preset already.
    nuvel::test::ExpectPresetsInTurn(*plugin, rows, [](const Row& r) {
        return std::vector<std::pair<int, double>>{
            {kLuvian, r.luvian}, {kDrive, r.drive}, {kRoundness, r.roundness}, {kRound, r.round}, {kTone, r.tone},
            {kBump, r.bump}, {kSpeed, r.speed}, {kMix, r.mix}, {kOutputTrim, r.output}, {kAutoGain, 1},
            {kLuvianIn, 1}, {kAutoLevel, 1}, {kTrack, 1}};
    });
    auto fresh = MakeLuvian();
    EXPECT_EQ(fresh->GetParam(kTrack)->Value(), 0.0);
    EXPECT_DOUBLE_EQ(fresh->GetParam(kDrive)->Value(), 6.92);
    EXPECT_EQ(fresh->GetParam(kAutoLevel)->Value(), 1.0);

    // Speed between its steps shows the text of the rounded value.
    const IParam& speed = *fresh->GetParam(kSpeed);
    EXPECT_EQ(speed.GetDisplay(0.6), "15 ips");
    EXPECT_EQ(speed.GetDisplay(1.5), "30 ips");
    EXPECT_EQ(speed.GetDisplay(0.4), "7.5 ips");
}

TEST(LuvianPlugin, MonoInputFeedsBothOutputs)
{
    const std::vector<double> in = nuvel::test::Sine(150, 0.7, 48000, 24000);
    auto mono = MakeLuvian();
    auto stereo = MakeLuvian();
    for (NuvelLuvian* p : {mono.get(), stereo.get()})
        ASSERT_TRUE(p->PrepareProcessing(48000, 512));
    nuvel::test::ExpectMonoFeedsBothOutputs(*mono, *stereo, in);
}

// Meter records only while the editor is open: [4, n] and n records of four floats, the 128 newest. Driven
// hard, the tone clips and each of its records carries the clip; the silent ones carry none.
TEST(LuvianPlugin, MeterMessage)
{
    auto pagePtr = nuvel::test::PreparedPage<NuvelLuvian>();
    auto& page = *pagePtr;
    SetParam(*page.plugin, kDrive, 24);
    const std::vector<double> tone = nuvel::test::Sine(1000, 0.5, 48000, 24000);
    const ControlMessage first = nuvel::test::MeterMessageAfterOpening(page, tone, NuvelPlugin::kMeterCtrlTag);
    EXPECT_EQ(first.msgTag, NuvelPlugin::kMeterMsgTag);
    ASSERT_EQ(first.numBytes, 8 + 16 * 2);
    EXPECT_EQ(first.floats[0], 4.0f);
    EXPECT_EQ(first.floats[1], 2.0f);

    // The newest 128 go out, oldest first.
    const ControlMessage m = nuvel::test::MeterMessageOfSilenceThenTone(page, tone, NuvelPlugin::kMeterCtrlTag);
    ASSERT_EQ(m.numBytes, 8 + 16 * 128);
    EXPECT_EQ(m.floats[1], 128.0f);
    for (int r = 0; r < 128; ++r) {
        SCOPED_TRACE(testing::Message() << "record " << r);
        const float* record = m.floats.data() + 2 + 4 * r;
        if (r < 3) {
            EXPECT_LE(record[0], -119.0f);
            EXPECT_EQ(record[2], 0.0f);
            EXPECT_EQ(record[3], 0.0f) << "no clip in silence";
        } else if (r > 3) {
            EXPECT_NEAR(record[0], -9.03f, 0.05f); // input RMS of a 0.5 sine
            EXPECT_NEAR(record[2], 0.5f, 0.01f);   // input peak, linear
            EXPECT_GT(record[3], 1.0f);            // clip dB: about 5 dB at 24 dB of drive
        }
    }
    page.plugin->CloseWindow();
    page.Play(tone);
    EXPECT_TRUE(WithTag(page.Tick(), NuvelPlugin::kMeterCtrlTag).empty());
}

// The curve: [256, -48, 0] and 256 levels (1036 bytes) at the first idle tick of an open page, after a change,
// and again after the page reopened; not on ticks where nothing changed.
TEST(LuvianPlugin, CurveMessage)
{
    auto pagePtr = nuvel::test::PreparedPage<NuvelLuvian>();
    auto& page = *pagePtr;
    EXPECT_TRUE(WithTag(page.Tick(), NuvelLuvian::kCurveCtrlTag).empty()) << "no page, no curve";
    page.Open();
    auto curves = WithTag(page.Tick(), NuvelLuvian::kCurveCtrlTag);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curves[0].msgTag, NuvelLuvian::kCurveMsgTag);
    EXPECT_EQ(curves[0].numBytes, 1036);
    EXPECT_EQ(curves[0].floats[0], 256.0f);
    EXPECT_EQ(curves[0].floats[1], -48.0f);
    EXPECT_EQ(curves[0].floats[2], 0.0f);
    const std::vector<float> drivenCurve = curves[0].floats;
    EXPECT_TRUE(WithTag(page.Tick(), NuvelLuvian::kCurveCtrlTag).empty());

    // Drive 0: the identity, output level = input level.
    SetParam(*page.plugin, kLuvian, 0);
    SetParam(*page.plugin, kDrive, 0);
    curves = WithTag(page.Tick(), NuvelLuvian::kCurveCtrlTag);
    ASSERT_EQ(curves.size(), 1u);
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR(curves[0].floats[size_t(3 + i)], -48.0 + 48.0 * i / 255.0, 1e-3) << "point " << i;
    // The driven curve of "Default" bends: its loudest point lies below the identity's.
    EXPECT_LT(drivenCurve.back(), drivenCurve[3] + 48.0f);

    page.plugin->CloseWindow();
    page.Open();
    EXPECT_EQ(WithTag(page.Tick(), NuvelLuvian::kCurveCtrlTag).size(), 1u) << "sent again after reopening";
}

} // namespace
} // namespace nuvel::luvian::test
