// The KETHRA plug-in driven as a host drives it: the latency on each path and where an impulse comes out, the
// ceiling with Limit on, the macros and their re-base, the presets, the mono layout and the meter message.
#include "plugins/kethra/NuvelKethra.h"
#include "tests/support/SaturationTestKit.h"

namespace nuvel::kethra::test {
namespace {

using nuvel::test::ControlMessage;
using nuvel::test::ProcessStereo;
using nuvel::test::SetParam;
using nuvel::test::WithTag;

std::unique_ptr<NuvelKethra> MakeKethra() { return std::make_unique<NuvelKethra>(); }

// Nothing but the stated switches: no drive, no auto level, the effect in, the full mix.
void MakePlain(NuvelKethra& plugin, bool isLimitOn, bool isTrackOn)
{
    SetParam(plugin, kKethra, 0);
    SetParam(plugin, kDrive, 0);
    SetParam(plugin, kAutoLevel, 0);
    SetParam(plugin, kMix, 100);
    SetParam(plugin, kClipIn, 1);
    SetParam(plugin, kDelta, 0);
    SetParam(plugin, kSampleClip, 0);
    SetParam(plugin, kLimit, isLimitOn ? 1 : 0);
    SetParam(plugin, kTrack, isTrackOn ? 1 : 0);
}

// Each parameter reaches the engine as its setting: the plug-in's output is the engine's own for the same
// settings, sample for sample.
TEST(KethraPlugin, EveryParameterReachesTheEngine)
{
    struct Case {
        const char* what;
        int param;
        double value;
        void (*expect)(KethraSettings&);
    };
    const Case cases[] = {
        {"drive", kDrive, 9, [](KethraSettings& s) { s.driveDb = 9.0; }},
        {"soft", kSoft, 80, [](KethraSettings& s) { s.soft = 0.8; }},
        {"ceiling", kCeiling, -6, [](KethraSettings& s) { s.ceilingDb = -6.0; }},
        {"ceiling lift", kCeilingLift, 3, [](KethraSettings& s) { s.ceilingLiftDb = 3.0; }},
        {"mix", kMix, 50, [](KethraSettings& s) { s.mix = 0.5; }},
        {"delta", kDelta, 1, [](KethraSettings& s) { s.delta = true; }},
        {"limit", kLimit, 1, [](KethraSettings& s) { s.limit = true; }},
        {"clip in", kClipIn, 0, [](KethraSettings& s) { s.clipIn = false; }},
        {"track", kTrack, 1, [](KethraSettings& s) { s.track = true; }},
        {"sample clip", kSampleClip, 1, [](KethraSettings& s) { s.sampleClip = true; }},
    };
    const std::vector<double> input = nuvel::test::RealNoise(9600, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugin = MakeKethra();
        MakePlain(*plugin, false, false);
        SetParam(*plugin, kDrive, 6);
        SetParam(*plugin, kSoft, 30);
        SetParam(*plugin, kCeiling, -1);
        SetParam(*plugin, c.param, c.value);
        ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
        std::vector<double> left = input, right = input;
        ProcessStereo(*plugin, left, right, 512);

        KethraSettings s;
        s.driveDb = 6.0;
        s.soft = 0.3;
        s.ceilingDb = -1.0;
        c.expect(s);
        KethraEngine engine;
        engine.SetParams(s);
        engine.Prepare(48000, 512);
        std::vector<double> l = input, r = input;
        const double* ins[2] = {input.data(), input.data()};
        double* outs[2] = {l.data(), r.data()};
        engine.Process(ins, outs, 2, int(input.size()));
        for (size_t i = 0; i < input.size(); ++i) {
            ASSERT_EQ(left[i], l[i]) << i;
            ASSERT_EQ(right[i], r[i]) << i;
        }
    }
}

TEST(KethraPlugin, ReportedLatencyIsWhereAnImpulseComesOut)
{
    struct Case {
        double rate;
        bool isLimitOn, isTrackOn;
        int latency;
    };
    const Case cases[] = {
        {48000, false, false, 81}, {48000, true, false, 153}, {44100, true, false, 147},
        {44100, false, false, 81}, {48000, true, true, 10},   {48000, false, true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.isLimitOn << " track " << c.isTrackOn << " at " << c.rate);
        auto plugin = MakeKethra();
        MakePlain(*plugin, c.isLimitOn, c.isTrackOn);
        ASSERT_TRUE(plugin->PrepareProcessing(c.rate, 512));
        EXPECT_EQ(plugin->GetLatency(), c.latency);
        nuvel::test::ExpectImpulseAtLatency(*plugin, c.latency);
    }
}

// A fresh instance reports 81 before any reset; Limit and Track changes reach the host at the next idle tick.
TEST(KethraPlugin, LatencyFollowsLimitAndTrackOnTheIdleTick)
{
    auto plugin = MakeKethra();
    EXPECT_EQ(plugin->GetLatency(), 81);
    ASSERT_TRUE(plugin->PrepareProcessing(44100, 256));
    struct Step {
        int index;
        double value;
        int latency;
    };
    const Step steps[] = {{kLimit, 0, 81}, {kLimit, 1, 147}, {kTrack, 1, 10}, {kLimit, 0, 10},
                          {kTrack, 0, 81}, {kLimit, 1, 147}};
    for (const Step& s : steps) {
        SetParam(*plugin, s.index, s.value);
        plugin->OnIdleTick();
        EXPECT_EQ(plugin->GetLatency(), s.latency) << plugin->GetParam(s.index)->GetName() << " = " << s.value;
    }
    // A new rate gives a new look-ahead.
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 256));
    EXPECT_EQ(plugin->GetLatency(), 153);
}

