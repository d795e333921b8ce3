// The NOSTEL plug-in driven as a host drives it: the latency and where the input comes out, the Speed macro, the
// parameters as engine settings, the factory presets, the mono and output-less layouts, the automatic make-up
// keeping the voice's level, and the band, meter and spectrum messages.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "plugins/nostel/NostelPresets.h"
#include "plugins/nostel/NuvelNostel.h"
#include "tests/support/SaturationTestKit.h"

namespace nuvel::nostel::test {
namespace {

using nuvel::test::ControlMessage;
using nuvel::test::ProcessStereo;
using nuvel::test::RecordedPage;
using nuvel::test::RmsDb;
using nuvel::test::SetParam;
using nuvel::test::WithTag;

using TestNostel = nuvel::test::WithPresetName<NuvelNostel>;

std::unique_ptr<TestNostel> MakeNostel() { return std::make_unique<TestNostel>(); }

// A broadband test signal.
std::vector<double> Voice(size_t frames, uint32_t seed) { return nuvel::test::RealNoise(int(frames), seed); }

TEST(NostelPlugin, ReportedLatencyIsWhereTheInputComesOut)
{
    struct Case {
        double rate;
        bool isLookahead, isTrack;
        int latency;
    };
    const Case cases[] = {{48000, true, false, 96}, {44100, true, false, 88},  {192000, true, false, 384},
                          {48000, true, true, 0},   {48000, false, false, 0}, {96000, false, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "look-ahead " << c.isLookahead << " track " << c.isTrack << " at " << c.rate);
        auto plugin = MakeNostel();
        SetParam(*plugin, kNostel, 0); // the engine passes its (delayed) input exactly
        SetParam(*plugin, kLookahead, c.isLookahead ? 1 : 0);
        SetParam(*plugin, kTrack, c.isTrack ? 1 : 0);
        ASSERT_TRUE(plugin->PrepareProcessing(c.rate, 512));
        EXPECT_EQ(plugin->GetLatency(), c.latency);
        nuvel::test::ExpectImpulseAtLatency(*plugin, c.latency);
    }
}

// A change of Look Ahead or Track reaches the host at the next idle tick, without a reset.
TEST(NostelPlugin, LatencyFollowsLookAheadAndTrackOnTheIdleTick)
{
    auto plugin = MakeNostel();
    ASSERT_TRUE(plugin->PrepareProcessing(44100, 256));
    ASSERT_EQ(plugin->GetLatency(), 88);
    struct Step {
        int index;
        double value;
        int latency;
    };
    const Step steps[] = {{kTrack, 1, 0}, {kTrack, 0, 88}, {kLookahead, 0, 0}, {kLookahead, 1, 88}};
    for (const Step& s : steps) {
        SetParam(*plugin, s.index, s.value);
        plugin->OnIdleTick();
        EXPECT_EQ(plugin->GetLatency(), s.latency) << plugin->GetParam(s.index)->GetName() << " = " << s.value;
    }
}

// Nostel 0 passes the input on the look-ahead's delay times Output; In off passes it without Output. Sample for
// sample, whatever the holds and the make-up would do.
TEST(NostelPlugin, NostelZeroAndInOffGiveTheDelayedInputExactly)
{
    struct Case {
        double nostel;
        bool isIn;
        double outputDb, gain;
    };
    const Case cases[] = {{0, true, 0, 1.0}, {0, true, 6, std::pow(10.0, 0.3)}, {80, false, 6, 1.0}};
    const std::vector<double> in = Voice(24000, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Nostel " << c.nostel << " In " << c.isIn << " Output " << c.outputDb);
        auto plugin = MakeNostel();
        SetParam(*plugin, kNostel, c.nostel);
        SetParam(*plugin, kIn, c.isIn ? 1 : 0);
        SetParam(*plugin, kOutputDb, c.outputDb);
        SetParam(*plugin, kLift, 1);
        ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
        std::vector<double> left = in, right = in;
        for (double& x : right)
            x *= -0.5;
        ProcessStereo(*plugin, left, right, 333);
        for (size_t i = 0; i + 96 < in.size(); ++i) {
            ASSERT_EQ(left[i + 96], in[i] * c.gain) << "frame " << i;
            ASSERT_EQ(right[i + 96], -0.5 * in[i] * c.gain) << "frame " << i;
        }
    }
}

// Speed 0 / 50 / 100 from "Default" moves Attack and Let Go to 30/400, 10/150 and 2/60 ms; a hand edit of a
// target becomes the base the macro moves from. Between the points both follow the straight line to hundredths:
// Speed 73 is 0.46 of the way from 10/150 to 2/60 ms.
TEST(NostelPlugin, SpeedDrivesAttackAndLetGo)
{
    auto plugin = MakeNostel();
    plugin->OnIdleTick();
    struct Step {
        int index;
        double value, attackMs, letGoMs;
    };
    const Step steps[] = {
        {kSpeed, 0, 30, 400}, {kSpeed, 100, 2, 60}, {kSpeed, 50, 10, 150},
        {kAttack, 20, 20, 150}, {kSpeed, 100, 12, 60}, {kSpeed, 73, 20 - 3.68, 108.6},
    };
    for (const Step& s : steps) {
        SetParam(*plugin, s.index, s.value);
        plugin->OnIdleTick();
        SCOPED_TRACE(testing::Message() << plugin->GetParam(s.index)->GetName() << " = " << s.value);
        EXPECT_NEAR(plugin->GetParam(kAttack)->Value(), s.attackMs, 1e-9);
        EXPECT_NEAR(plugin->GetParam(kRelease)->Value(), s.letGoMs, 1e-9);
    }
}

// Each parameter reaches its field of the engine's settings, in the engine's units.
TEST(NostelPlugin, ParametersBecomeEngineSettings)
{
    auto plugin = MakeNostel();
    const std::pair<int, double> values[] = {
        {kNostel, 70},    {kLowHold, 20},     {kMidHold, 40},       {kHighHold, 90},   {kLowTrim, -3},
        {kMidTrim, 1.5},  {kHighTrim, 4},     {kXoverLow, 400},     {kXoverHigh, 6000}, {kLiftAmount, 9},
        {kAttack, 3.5},   {kRelease, 700},    {kKnee, kKneeFirm},   {kLift, 1},        {kLookahead, 0},
        {kMix, 40},       {kOutputDb, -2.5},  {kIn, 0},             {kTrack, 1},
    };
    nuvel::test::SetParams(*plugin, values);
    MacroEngine macros(kMacroTable, kNumMacros);
    const NostelSettings s = readNostelSettings(plugin->MacroAccess(), macros);
    const double tolerance = 1e-6; // the normalised round trip of the logarithmic rows
    EXPECT_NEAR(s.strength, 0.7, tolerance);
    EXPECT_NEAR(s.lowHold, 0.2, tolerance);
    EXPECT_NEAR(s.midHold, 0.4, tolerance);
    EXPECT_NEAR(s.highHold, 0.9, tolerance);
    EXPECT_NEAR(s.lowTrimDb, -3, tolerance);
    EXPECT_NEAR(s.midTrimDb, 1.5, tolerance);
    EXPECT_NEAR(s.highTrimDb, 4, tolerance);
    EXPECT_NEAR(s.split1Hz, 400, tolerance);
    EXPECT_NEAR(s.split2Hz, 6000, tolerance);
    EXPECT_NEAR(s.liftAmountDb, 9, tolerance);
    EXPECT_NEAR(s.attackMs, 3.5, tolerance);
    EXPECT_NEAR(s.letGoMs, 700, tolerance);
    EXPECT_EQ(s.knee, 1);
    EXPECT_TRUE(s.lift);
    EXPECT_FALSE(s.lookAhead);
    EXPECT_NEAR(s.mix, 0.4, tolerance);
    EXPECT_NEAR(s.outputDb, -2.5, tolerance);
    EXPECT_FALSE(s.in);
    EXPECT_TRUE(s.track);
}

TEST(NostelPlugin, FactoryPresets)
{
    struct Row {
        const char* name;
        double nostel, speed, attackMs, letGoMs;
        bool isLift;
        double liftAmountDb, lowHold, midHold, highHold, lowDb, midDb, highDb, split1, split2;
        int knee;
        double outputDb;
    };
    const Row rows[] = {
        {"Default", 50, 50, 10, 150, false, 6, 50, 50, 50, 0, 0, 0, 250, 3000, 0, 0},
        {"Nostel Light", 35, 50, 10, 150, false, 6, 50, 50, 50, 0, 0, 0, 60, 3000, 0, -0.1},
        {"Mud Control", 55, 50, 10, 150, false, 6, 100, 10, 10, -1.6, 0, 0, 400, 3000, 0, 0.1},
        {"Boxy Notes Tamer", 60, 50, 10, 150, false, 6, 10, 100, 10, 0, -1.4, 0, 380, 1000, 0, 0.42},
        {"Harsh Shout Tamer", 60, 65, 7.6, 123, false, 6, 10, 20, 100, 0, 0, -1.5, 60, 2500, 0, 0.2},
        {"Top Tamer", 60, 65, 7.6, 123, false, 6, 10, 20, 100, 0, 0, -2.5, 60, 6000, 0, 0},
        {"Low Boom Hold", 90, 45, 12, 175, false, 6, 100, 10, 10, -3.5, 0, 0, 180, 3000, 0, 0},
        {"Nostel Heavy", 85, 55, 9.2, 141, false, 6, 50, 50, 50, 0, 0, 0, 60, 3000, 0, 0},
        {"Belt Tamer", 70, 40, 14, 200, false, 6, 40, 70, 70, 0, 0, 0, 60, 3000, 0, -0.33},
        {"Rap Density", 70, 70, 6.8, 114, true, 5, 50, 50, 50, 0, 0, 0, 60, 3000, 1, 0},
        {"Dense Pop", 60, 60, 8.4, 132, true, 6, 50, 50, 50, 0, 0, 0, 60, 3000, 0, -0.05},
        {"Thin Voice Fill", 45, 50, 10, 150, false, 6, 70, 50, 50, 3, 0, 0, 300, 3000, 0, -0.2},
        {"Whisper Lift", 45, 60, 8.4, 132, true, 8, 50, 50, 50, 0, 0, 0, 60, 3000, 0, -0.03},
    };
    auto plugin = MakeNostel();
    ASSERT_EQ(plugin->NPresets(), int(std::size(rows)));
    EXPECT_EQ(plugin->CurrentPresetName(), "Default");
    SetParam(*plugin, kTrack, 1); // no preset touches Track
    // A fresh instance holds the first preset already. The Speed targets are the curves' values to hundredths; the
    // logarithmic rows round-trip exactly enough for a display step of 0.01.
    nuvel::test::ExpectPresetsInTurn(*plugin, rows, [](const Row& r) {
        return std::vector<std::pair<int, double>>{
            {kNostel, r.nostel},     {kSpeed, r.speed},        {kAttack, r.attackMs},     {kRelease, r.letGoMs},
            {kLift, r.isLift ? 1.0 : 0.0}, {kLiftAmount, r.liftAmountDb}, {kLowHold, r.lowHold},
            {kMidHold, r.midHold},   {kHighHold, r.highHold},  {kLowTrim, r.lowDb},       {kMidTrim, r.midDb},
            {kHighTrim, r.highDb},   {kXoverLow, r.split1},    {kXoverHigh, r.split2},    {kKnee, double(r.knee)},
            {kOutputDb, r.outputDb}, {kLookahead, 1},          {kMix, 100},               {kIn, 1},
            {kTrack, 1}};
    });
    EXPECT_EQ(MakeNostel()->GetParam(kTrack)->Value(), 0.0);
}

// One input and two outputs: both outputs carry what a stereo pair of the input gives.
TEST(NostelPlugin, MonoInputIsProcessedAsTwoIdenticalChannels)
{
    auto mono = MakeNostel();
    auto stereo = MakeNostel();
    ASSERT_TRUE(mono->PrepareProcessing(48000, 512));
    ASSERT_TRUE(stereo->PrepareProcessing(48000, 512));
    nuvel::test::ExpectMonoFeedsBothOutputs(*mono, *stereo, Voice(48000, 5));
}

// A host that connects one input and no output: the engine is never asked for zero channels, so nothing reaches
// its band levels and make-up, and the stereo audio afterwards is what a fresh instance gives.
TEST(NostelPlugin, OneInputWithoutOutputsLeavesTheEngineClean)
{
    const std::vector<double> in = Voice(24000, 7);
    auto plugin = MakeNostel();
    auto fresh = MakeNostel();
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
    ASSERT_TRUE(fresh->PrepareProcessing(48000, 512));
    std::vector<double> source = in;
    for (size_t pos = 0; pos < in.size(); pos += 512) {
        double* ins[1] = {source.data() + pos};
        ASSERT_TRUE(plugin->ProcessBuffers(ins, 1, nullptr, 0, int(std::min<size_t>(512, in.size() - pos))));
    }
    std::vector<double> left = in, right = in, refLeft = in, refRight = in;
    ProcessStereo(*plugin, left, right, 512);
    ProcessStereo(*fresh, refLeft, refRight, 512);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_TRUE(std::isfinite(left[i])) << "frame " << i;
        ASSERT_EQ(left[i], refLeft[i]) << "frame " << i;
        ASSERT_EQ(right[i], refRight[i]) << "frame " << i;
    }
}

// The automatic make-up: a held voice comes out about as loud as it went in, in each band, with and without
// Lift; with the make-up missing the heavy hold would leave it several dB quieter.
TEST(NostelPlugin, MakeupKeepsTheVoiceAsLoudAsItCameIn)
{
    for (const bool isLift : {false, true}) {
        SCOPED_TRACE(isLift ? "Lift on" : "Lift off");
        auto plugin = MakeNostel();
        SetParam(*plugin, kNostel, 85);
        SetParam(*plugin, kLift, isLift ? 1 : 0);
        ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
        // Noise with a syllable-rate envelope: 8 s, 4 Hz, 20 dB of movement.
        std::vector<double> in = Voice(8 * 48000, 9);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] *= 0.1 + 0.9 * std::pow(std::sin(std::numbers::pi * 4.0 * double(i) / 48000.0), 2.0);
        std::vector<double> left = in, right = in;
        ProcessStereo(*plugin, left, right, 512);
        // The last 4 s, where the make-up rests on the measured distribution.
        const size_t from = 4 * 48000;
        const double inDb = RmsDb(std::vector<double>(in.begin() + from - 96, in.end() - 96), 0);
        EXPECT_NEAR(RmsDb(left, from), inDb, 1.5);
    }
}

