// The FARNIC plug-in driven as a host drives it: its parameters as the engine's settings (the Squeeze and Blend
// figures, the lines, splits and times), the latency the engine really delays and where the input comes out, the
// pass-throughs, the factory presets, the mono layout, and the band, meter and spectrum messages with the editor
// open and closed.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "plugins/farnic/FarnicPresets.h"
#include "plugins/farnic/NuvelFarnic.h"
#include "tests/support/SaturationTestKit.h"

namespace nuvel::farnic::test {
namespace {

using nuvel::test::ProcessStereo;
using nuvel::test::RecordedPage;
using nuvel::test::SetParam;
using nuvel::test::WithTag;

using TestFarnic = nuvel::test::WithPresetName<NuvelFarnic>;

std::unique_ptr<TestFarnic> MakeFarnic() { return std::make_unique<TestFarnic>(); }

std::vector<double> Voice(size_t frames, uint32_t seed) { return nuvel::test::RealNoise(int(frames), seed); }

struct Setting {
    int index;
    double value;
};

DynamicsSettings SettingsWith(std::initializer_list<Setting> settings)
{
    auto plugin = MakeFarnic();
    nuvel::test::SetParams(*plugin, settings);
    return readFarnicSettings(plugin->Params());
}

// The normalised round trip of the parameters keeps about seven digits.
constexpr double kTolerance = 1e-6;

TEST(FarnicSettings, SqueezeAndBlendFigures)
{
    struct Case {
        const char* what;
        std::initializer_list<Setting> settings;
        double upRatio, upRangeDb, downRatio, downRangeDb, mix;
        int upMode, downMode;
    };
    const Case cases[] = {
        // Squeeze: Depth scales the amounts; the ranges reach their full size at half the amount.
        {"Squeeze, Depth 25", {{kDepthMode, kSqueeze}, {kDepth, 25}, {kUpAmount, 100}, {kDownAmount, 100}},
         1.7925, 12.0, 17.25, -18.0, 1.0, kCurveCompress, kCurveCompress},
        {"Squeeze, Depth 100, Up 40", {{kDepthMode, kSqueeze}, {kDepth, 100}, {kUpAmount, 40}, {kDownAmount, 100},
                                       {kUpRange, 30}, {kDownRange, 20}, {kMix, 70}},
         1 + 3.17 * 0.4, 24.0, 66.0, -20.0, 0.7, kCurveCompress, kCurveCompress},
        {"Squeeze, no lift", {{kDepthMode, kSqueeze}, {kDepth, 50}, {kUpAmount, 0}, {kDownAmount, 100}},
         1.0, 0.0, 33.5, -36.0, 1.0, kCurveOff, kCurveCompress},
        // Blend: full strength, Depth mixes it in; the slope 1 - 1/ratio is in proportion to the amount.
        {"Blend, Depth 40", {{kDepthMode, kBlend}, {kDepth, 40}, {kUpAmount, 100}, {kDownAmount, 100}, {kMix, 100}},
         4.17, 24.0, 66.0, -36.0, 0.4, kCurveCompress, kCurveCompress},
        {"Blend, half amounts", {{kDepthMode, kBlend}, {kDepth, 100}, {kUpAmount, 50}, {kDownAmount, 50}, {kMix, 50}},
         1.0 / (1.0 - 0.5 * 3.17 / 4.17), 24.0, 1.0 / (1.0 - 0.5 * 65.0 / 66.0), -36.0, 0.5, kCurveCompress,
         kCurveCompress},
        {"Blend, no push", {{kDepthMode, kBlend}, {kDepth, 60}, {kUpAmount, 100}, {kDownAmount, 0}}, 4.17, 24.0, 1.0, -36.0, 0.6,
         kCurveCompress, kCurveOff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DynamicsSettings s = SettingsWith(c.settings);
        for (int b = 0; b < 3; ++b) {
            SCOPED_TRACE(testing::Message() << "band " << b);
            EXPECT_NEAR(s.bands[b].curveB.ratio, c.upRatio, kTolerance);
            EXPECT_NEAR(s.bands[b].curveB.rangeDb, c.upRangeDb, kTolerance);
            EXPECT_NEAR(s.bands[b].curveA.ratio, c.downRatio, kTolerance);
            EXPECT_NEAR(s.bands[b].curveA.rangeDb, c.downRangeDb, kTolerance);
            EXPECT_EQ(s.bands[b].curveB.mode, c.upMode);
            EXPECT_EQ(s.bands[b].curveA.mode, c.downMode);
            EXPECT_EQ(s.bands[b].kneeDb, 6.0);
        }
        EXPECT_NEAR(s.mix, c.mix, kTolerance);
    }
}

TEST(FarnicSettings, LinesSplitsTimesAndSwitches)
{
    // The lower line stays 1 dB under the upper one; the band levels are the make-ups.
    DynamicsSettings s = SettingsWith({{kMidUp, -10}, {kMidDown, -30}, {kLowUp, -50}, {kLowDown, -20},
                                       {kLowGain, -3}, {kHighGain, 4.5}});
    EXPECT_NEAR(s.bands[1].curveB.lineDb, -31.0, kTolerance);
    EXPECT_NEAR(s.bands[1].curveA.lineDb, -30.0, kTolerance);
    EXPECT_NEAR(s.bands[0].curveB.lineDb, -50.0, kTolerance);
    EXPECT_NEAR(s.bands[0].curveA.lineDb, -20.0, kTolerance);
    EXPECT_NEAR(s.bands[0].makeupDb, -3.0, kTolerance);
    EXPECT_NEAR(s.bands[2].makeupDb, 4.5, kTolerance);
    EXPECT_EQ(s.bandCount, 3);

    // The second split an octave over the first at least; Transparent cuts the bands out at the splits.
    s = SettingsWith({{kXoverLow, 1000}, {kXoverHigh, 1500}, {kSplit, kSplitTransparent}});
    EXPECT_EQ(s.mode, kDynamicsBell);
    EXPECT_NEAR(s.crossoverHz[0], 1000.0, 1e-6 * 1000);
    EXPECT_NEAR(s.crossoverHz[1], 2000.0, 1e-6 * 2000);
    const double edges[4] = {20.0, 1000.0, 2000.0, 20000.0};
    for (int b = 0; b < 3; ++b) {
        EXPECT_NEAR(s.bands[b].lowHz, edges[b], 1e-6 * edges[b]) << b;
        EXPECT_NEAR(s.bands[b].highHz, edges[b + 1], 1e-6 * edges[b + 1]) << b;
    }
    s = SettingsWith({{kXoverLow, 200}, {kXoverHigh, 5000}, {kSplit, kSplitClassic}});
    EXPECT_EQ(s.mode, kDynamicsCrossover);
    EXPECT_NEAR(s.crossoverHz[1], 5000.0, 1e-6 * 5000);

    // Time scales every time by 4^((Time - 50) / 50); Attack is a share of the attack Time sets.
    struct Times {
        double time, attack, lowAttackMs, lowReleaseMs, highReleaseMs;
    };
    for (const Times& t : {Times{0, 100, 11.95, 70.5, 33}, Times{50, 100, 47.8, 282, 132},
                           Times{100, 100, 191.2, 1128, 528}, Times{50, 50, 23.9, 282, 132}}) {
        SCOPED_TRACE(testing::Message() << "Time " << t.time << " Attack " << t.attack);
        s = SettingsWith({{kTime, t.time}, {kAttack, t.attack}});
        EXPECT_NEAR(s.bands[0].attackMs, t.lowAttackMs, 1e-5);
        EXPECT_NEAR(s.bands[1].attackMs, t.lowAttackMs * 22.4 / 47.8, 1e-5);
        EXPECT_NEAR(s.bands[0].releaseMs, t.lowReleaseMs, 1e-5);
        EXPECT_NEAR(s.bands[1].releaseMs, t.lowReleaseMs, 1e-5);
        EXPECT_NEAR(s.bands[2].releaseMs, t.highReleaseMs, 1e-5);
    }

    struct Switches {
        double in, depth, lookahead, track, autoLevel;
        bool isEnabled;
        double lookAheadMs;
    };
    for (const Switches& w : {Switches{1, 30, 1, 0, 1, true, 5}, Switches{0, 30, 0, 1, 0, false, 0},
                              Switches{1, 0, 1, 1, 0, false, 5}}) {
        s = SettingsWith({{kIn, w.in}, {kDepth, w.depth}, {kLookahead, w.lookahead}, {kTrack, w.track},
                          {kAutoLevel, w.autoLevel}, {kInDb, 3}, {kOutputDb, -2}});
        EXPECT_EQ(s.enabled, w.isEnabled);
        EXPECT_EQ(s.lookAheadMs, w.lookAheadMs);
        EXPECT_EQ(s.track, w.track >= 0.5);
        EXPECT_EQ(s.autoLevel, w.autoLevel >= 0.5);
        EXPECT_TRUE(s.measureLoudness);
        EXPECT_NEAR(s.inputGainDb, 3.0, kTolerance);
        EXPECT_NEAR(s.outputGainDb, -2.0, kTolerance);
    }
}

// The latency is what the engine delays: 5 ms, capped where the engine caps its look-ahead (1023 samples), 0 with
// Track or the look-ahead off. In off passes the input exactly, on that delay.
TEST(FarnicPlugin, ReportedLatencyIsWhatTheEngineDelays)
{
    struct Case {
        double rate;
        bool isLookahead, isTrack;
        int latency;
    };
    const Case cases[] = {{48000, true, false, 240},  {44100, true, false, 221},   {192000, true, false, 960},
                          {384000, true, false, 1023}, {48000, true, true, 0},     {48000, false, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "look-ahead " << c.isLookahead << " track " << c.isTrack << " at " << c.rate);
        auto plugin = MakeFarnic();
        SetParam(*plugin, kIn, 0);
        SetParam(*plugin, kLookahead, c.isLookahead ? 1 : 0);
        SetParam(*plugin, kTrack, c.isTrack ? 1 : 0);
        ASSERT_TRUE(plugin->PrepareProcessing(c.rate, 512));
        EXPECT_EQ(plugin->GetLatency(), c.latency);
        nuvel::test::ExpectImpulseAtLatency(*plugin, c.latency);
    }
    // A change reaches the host at the next idle tick.
    auto plugin = MakeFarnic();
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 256));
    ASSERT_EQ(plugin->GetLatency(), 0);
    for (const auto& [index, value, latency] : {std::tuple{kLookahead, 1, 240}, std::tuple{kTrack, 1, 0},
                                                std::tuple{kTrack, 0, 240}, std::tuple{kLookahead, 0, 0}}) {
        SetParam(*plugin, index, value);
        plugin->OnIdleTick();
        EXPECT_EQ(plugin->GetLatency(), latency) << plugin->GetParam(index)->GetName() << " = " << value;
    }
}

// In off and Depth 0 both fade to the delayed input: sample for sample, whatever the squash would do.
TEST(FarnicPlugin, InOffAndDepthZeroGiveTheDelayedInputExactly)
{
    const std::vector<double> in = Voice(24000, 3);
    for (const auto& [index, value] : {std::pair{kIn, 0}, std::pair{kDepth, 0}}) {
        SCOPED_TRACE(index == kIn ? "In off" : "Depth 0");
        auto plugin = MakeFarnic();
        SetParam(*plugin, index, value);
        SetParam(*plugin, kLookahead, 1);
        SetParam(*plugin, kOutputDb, 6);
        SetParam(*plugin, kSplit, kSplitClassic);
        ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
        std::vector<double> left = in, right = in;
        for (double& x : right)
            x *= -0.5;
        ProcessStereo(*plugin, left, right, 333);
        for (size_t i = 0; i + 240 < in.size(); ++i) {
            ASSERT_EQ(left[i + 240], in[i]) << "frame " << i;
            ASSERT_EQ(right[i + 240], -0.5 * in[i]) << "frame " << i;
        }
    }
}

TEST(FarnicPlugin, FactoryPresets)
{
    struct Row {
        const char* name;
        double depth, time, low, mid, high, up, down;
        double lines[6];
        double split1, split2, output, lookahead, attack;
    };
    const Row rows[] = {
        {"Default", 30, 20, 0, 0, 0, 50, 60, {-46, -80, -14, -38, -30, -52}, 40, 2500, 0.7, 0, 100},
        {"Light Sheen", 18, 20, 0, 0, 1.35, 50, 60, {-46, -80, -13, -38, -30, -52}, 40, 2500, 0.45, 0, 100},
        {"Modern Pop", 35, 20, -0.5, 0, 2.1, 50, 60, {-46, -80, -12, -38, -30, -52}, 40, 2500, 0.12, 0, 100},
        {"Stack Glue", 40, 25, 0, 0, -1, 50, 60, {-46, -80, -13, -38, -30, -52}, 40, 2500, 0.75, 0, 100},
        {"Hook Shine", 45, 35, 0, 0, 2.5, 100, 100, {-46, -80, -14.5, -38, -30, -52}, 40, 2500, 0.85, 1, 50},
        {"Rap Density", 40, 10, 0, 0, 0, 50, 60, {-46, -80, -13, -38, -30, -52}, 40, 2500, 0.85, 0, 100},
        {"Ad-lib Crisp", 50, 40, -3, 0, 3, 60, 100, {-46, -80, -13, -38, -30, -52}, 200, 2500, 0.8, 1, 40},
        {"Whisper Detail", 50, 50, 0, 0, 0, 100, 30, {-46, -80, -16, -34, -30, -48}, 40, 2500, 1, 1, 100},
        {"Soft Singer Presence", 40, 20, 0, 0, 1, 60, 20, {-46, -80, -13, -80, -30, -44}, 40, 2500, 0.5, 0, 100},
        {"Air Up Only", 20, 20, 0, 0, 0, 100, 0, {-46, -80, -16, -80, -30, -40}, 40, 2500, -0.25, 0, 100},
        {"Hyper Vocal", 40, 25, 0, 0.5, 2.5, 100, 100, {-46, -80, -16, -38, -30, -52}, 40, 2500, 0.95, 1, 50},
    };
    auto plugin = MakeFarnic();
    ASSERT_EQ(plugin->NPresets(), int(std::size(rows)));
    EXPECT_EQ(plugin->CurrentPresetName(), "Default");
    SetParam(*plugin, kTrack, 1); // no preset touches Track
    nuvel::test::ExpectPresetsInTurn(*plugin, rows, [](const Row& r) {
        return std::vector<std::pair<int, double>>{
            {kDepth, r.depth},      {kTime, r.time},        {kLowGain, r.low},      {kMidGain, r.mid},
            {kHighGain, r.high},    {kUpAmount, r.up},      {kDownAmount, r.down},  {kLowDown, r.lines[0]},
            {kLowUp, r.lines[1]},   {kMidDown, r.lines[2]}, {kMidUp, r.lines[3]},   {kHighDown, r.lines[4]},
            {kHighUp, r.lines[5]},  {kXoverLow, r.split1},  {kXoverHigh, r.split2}, {kInDb, 0},
            {kOutputDb, r.output},  {kMix, 100},            {kIn, 1},               {kLookahead, r.lookahead},
            {kAttack, r.attack},    {kAutoLevel, 1},        {kSplit, kSplitTransparent}, {kTrack, 1},
            {kDepthMode, kSqueeze}, {kUpRange, 24},         {kDownRange, 36}};
    });
}

TEST(FarnicPlugin, MonoInputIsProcessedAsTwoIdenticalChannels)
{
    auto mono = MakeFarnic();
    auto stereo = MakeFarnic();
    ASSERT_TRUE(mono->PrepareProcessing(48000, 512));
    ASSERT_TRUE(stereo->PrepareProcessing(48000, 512));
    nuvel::test::ExpectMonoFeedsBothOutputs(*mono, *stereo, Voice(48000, 5));
}

// The band message decoded: splits, then per band {reduction, line, level, level, active}.
std::vector<float> BandMessage(const std::vector<nuvel::test::ControlMessage>& messages)
{
    const auto bands = WithTag(messages, NuvelFarnic::kBandsCtrlTag);
    EXPECT_EQ(bands.size(), 1u);
    if (bands.size() != 1)
        return {};
    EXPECT_EQ(bands[0].msgTag, NuvelFarnic::kBandsMsgTag);
    EXPECT_EQ(bands[0].numBytes, 68);
    return bands[0].floats;
}

// Closed editor: meters flow, the engine publishes no band readings and no analyser pairs, and no band or
// spectrum message goes out. Open: the 68-byte band block every tick and the input spectrum.
TEST(FarnicPlugin, PageMessagesFollowTheEditor)
{
    auto page = nuvel::test::PreparedPage<NuvelFarnic>();
    NuvelFarnic& plugin = *page->plugin;
    SetParam(plugin, kXoverLow, 1000);
    SetParam(plugin, kXoverHigh, 1500);
    SetParam(plugin, kAutoLevel, 0);
    SetParam(plugin, kDepth, 100);
    SetParam(plugin, kMidDown, -40);
    const std::vector<double> loud = nuvel::test::Sine(1400, 0.5, 48000, 24000);
    page->Play(loud);
    auto closed = page->Tick();
    EXPECT_TRUE(WithTag(closed, NuvelFarnic::kBandsCtrlTag).empty());
    EXPECT_TRUE(WithTag(closed, SpectrumBlock::kCtrlTag).empty());
    EXPECT_FALSE(WithTag(closed, NuvelPlugin::kMeterCtrlTag).empty()) << "meters flow with the editor closed";

    page->Open();
    std::vector<float> f = BandMessage(page->Tick());
    ASSERT_EQ(f.size(), 17u);
    EXPECT_EQ(f[0], 1000.0f);
    EXPECT_EQ(f[1], 2000.0f) << "an octave over the first split";
    EXPECT_EQ(f[2 + 5], 0.0f) << "nothing was published while the editor was closed";

    page->Play(loud);
    const auto open = page->Tick();
    f = BandMessage(open);
    ASSERT_EQ(f.size(), 17u);
    EXPECT_GT(f[2 + 5], 6.0f) << "the mid band is pushed down";
    EXPECT_EQ(f[3 + 5], -40.0f) << "the mid upper line, no Auto Level";
    EXPECT_GT(f[4 + 5], -40.0f);
    EXPECT_EQ(f[4 + 5], f[5 + 5]);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(f[size_t(6 + 5 * b)], 1.0f) << "band " << b;
    const auto spectra = WithTag(open, SpectrumBlock::kCtrlTag);
    ASSERT_EQ(spectra.size(), 1u);
    ASSERT_EQ(spectra[0].floats.size(), 515u);
    EXPECT_EQ(spectra[0].floats[0], 512.0f);

    SetParam(plugin, kDepth, 0);
    f = BandMessage(page->Tick());
    ASSERT_EQ(f.size(), 17u);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(f[size_t(6 + 5 * b)], 0.0f) << "Depth 0: band " << b << " inactive";
}

// With Auto Level on the engine moves every line by its loudness offset; the band message carries the Upper Line
// parameter either way.
TEST(FarnicPlugin, BandLinesAreTheParametersWhileAutoLevelMovesThem)
{
    std::vector<float> reductions[2];
    for (const bool isAutoLevel : {true, false}) {
        SCOPED_TRACE(isAutoLevel ? "Auto Level on" : "Auto Level off");
        auto page = nuvel::test::PreparedPage<NuvelFarnic>();
        SetParam(*page->plugin, kAutoLevel, isAutoLevel ? 1 : 0);
        SetParam(*page->plugin, kHighDown, -32);
        page->Open();
        // 3 s of a voice far quieter than the presets' reference level.
        std::vector<double> quiet = Voice(3 * 48000, 9);
        for (double& x : quiet)
            x *= 0.05;
        page->Play(quiet);
        const std::vector<float> f = BandMessage(page->Tick());
        ASSERT_EQ(f.size(), 17u);
        EXPECT_EQ(f[3 + 10], -32.0f);
        for (int b = 0; b < 3; ++b)
            reductions[isAutoLevel ? 0 : 1].push_back(f[size_t(2 + 5 * b)]);
    }
    // The lowered lines treat the quiet voice as the presets' level: the bands move otherwise than without.
    float largest = 0.0f;
    for (int b = 0; b < 3; ++b)
        largest = std::max(largest, std::fabs(reductions[0][size_t(b)] - reductions[1][size_t(b)]));
    EXPECT_GT(largest, 1.0f);
}

} // namespace
} // namespace nuvel::farnic::test