// Limit on, Track off: once the switch's crossfade is over, no output sample passes the ceiling (Ceiling plus
// Ceiling Lift), however hard the clipper is driven and whatever the mix.
TEST(KethraPlugin, LimitKeepsEverySampleUnderTheCeiling)
{
    struct Case {
        const char* what;
        double driveDb, ceilingDb, liftDb, mixPercent, softPercent;
        bool isSampleClip, isAutoLevel, isSwitchedOnLater;
    };
    const Case cases[] = {
        {"hard drive", 24, -1, 0, 100, 0, false, false, false},
        {"no drive, soft", 0, -6, 0, 100, 100, false, false, false},
        {"half mix", 12, -3, 0, 50, 40, false, false, false},
        {"dry only", 0, -9, 0, 0, 40, false, false, false},
        {"ceiling lifted", 12, -6, 3.5, 100, 40, false, false, false},
        {"sample clip", 6, -2, 0, 100, 40, true, false, false},
        {"auto level", 9, -1, 0, 100, 40, false, true, false},
        {"switched on while playing", 12, -1, 0, 70, 40, false, false, true},
    };
    const double rate = 48000;
    const size_t frames = 48000;
    // The input: full-scale noise over a low tone with peaks up to +6 dBFS.
    std::vector<double> input = nuvel::test::RealNoise(int(frames), 3);
    const std::vector<double> tone = nuvel::test::Sine(110, 1.0, rate, frames);
    for (size_t i = 0; i < frames; ++i)
        input[i] += tone[i];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugin = MakeKethra();
        MakePlain(*plugin, !c.isSwitchedOnLater, false);
        SetParam(*plugin, kDrive, c.driveDb);
        SetParam(*plugin, kCeiling, c.ceilingDb);
        SetParam(*plugin, kCeilingLift, c.liftDb);
        SetParam(*plugin, kMix, c.mixPercent);
        SetParam(*plugin, kSoft, c.softPercent);
        SetParam(*plugin, kSampleClip, c.isSampleClip ? 1 : 0);
        SetParam(*plugin, kAutoLevel, c.isAutoLevel ? 1 : 0);
        ASSERT_TRUE(plugin->PrepareProcessing(rate, 512));
        std::vector<double> left = input, right = input;
        size_t checkFrom = 0;
        if (c.isSwitchedOnLater) {
            const size_t half = frames / 2;
            ProcessStereo(*plugin, left, right, 512); // unlimited: the clipper's peaks land over the ceiling
            double worst = 0.0;
            for (size_t i = 4096; i < frames; ++i)
                worst = std::max(worst, std::fabs(left[i]));
            EXPECT_GT(worst, std::pow(10.0, c.ceilingDb / 20.0));
            left = input;
            right = input;
            std::vector<double> first(left.begin(), left.begin() + long(half)), firstRight = first;
            ProcessStereo(*plugin, first, firstRight, 512);
            SetParam(*plugin, kLimit, 1);
            std::vector<double> second(left.begin() + long(half), left.end()), secondRight = second;
            ProcessStereo(*plugin, second, secondRight, 512);
            std::copy(second.begin(), second.end(), left.begin() + long(half));
            std::copy(secondRight.begin(), secondRight.end(), right.begin() + long(half));
            // 30 ms of crossfade, heard one look-ahead later.
            checkFrom = half + 1440 + 153;
        } else {
            ProcessStereo(*plugin, left, right, 512);
        }
        const double ceiling = std::pow(10.0, (c.ceilingDb + c.liftDb) / 20.0);
        double worst = 0.0;
        for (size_t i = checkFrom; i < frames; ++i)
            worst = std::max({worst, std::fabs(left[i]), std::fabs(right[i])});
        EXPECT_LE(worst, ceiling * (1.0 + 1e-12)) << "ceiling " << ceiling;
        EXPECT_GT(worst, 0.5 * ceiling); // the signal did reach the ceiling
    }
}

