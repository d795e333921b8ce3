// The TOLVEN plug-in driven as a host drives it: the latency with Look Ahead and Track and where an impulse comes
// out, the latency report after a change, the mono layout, and the page feeds (meters always; the band block with
// the dividers and lines as the parameters stand, and the spectrum, only while the editor is open).
#include <algorithm>
#include <cmath>
#include <tuple>

#include "plugins/tolven/NuvelTolven.h"
#include "tests/support/SaturationTestKit.h"

namespace nuvel::tolven::test {
namespace {

using nuvel::test::ControlMessage;
using nuvel::test::SetParam;
using nuvel::test::WithTag;

std::unique_ptr<NuvelTolven> MakeTolven() { return std::make_unique<NuvelTolven>(); }

TEST(TolvenPlugin, ReportedLatencyIsWhatTheEngineDelays)
{
    const struct {
        double rate;
        bool isLookahead, isTrack;
        int split;
        int latency;
    } rows[] = {
        {48000, true, false, kSplitTransparent, 240},  {44100, true, false, kSplitTransparent, 221},
        {96000, true, false, kSplitTransparent, 480},  {96000, true, true, kSplitTransparent, 0},
        {48000, false, false, kSplitTransparent, 0},   {48000, true, false, kSplitClassic, 240},
        {384000, true, false, kSplitTransparent, 1023}, // the engine's look-ahead limit, not 1920
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.rate << " Hz, look-ahead " << row.isLookahead << ", track "
                                        << row.isTrack << ", split " << row.split);
        auto plugin = MakeTolven(); // "Default": four bands holding down
        SetParam(*plugin, kAutoLevel, 0);
        SetParam(*plugin, kLookahead, row.isLookahead ? 1 : 0);
        SetParam(*plugin, kTrack, row.isTrack ? 1 : 0);
        SetParam(*plugin, kSplit, row.split);
        // The crossovers' all-passes smear an impulse: there the delay is checked on the engine's pass-through.
        if (row.split == kSplitClassic)
            SetParam(*plugin, kIn, 0);
        ASSERT_TRUE(plugin->PrepareProcessing(row.rate, 512));
        EXPECT_EQ(plugin->GetLatency(), row.latency);
        nuvel::test::ExpectImpulseAtLatency(*plugin, row.latency);
    }
}

TEST(TolvenPlugin, TrackAndLookAheadChangeTheLatencyOnTheIdleTick)
{
    auto plugin = MakeTolven();
    ASSERT_TRUE(plugin->PrepareProcessing(96000, 256));
    EXPECT_EQ(plugin->GetLatency(), 480);
    int before = 480;
    for (const auto& [index, value, latency] : {std::tuple{int(kTrack), 1.0, 0}, std::tuple{int(kTrack), 0.0, 480},
                                                std::tuple{int(kLookahead), 0.0, 0}}) {
        SetParam(*plugin, index, value);
        EXPECT_EQ(plugin->GetLatency(), before) << "not before the idle tick";
        plugin->OnIdleTick();
        EXPECT_EQ(plugin->GetLatency(), latency) << plugin->GetParam(index)->GetName();
        before = latency;
    }
}

TEST(TolvenPlugin, TolvenAtZeroIsTheInputDelayed)
{
    auto plugin = MakeTolven();
    SetParam(*plugin, kTolven, 0);
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
    const std::vector<double> in = nuvel::test::RealNoise(12000, 5);
    std::vector<double> left = in, right = in;
    nuvel::test::ProcessStereo(*plugin, left, right, 333);
    for (size_t i = 0; i + 240 < in.size(); ++i) {
        ASSERT_EQ(left[i + 240], in[i]) << i;
        ASSERT_EQ(right[i + 240], in[i]) << i;
    }
}

TEST(TolvenPlugin, MonoInputFeedsBothOutputs)
{
    const std::vector<double> in = nuvel::test::Sine(700, 0.5, 48000, 24000);
    auto mono = MakeTolven();
    auto stereo = MakeTolven();
    for (NuvelTolven* p : {mono.get(), stereo.get()})
        ASSERT_TRUE(p->PrepareProcessing(48000, 512));
    nuvel::test::ExpectMonoFeedsBothOutputs(*mono, *stereo, in);
}

TEST(TolvenPlugin, BandBlockAndSpectrumOnlyWhileTheEditorIsOpen)
{
    auto pagePtr = nuvel::test::PreparedPage<NuvelTolven>(32000);
    auto& page = *pagePtr;
    NuvelTolven& plugin = *page.plugin;
    SetParam(plugin, kAutoLevel, 0);
    SetParam(plugin, kDiv1, 900);
    SetParam(plugin, kDiv2, 1000);
    SetParam(plugin, kDiv3, 16000);
    SetParam(plugin, BandParam(1, kBandLine), -45); // the low-mid band (900 .. 1350 Hz) holds the tone down
    SetParam(plugin, BandParam(1, kBandRange), -8);
    const std::vector<double> tone = nuvel::test::Sine(1100, 0.5, 32000, 6400);

    page.Play(tone);
    const auto closed = page.Tick();
    EXPECT_FALSE(WithTag(closed, NuvelPlugin::kMeterCtrlTag).empty()) << "meter frames flow with the editor closed";
    EXPECT_TRUE(WithTag(closed, NuvelTolven::kBandCtrlTag).empty());
    EXPECT_TRUE(WithTag(closed, SpectrumBlock::kCtrlTag).empty());

    page.Open();
    page.Tick();
    for (int split : {kSplitTransparent, kSplitClassic}) {
        SCOPED_TRACE(split);
        SetParam(plugin, kSplit, split);
        page.Play(tone);
        const auto open = page.Tick();
        const auto bands = WithTag(open, NuvelTolven::kBandCtrlTag);
        ASSERT_EQ(bands.size(), 1u);
        EXPECT_EQ(bands[0].msgTag, NuvelTolven::kBandMsgTag);
        ASSERT_EQ(bands[0].numBytes, 76);
        const std::vector<float>& b = bands[0].floats;
        // The dividers as the parameters stand: not the engine's (the Mid Divider kept 1.5 times above the Low
        // one at 1350 Hz, the High one under 0.45 of the rate at 14.4 kHz).
        EXPECT_FLOAT_EQ(b[0], 900.0f);
        EXPECT_FLOAT_EQ(b[1], 1000.0f);
        EXPECT_FLOAT_EQ(b[2], 16000.0f);
        for (int band = 0; band < kNumBands; ++band) {
            EXPECT_FLOAT_EQ(b[5 + 4 * band], float(plugin.GetParam(BandParam(band, kBandLine))->Value())) << band;
            EXPECT_EQ(b[6 + 4 * band], -120.0f);
        }
        EXPECT_GT(b[3 + 4 * 1], 1.0f) << "the low-mid band's cut, positive while held down";
        EXPECT_GT(b[4 + 4 * 1], -20.0f) << "its level: the tone";
        const auto spectra = WithTag(open, SpectrumBlock::kCtrlTag);
        ASSERT_EQ(spectra.size(), 1u);
        EXPECT_EQ(spectra[0].numBytes, 2060);
    }

    plugin.CloseWindow();
    page.Play(tone);
    const auto after = page.Tick();
    EXPECT_TRUE(WithTag(after, NuvelTolven::kBandCtrlTag).empty());
    EXPECT_TRUE(WithTag(after, SpectrumBlock::kCtrlTag).empty());
}

// With Auto Level the engine moves every line by the input's loudness, and the block still carries each band's Line
// as it stands: the line the user set, as the page's dial shows it.
TEST(TolvenPlugin, BandLinesAreTheParametersWhileAutoLevelMovesThem)
{
    nuvel::test::ExpectBlockLinesAreTheParameters<NuvelTolven>(
        NuvelTolven::kBandCtrlTag, kNumDividers, kNumBands, kNumBands,
        [](int band) { return BandParam(band, kBandLine); }, kAutoLevel);
}

} // namespace
} // namespace nuvel::tolven::test
