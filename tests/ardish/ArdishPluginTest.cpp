// The ARDISH plug-in driven as a host drives it: the latency on every path and where an impulse comes out, the
// latency report after a change, the mono layout, and the page feeds (meters always; the zone block and the
// spectrum only while the editor is open).
#include <algorithm>
#include <cmath>

#include "plugins/ardish/NuvelArdish.h"
#include "tests/support/SaturationTestKit.h"

namespace nuvel::ardish::test {
namespace {

using nuvel::test::ControlMessage;
using nuvel::test::SetParam;
using nuvel::test::WithTag;

std::unique_ptr<NuvelArdish> MakeArdish() { return std::make_unique<NuvelArdish>(); }

TEST(ArdishPlugin, ReportedLatencyIsWhatTheEngineDelays)
{
    const struct {
        double rate;
        bool isLookahead;
        int phase;
        bool isTrack;
        int latency;
    } rows[] = {
        {44100, true, kPhaseTransparent, false, 221},
        {48000, true, kPhaseTransparent, false, 240},
        {48000, true, kPhaseClassic, false, 240},
        {48000, true, kPhaseLinear, false, 240 + 2304},
        {48000, true, kPhaseLinear, true, 0}, // Linear becomes Classic
        {96000, false, kPhaseLinear, false, 4608},
        {192000, true, kPhaseLinear, false, 960 + 9216},
        // 5 ms at 384 kHz is 1920 samples, more than the engine's look-ahead rings hold: it delays 1023.
        {384000, true, kPhaseTransparent, false, 1023},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.rate << " Hz, look-ahead " << row.isLookahead << ", phase "
                                        << row.phase << ", track " << row.isTrack);
        auto plugin = MakeArdish(); // "Default": two zones holding down
        SetParam(*plugin, kAutoLevel, 0);
        // Classic's band edges are all-passes that smear an impulse: there the delay is checked on the engine's
        // pass-through.
        if (row.phase == kPhaseClassic || (row.phase == kPhaseLinear && row.isTrack))
            SetParam(*plugin, kIn, 0);
        SetParam(*plugin, kLookahead, row.isLookahead ? 1 : 0);
        SetParam(*plugin, kPhase, row.phase);
        SetParam(*plugin, kTrack, row.isTrack ? 1 : 0);
        ASSERT_TRUE(plugin->PrepareProcessing(row.rate, 512));
        EXPECT_EQ(plugin->GetLatency(), row.latency);
        nuvel::test::ExpectImpulseAtLatency(*plugin, row.latency);
    }
}

TEST(ArdishPlugin, TrackAndPhaseChangeTheLatencyOnTheIdleTick)
{
    auto plugin = MakeArdish();
    SetParam(*plugin, kLookahead, 1);
    SetParam(*plugin, kPhase, kPhaseLinear);
    SetParam(*plugin, kTrack, 1);
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 256));
    EXPECT_EQ(plugin->GetLatency(), 0);
    const struct {
        int index;
        double value;
        int latency;
    } steps[] = {{kTrack, 0, 2544}, {kPhase, kPhaseClassic, 240}, {kLookahead, 0, 0}, {kPhase, kPhaseLinear, 2304}};
    int before = 0;
    for (const auto& step : steps) {
        SetParam(*plugin, step.index, step.value);
        EXPECT_EQ(plugin->GetLatency(), before) << "not before the idle tick";
        plugin->OnIdleTick();
        EXPECT_EQ(plugin->GetLatency(), step.latency) << plugin->GetParam(step.index)->GetName();
        before = step.latency;
    }
}

TEST(ArdishPlugin, MonoInputFeedsBothOutputs)
{
    const std::vector<double> in = nuvel::test::Sine(3500, 0.5, 48000, 24000);
    auto mono = MakeArdish();
    auto stereo = MakeArdish();
    for (NuvelArdish* p : {mono.get(), stereo.get()})
        ASSERT_TRUE(p->PrepareProcessing(48000, 512));
    nuvel::test::ExpectMonoFeedsBothOutputs(*mono, *stereo, in);
}

// The frequency of spectrum point i.
double PointHz(int i) { return 10.0 * std::pow(3000.0, i / 511.0); }

