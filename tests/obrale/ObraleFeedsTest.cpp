// OBRALE's page feeds as the page receives them: the meter records only while the editor is open, at most the
// newest 128 a tick, in their byte layout; the transfer curve on the first tick, after a change and after the
// page opens again.
#include <cmath>

#include "tests/obrale/ObraleTestKit.h"

namespace nuvel::obrale::test {
namespace {

constexpr double kRate = 48000.0;

// An instance prepared for blocks of 480, its editor open on a recording page unless asked otherwise.
struct Page : nuvel::test::RecordedPage<NuvelObrale> {
    explicit Page(bool isOpen = true) : RecordedPage(MakeObrale(), 480)
    {
        EXPECT_TRUE(plugin->PrepareProcessing(kRate, 480));
        if (isOpen)
            Open();
    }
};

TEST(ObraleFeeds, NoMeterRecordsWhileTheEditorIsClosed)
{
    Page page(false);
    page.Tick();
    page.Play(Sine(1000, 0.5, kRate, 9600));
    EXPECT_TRUE(WithTag(page.Tick(), NuvelObrale::kMeterCtrlTag).empty());
}

// A 1 kHz sine at amplitude 0.5: input RMS -9.03 dB, input peak 0.5, in 4 ms records of 192 samples.
TEST(ObraleFeeds, MeterRecordsOfASine)
{
    Page page;
    page.Tick();
    page.Play(Sine(1000, 0.5, kRate, 9600)); // 50 records
    const auto meters = WithTag(page.Tick(), NuvelObrale::kMeterCtrlTag);
    ASSERT_EQ(meters.size(), 1u);
    const ControlMessage& m = meters[0];
    EXPECT_EQ(m.msgTag, NuvelObrale::kMeterMsgTag);
    EXPECT_EQ(m.floats[0], 4.0f);
    ASSERT_EQ(m.floats[1], 50.0f);
    EXPECT_EQ(m.numBytes, 8 + 16 * 50);
    for (int i = 10; i < 50; ++i) {
        const float* r = m.floats.data() + 2 + 4 * i;
        // 192 samples hold 4 whole periods: the mean square is exact to the sine's.
        EXPECT_NEAR(r[0], 20.0 * std::log10(0.5 / std::sqrt(2.0)), 0.01) << "record " << i;
        EXPECT_GT(r[1], -30.0f) << "the pedal's output is metered too";
        EXPECT_NEAR(r[2], 0.5, 1e-3) << "input peak, linear";
        EXPECT_GT(r[3], 3.0f) << "clip dB: the default 30 dB of drive clips the sine";
    }
    EXPECT_TRUE(WithTag(page.Tick(), NuvelObrale::kMeterCtrlTag).empty()) << "nothing new, nothing sent";
    // Silence: records of -120 dB.
    page.Play(std::vector<double>(1920, 0.0));
    const auto quiet = WithTag(page.Tick(), NuvelObrale::kMeterCtrlTag);
    ASSERT_EQ(quiet.size(), 1u);
    ASSERT_EQ(quiet[0].floats[1], 10.0f);
    EXPECT_EQ(quiet[0].floats[2 + 4 * 9], -120.0f);
    EXPECT_EQ(quiet[0].floats[2 + 4 * 9 + 2], 0.0f);
    EXPECT_EQ(quiet[0].floats[2 + 4 * 9 + 3], 0.0f) << "no clip";
}

// More than 128 records at one tick: the newest 128 go, the older ones of the tick are dropped.
TEST(ObraleFeeds, AtMostTheNewest128RecordsATick)
{
    Page page;
    page.Tick();
    std::vector<double> signal(size_t(200 * 192), 0.0); // 100 silent records, then 100 of a sine
    const std::vector<double> tone = Sine(1000, 0.5, kRate, 100 * 192);
    std::copy(tone.begin(), tone.end(), signal.begin() + 100 * 192);
    page.Play(signal);
    const auto meters = WithTag(page.Tick(), NuvelObrale::kMeterCtrlTag);
    ASSERT_EQ(meters.size(), 1u);
    ASSERT_EQ(meters[0].floats[1], 128.0f);
    EXPECT_EQ(meters[0].numBytes, 8 + 16 * 128);
    int silent = 0;
    for (int i = 0; i < 128; ++i)
        silent += meters[0].floats[size_t(2 + 4 * i)] == -120.0f;
    EXPECT_EQ(silent, 28) << "the last 28 silent records and the 100 of the sine";
    EXPECT_EQ(meters[0].floats[2 + 4 * 27], -120.0f);
    EXPECT_GT(meters[0].floats[2 + 4 * 28], -20.0f);
}

// The curve: [512, 1, transferCurve of the settings for inputs -1 .. 1]; resent only when a value changed or the
// page opened again.
TEST(ObraleFeeds, TransferCurveMessage)
{
    Page page;
    auto curves = WithTag(page.Tick(), NuvelObrale::kCurveCtrlTag);
    ASSERT_EQ(curves.size(), 1u);
    const ControlMessage& m = curves[0];
    EXPECT_EQ(m.msgTag, NuvelObrale::kCurveMsgTag);
    EXPECT_EQ(m.numBytes, 2056);
    EXPECT_EQ(m.floats[0], 512.0f);
    EXPECT_EQ(m.floats[1], 1.0f);
    // The first preset's settings: Crunch over Distortion at 18 dB, Focus 80 Hz, no Heavy.
    PedalParams p;
    p.gainDb = 18;
    p.mode = kModeDistortion;
    p.focusHz = 80;
    p.toneHz = 6600;
    p.speaker = 0.3;
    p.mix = 0.5;
    p.outputTrimDb = 0.34;
    p.autoLevel = true;
    float expected[512];
    transferCurve(p, 1.0, expected, 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(m.floats[size_t(2 + i)], expected[i]) << "point " << i;
    EXPECT_LT(m.floats[2], 0.0f);
    EXPECT_GT(m.floats[2 + 511], 0.0f);

    EXPECT_TRUE(WithTag(page.Tick(), NuvelObrale::kCurveCtrlTag).empty()) << "nothing changed";
    SetParam(*page.plugin, kStyle, kStyleCrush); // the tick's macro step writes Mode before the curve is made
    curves = WithTag(page.Tick(), NuvelObrale::kCurveCtrlTag);
    ASSERT_EQ(curves.size(), 1u);
    p.style = 2;
    transferCurve(p, 1.0, expected, 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(curves[0].floats[size_t(2 + i)], expected[i]) << "point " << i;
    EXPECT_TRUE(WithTag(page.Tick(), NuvelObrale::kCurveCtrlTag).empty());
    page.plugin->OnUIOpen();
    EXPECT_EQ(WithTag(page.Tick(), NuvelObrale::kCurveCtrlTag).size(), 1u) << "a page that opens gets the curve";
}

} // namespace
} // namespace nuvel::obrale::test