// After "Default" (Kethra 25 %, Drive 3.75 dB) the macros move Drive and Soft; a hand-set Drive becomes the base
// the Kethra dial adds its curve's change to.
TEST(KethraPlugin, MacrosDriveTheirTargetsAndReBaseOnAHandEdit)
{
    auto plugin = MakeKethra();
    ASSERT_TRUE(plugin->RestorePreset(0));
    plugin->OnIdleTick();
    EXPECT_DOUBLE_EQ(plugin->GetParam(kDrive)->Value(), 3.75);
    const nuvel::test::MacroStep steps[] = {
        {kKethra, 60, kDrive, 9.0}, {kEdge, kEdgeHard, kSoft, 0.0}, {kEdge, kEdgeSoft, kSoft, 80.0},
        {kDrive, 5, kDrive, 5.0},   {kKethra, 70, kDrive, 6.5},     {kKethra, 100, kDrive, 11.0},
    };
    nuvel::test::ExpectMacroSteps(*plugin, steps);
}

// A fresh instance holds "Default"; every preset's Drive and Soft are what the macros give; a load resets Ceiling
// Lift and Sample Clip and leaves Track alone.
TEST(KethraPlugin, FactoryPresets)
{
    auto plugin = MakeKethra();
    ASSERT_EQ(plugin->NPresets(), 14);
    struct Expect {
        int index;
        double value;
    };
    const Expect fresh[] = {{kKethra, 25}, {kDrive, 3.75}, {kEdge, 1}, {kSoft, 40}, {kCeiling, -1},   {kMix, 100},
                            {kDelta, 0},   {kLimit, 1},    {kClipIn, 1}, {kAutoLevel, 1}, {kCeilingLift, 0},
                            {kSampleClip, 0}, {kTrack, 0}};
    for (const Expect& e : fresh)
        EXPECT_DOUBLE_EQ(plugin->GetParam(e.index)->Value(), e.value) << plugin->GetParam(e.index)->GetName();

    for (int k = 0; k < plugin->NPresets(); ++k) {
        ASSERT_TRUE(plugin->RestorePreset(k));
        SCOPED_TRACE(plugin->GetPresetName(k));
        EXPECT_NEAR(plugin->GetParam(kDrive)->Value(), 0.15 * plugin->GetParam(kKethra)->Value(), 1e-9);
        EXPECT_DOUBLE_EQ(plugin->GetParam(kSoft)->Value(), 80.0 - 40.0 * plugin->GetParam(kEdge)->Value());
        for (int index : {int(kLimit), int(kClipIn), int(kAutoLevel)})
            EXPECT_EQ(plugin->GetParam(index)->Value(), 1.0);
        EXPECT_EQ(plugin->GetParam(kDelta)->Value(), 0.0);
    }

    SetParam(*plugin, kTrack, 1);
    SetParam(*plugin, kCeilingLift, 4);
    SetParam(*plugin, kSampleClip, 1);
    ASSERT_EQ(std::string(plugin->GetPresetName(12)), "Parallel Clip");
    ASSERT_TRUE(plugin->RestorePreset(12));
    const Expect parallel[] = {{kMix, 50}, {kEdge, kEdgeHard}, {kSoft, 0}, {kDrive, 9}, {kCeiling, -1},
                               {kLimit, 1}, {kAutoLevel, 1}, {kCeilingLift, 0}, {kSampleClip, 0}, {kTrack, 1}};
    for (const Expect& e : parallel)
        EXPECT_DOUBLE_EQ(plugin->GetParam(e.index)->Value(), e.value) << plugin->GetParam(e.index)->GetName();
}