TEST(ArdishPlugin, ZoneBlockAndSpectrumOnlyWhileTheEditorIsOpen)
{
    auto pagePtr = nuvel::test::PreparedPage<NuvelArdish>();
    auto& page = *pagePtr;
    NuvelArdish& plugin = *page.plugin;
    SetParam(plugin, kAutoLevel, 0);
    SetParam(plugin, ZoneParam(1, kZoneLine), -45); // zone 2 (3500 Hz) holds the tone down
    SetParam(plugin, ZoneParam(4, kZoneLine), -12.5); // zone 5 is off
    const std::vector<double> tone = nuvel::test::Sine(3500, 0.5, 48000, 9600);

    page.Play(tone);
    auto closed = page.Tick();
    EXPECT_FALSE(WithTag(closed, NuvelPlugin::kMeterCtrlTag).empty()) << "meter frames flow with the editor closed";
    EXPECT_TRUE(WithTag(closed, NuvelArdish::kZoneCtrlTag).empty());
    EXPECT_TRUE(WithTag(closed, SpectrumBlock::kCtrlTag).empty());

    page.Open();
    page.Tick();
    page.Play(tone);
    const auto open = page.Tick();
    const auto meters = WithTag(open, NuvelPlugin::kMeterCtrlTag);
    ASSERT_EQ(meters.size(), 1u);
    EXPECT_EQ(meters[0].numBytes, 12 + 20 * int(meters[0].floats[1]));
    const auto zones = WithTag(open, NuvelArdish::kZoneCtrlTag);
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0].msgTag, NuvelArdish::kZoneMsgTag);
    ASSERT_EQ(zones[0].numBytes, 104);
    const std::vector<float>& z = zones[0].floats;
    EXPECT_EQ(z[0], 0.0f);
    EXPECT_EQ(z[1], 0.0f);
    for (int zone = 0; zone < kNumZones; ++zone) {
        SCOPED_TRACE(zone);
        EXPECT_FLOAT_EQ(z[4 + 4 * zone], float(plugin.GetParam(ZoneParam(zone, kZoneLine))->Value()));
        EXPECT_EQ(z[5 + 4 * zone], -120.0f);
    }
    EXPECT_GT(z[2 + 4 * 1], 1.0f) << "zone 2's cut, positive while held down";
    EXPECT_GT(z[3 + 4 * 1], -20.0f) << "zone 2's level: the tone";
    EXPECT_EQ(z[2 + 4 * 4], 0.0f) << "zone 5 is off";
    // The cut is taken: a tick without audio finds nothing new.
    EXPECT_EQ(WithTag(page.Tick(), NuvelArdish::kZoneCtrlTag).at(0).floats[2 + 4 * 1], 0.0f);

    const auto spectra = WithTag(open, SpectrumBlock::kCtrlTag);
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_EQ(spectra[0].msgTag, SpectrumBlock::kMsgTag);
    ASSERT_EQ(spectra[0].numBytes, 2060);
    const std::vector<float>& sp = spectra[0].floats;
    EXPECT_EQ(sp[0], 512.0f);
    EXPECT_EQ(sp[1], 10.0f);
    EXPECT_EQ(sp[2], 30000.0f);
    const int peak = int(std::max_element(sp.begin() + 3, sp.end()) - (sp.begin() + 3));
    EXPECT_NEAR(std::log2(PointHz(peak) / 3500.0), 0.0, 1.0 / 12.0) << "the input's tone";
    EXPECT_TRUE(WithTag(page.Tick(), SpectrumBlock::kCtrlTag).empty()) << "no new audio, no spectrum";

    plugin.CloseWindow();
    page.Play(tone);
    const auto after = page.Tick();
    EXPECT_TRUE(WithTag(after, NuvelArdish::kZoneCtrlTag).empty());
    EXPECT_TRUE(WithTag(after, SpectrumBlock::kCtrlTag).empty());
}

// With Auto Level the engine moves every line by the input's loudness, and the block still carries each zone's Line
// as it stands: the line the user set, as the page's dial and tip show it. "Default" moves two zones.
TEST(ArdishPlugin, ZoneLinesAreTheParametersWhileAutoLevelMovesThem)
{
    nuvel::test::ExpectBlockLinesAreTheParameters<NuvelArdish>(
        NuvelArdish::kZoneCtrlTag, 2, kNumZones, 2, [](int zone) { return ZoneParam(zone, kZoneLine); }, kAutoLevel);
}

} // namespace
} // namespace nuvel::ardish::test