// The page's three messages on an open editor: meters, the 17 floats of the bands and the input spectrum.
TEST(NostelPlugin, PageMessages)
{
    auto page = nuvel::test::PreparedPage<NuvelNostel>();
    SetParam(*page->plugin, kXoverLow, 1000);
    SetParam(*page->plugin, kXoverHigh, 1000);
    page->Play(Voice(4800, 2));
    page->Tick();
    page->Open();
    page->Play(nuvel::test::Sine(1400, 0.3, 48000, 48000));
    const auto messages = page->Tick();

    const auto bands = WithTag(messages, NuvelNostel::kBandsCtrlTag);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].msgTag, NuvelNostel::kBandsMsgTag);
    ASSERT_EQ(bands[0].numBytes, 68);
    const std::vector<float>& f = bands[0].floats;
    EXPECT_EQ(f[0], 1000.0f); // an octave apart: 1000 and 1000 give 1000 and 2000
    EXPECT_EQ(f[1], 2000.0f);
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(testing::Message() << "band " << b);
        EXPECT_TRUE(std::isfinite(f[size_t(2 + 5 * b)]));
        EXPECT_EQ(f[size_t(6 + 5 * b)], 1.0f) << "active";
    }
    // The tone sits in the mid band (1000 .. 2000 Hz, a few dB down through both crossovers' skirts and the
    // long-term follower still rising after 1 s); the largest level since the last message is at least the
    // long-term level.
    EXPECT_NEAR(f[4 + 5], 20.0 * std::log10(0.3 / std::sqrt(2.0)), 5.0);
    EXPECT_GE(f[5 + 5], f[4 + 5] - 0.5);
    EXPECT_LT(f[5 + 5], f[4 + 5] + 3.0);
    EXPECT_NEAR(f[3 + 5], f[4 + 5] + 10.0 - 12.0 * 0.5, 1e-3) << "the line over the long-term level";

    const auto spectra = WithTag(messages, SpectrumBlock::kCtrlTag);
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_EQ(spectra[0].msgTag, SpectrumBlock::kMsgTag);
    ASSERT_EQ(spectra[0].floats.size(), 515u);
    EXPECT_EQ(spectra[0].floats[0], 512.0f);
    EXPECT_EQ(spectra[0].floats[1], 10.0f);
    EXPECT_EQ(spectra[0].floats[2], 30000.0f);
    EXPECT_FALSE(WithTag(messages, NuvelPlugin::kMeterCtrlTag).empty());

    // Nostel 0: every band inactive once the amounts have faded (20 ms smoothers).
    SetParam(*page->plugin, kNostel, 0);
    page->Play(std::vector<double>(24000, 0.0));
    const auto after = WithTag(page->Tick(), NuvelNostel::kBandsCtrlTag);
    ASSERT_EQ(after.size(), 1u);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(after[0].floats[size_t(6 + 5 * b)], 0.0f) << "band " << b;
}

// The bands are read on every idle tick, the editor closed too: a page that opens after a loud passage and a
// quiet one shows the quiet one's level, not the loudest since it closed.
TEST(NostelPlugin, AnOpeningPageShowsTheNewestLevelsNotTheLoudestSinceItClosed)
{
    auto page = nuvel::test::PreparedPage<NuvelNostel>();
    SetParam(*page->plugin, kXoverLow, 1000);
    SetParam(*page->plugin, kXoverHigh, 1000);
    page->plugin->CloseWindow();
    page->Play(nuvel::test::Sine(1400, 0.5, 48000, 24000));
    page->Tick();
    page->Play(nuvel::test::Sine(1400, 0.005, 48000, 4800));
    page->Tick();
    page->Play(nuvel::test::Sine(1400, 0.005, 48000, 960));
    page->Open();
    const auto bands = WithTag(page->Tick(), NuvelNostel::kBandsCtrlTag);
    ASSERT_EQ(bands.size(), 1u);
    // The mid band's level: the quiet tone is 40 dB under the loud one.
    EXPECT_LT(bands[0].floats[5 + 5], 20.0 * std::log10(0.5 / std::sqrt(2.0)) - 25.0);
}

} // namespace
} // namespace nuvel::nostel::test