// One input, two outputs: both outputs carry the processed mono signal, as a stereo pair of it would give.
TEST(KethraPlugin, MonoInputFeedsBothOutputs)
{
    const std::vector<double> in = nuvel::test::Sine(220, 0.9, 48000, 24000);
    auto mono = MakeKethra();
    auto stereo = MakeKethra();
    for (NuvelKethra* p : {mono.get(), stereo.get()}) {
        SetParam(*p, kKethra, 80);
        ASSERT_TRUE(p->PrepareProcessing(48000, 512));
    }
    nuvel::test::ExpectMonoFeedsBothOutputs(*mono, *stereo, in);
}

// Meter frames exist only while the editor is open; each message is [4, n, playing] and n five-float frames.
TEST(KethraPlugin, MeterMessage)
{
    auto pagePtr = nuvel::test::PreparedPage<NuvelKethra>();
    auto& page = *pagePtr;
    const std::vector<double> loud = nuvel::test::Sine(1000, 0.5, 48000, 24000);
    const ControlMessage first = nuvel::test::MeterMessageAfterOpening(page, loud, NuvelPlugin::kMeterCtrlTag);
    EXPECT_EQ(first.msgTag, NuvelPlugin::kMeterMsgTag);
    ASSERT_EQ(first.numBytes, 12 + 20 * 2);
    EXPECT_EQ(first.floats[0], 4.0f);
    EXPECT_EQ(first.floats[1], 2.0f);
    EXPECT_EQ(first.floats[2], 0.0f);

    // The newest 128 go out, oldest first, with the host playing.
    ITimeInfo playing;
    playing.transportIsRunning = true;
    page.plugin->SetTimeInfo(playing);
    const ControlMessage m = nuvel::test::MeterMessageOfSilenceThenTone(page, loud, NuvelPlugin::kMeterCtrlTag);
    ASSERT_EQ(m.numBytes, 12 + 20 * 128);
    EXPECT_EQ(m.floats[1], 128.0f);
    EXPECT_EQ(m.floats[2], 1.0f);
    for (int f = 0; f < 128; ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const float* frame = m.floats.data() + 3 + 5 * f;
        EXPECT_GE(frame[0], 0.0f);                  // gain reduction
        EXPECT_FLOAT_EQ(frame[3], frame[1] + 3.0f); // input peak = input RMS + 3
        if (f < 3) {
            EXPECT_LE(frame[1], -119.0f);
        } else if (f > 3) {
            EXPECT_NEAR(frame[1], -9.03f, 0.05f); // a 0.5 sine
        }
        if (f > 10) {
            EXPECT_LT(frame[4], -0.9f); // "Default": Limit on at a -1 dB ceiling
            EXPECT_GT(frame[4], -20.0f);
        }
    }

    // Closed again: nothing more.
    page.plugin->CloseWindow();
    page.Play(loud);
    EXPECT_TRUE(WithTag(page.Tick(), NuvelPlugin::kMeterCtrlTag).empty());
}

} // namespace
} // namespace nuvel::kethra::test
