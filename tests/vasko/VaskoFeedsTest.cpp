// VASKO's page feeds as the page receives them: which idle ticks send what, and the byte layouts of the curve,
// live, band-error and spectrum messages.
#include <bit>

#include "dsp/eq/EqBandRules.h"
#include "dsp/filters/PartitionedConvolver.h"
#include "tests/vasko/VaskoTestKit.h"

namespace nuvel::vasko::test {
namespace {

// An instance prepared at `rate` with its editor open on a recording page.
struct Page : nuvel::test::RecordedPage<TestVasko> {
    explicit Page(double rate = 48000, bool isFlat = true) : RecordedPage(MakeVasko())
    {
        if (isFlat)
            MakeFlat(*plugin);
        EXPECT_TRUE(plugin->PrepareProcessing(rate, 512));
        Open();
    }
};

float CurveFrequencyHz(int i) { return float(10.0 * std::pow(3000.0, i / 511.0)); }

TEST(VaskoFeeds, NothingIsSentBeforeTheEditorOpens)
{
    auto plugin = MakeVasko();
    auto view = std::make_shared<RecordingWebView>();
    plugin->AttachWebView(view);
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
    std::vector<double> left = Sine(1000, 0.5, 48000, 4096), right = left;
    ProcessStereo(*plugin, left, right, 512);
    for (int i = 0; i < 3; ++i)
        plugin->OnIdleTick();
    EXPECT_TRUE(ControlMessages(*view).empty());
}

// Every band off: one flat chain, 0 dB up to half the rate and -1e30 above; then silence until something changes.
TEST(VaskoFeeds, CurveOfAFlatEqualiser)
{
    Page page(48000);
    auto curves = WithTag(page.Tick(), kCurveCtrlTag);
    ASSERT_EQ(curves.size(), 1u);
    const ControlMessage& m = curves[0];
    EXPECT_EQ(m.msgTag, kCurveMsgTag);
    ASSERT_EQ(m.floats.size(), 4u + 512u);
    EXPECT_EQ(m.floats[0], 512.0f);
    EXPECT_EQ(m.floats[1], 10.0f);
    EXPECT_EQ(m.floats[2], 30000.0f);
    EXPECT_EQ(m.floats[3], 1.0f);
    for (int i = 0; i < 512; ++i) {
        if (CurveFrequencyHz(i) >= 24000.0f) {
            EXPECT_EQ(m.floats[size_t(4 + i)], -1e30f) << i;
        } else {
            EXPECT_NEAR(m.floats[size_t(4 + i)], 0.0f, 1e-6f) << i;
        }
    }
    EXPECT_TRUE(WithTag(page.Tick(), kCurveCtrlTag).empty()) << "nothing changed";

    // A new rate alone sends a new curve.
    ASSERT_TRUE(page.plugin->PrepareProcessing(96000, 512));
    curves = WithTag(page.Tick(), kCurveCtrlTag);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_GT(curves[0].floats[4 + 500], -1.0f) << "29 kHz is below half of 96 kHz";
}

// The left curve is always sent; a band on the Right chain adds the right curve, a Mid band the mid curve.
TEST(VaskoFeeds, CurveCarriesEveryChainInUse)
{
    struct Case {
        int channel;
        float mask;
        int peakChain; // index of the curve that shows the band
    };
    const Case cases[] = {{2, 3.0f, 1}, {3, 5.0f, 1}, {0, 3.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        Page page;
        SetParam(*page.plugin, BandParam(6, kBandOn), 1);
        SetParam(*page.plugin, BandParam(6, kBandGain), 9);
        SetParam(*page.plugin, BandParam(6, kBandChannel), c.channel);
        auto curves = WithTag(page.Tick(), kCurveCtrlTag);
        ASSERT_EQ(curves.size(), 1u);
        const auto& f = curves[0].floats;
        EXPECT_EQ(f[3], c.mask);
        ASSERT_EQ(f.size(), size_t(4 + 512 * std::popcount(unsigned(c.mask))));
        // Point 294 lies at 1 kHz: the band's 9 dB shows on its chain; the left curve of a Right or Mid band is flat.
        EXPECT_NEAR(f[size_t(4 + 512 * c.peakChain + 294)], 9.0f, 0.2f);
        if (c.peakChain != 0) {
            EXPECT_NEAR(f[4 + 294], 0.0f, 1e-6f);
        }
    }
}

// Without a working dynamic band the live block is 52 floats; a band acting dynamically adds its curves.
TEST(VaskoFeeds, LiveBlockGrowsWhileADynamicBandWorks)
{
    Page page;
    auto live = WithTag(page.Tick(), kLiveCtrlTag);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].msgTag, kLiveMsgTag);
    ASSERT_EQ(live[0].floats.size(), 52u);
    EXPECT_EQ(live[0].floats[48], 0.0f);
    EXPECT_EQ(live[0].floats[49], 10.0f);
    EXPECT_EQ(live[0].floats[50], 30000.0f);
    EXPECT_EQ(live[0].floats[51], 0.0f);
    EXPECT_TRUE(WithTag(page.Tick(), kLiveCtrlTag).empty()) << "nothing moved";
    SetParam(*page.plugin, BandParam(12, kBandGain), 5); // a band that is off: a new curve, the same live values
    auto messages = page.Tick();
    EXPECT_EQ(WithTag(messages, kCurveCtrlTag).size(), 1u);
    EXPECT_EQ(WithTag(messages, kLiveCtrlTag).size(), 1u) << "a live block follows every curve";

    // Band 6: a 1 kHz bell at +3 dB that cuts by up to 6 dB above a -30 dB threshold, fed a loud 1 kHz tone.
    SetParam(*page.plugin, BandParam(5, kBandOn), 1);
    SetParam(*page.plugin, BandParam(5, kBandGain), 3);
    SetParam(*page.plugin, BandParam(5, kBandDynamic), 1);
    SetParam(*page.plugin, BandParam(5, kBandAutoThresh), 0);
    SetParam(*page.plugin, BandParam(5, kBandThreshold), -30);
    page.Tick();
    page.Play(Sine(1000, 0.5, 48000, 24000));
    live = WithTag(page.Tick(), kLiveCtrlTag);
    ASSERT_EQ(live.size(), 1u);
    const auto& f = live[0].floats;
    ASSERT_GE(f.size(), 52u);
    EXPECT_LT(f[24 + 5], -0.02f) << "band 6's dynamic gain";
    EXPECT_NEAR(f[5], 3.0f + f[24 + 5], 1e-4f) << "band value = static gain + dynamic gain";
    EXPECT_EQ(f[48], 512.0f);
    EXPECT_EQ(f[51], 3.0f) << "a stereo band: left and right";
    EXPECT_EQ(f.size(), 52u + 2u * 512u);
}

// Band errors: zeros in Minimum phase; a narrow deep bell in Linear phase at Quality Low falls short of its depth.
TEST(VaskoFeeds, BandErrorsReportTheLinearKernelsShortfall)
{
    Page page;
    auto errors = WithTag(page.Tick(), kBandErrorsCtrlTag);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].msgTag, kBandErrorsMsgTag);
    EXPECT_EQ(errors[0].numBytes, 96);
    EXPECT_EQ(errors[0].floats, std::vector<float>(24, 0.0f));

    SetParam(*page.plugin, BandParam(7, kBandOn), 1);
    SetParam(*page.plugin, BandParam(7, kBandFreq), 60);
    SetParam(*page.plugin, BandParam(7, kBandGain), -24);
    SetParam(*page.plugin, BandParam(7, kBandQ), 30);
    EXPECT_TRUE(WithTag(page.Tick(), kBandErrorsCtrlTag).empty()) << "Minimum phase: still all zeros";
    SetParam(*page.plugin, kPhase, 1);
    SetParam(*page.plugin, kQuality, 0);
    errors = WithTag(page.Tick(), kBandErrorsCtrlTag);
    ASSERT_EQ(errors.size(), 1u);
    for (int b = 0; b < 24; ++b) {
        if (b == 7) {
            EXPECT_GT(errors[0].floats[7], 1.0f);
        } else {
            EXPECT_EQ(errors[0].floats[size_t(b)], 0.0f) << b;
        }
    }
    SetParam(*page.plugin, kPhase, 0);
    errors = WithTag(page.Tick(), kBandErrorsCtrlTag);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].floats, std::vector<float>(24, 0.0f));
    EXPECT_TRUE(WithTag(page.Tick(), kBandErrorsCtrlTag).empty());
}

// The band errors straight from the feed's step, for settings in Linear phase at Quality Low.
struct BandErrors {
    ResponseProbe probe;
    BandErrorCacheEntry cache[kNumEqBands];
    float errorsDb[kNumEqBands];

    std::vector<float> Of(const EqSettings& settings, double rate)
    {
        ComputeBandErrors(settings, rate, probe, cache, errorsDb);
        return {std::begin(errorsDb), std::end(errorsDb)};
    }
};

EqSettings LinearWithBands()
{
    EqSettings s;
    s.phase = 1;
    s.quality = 0;
    s.bands[2] = {};
    s.bands[2].on = true;
    s.bands[2].freq = 60.0;
    s.bands[2].gain = -24.0;
    s.bands[2].q = 30.0;
    s.bands[5] = {};
    s.bands[5].on = true;
    s.bands[5].type = kBandLowCut;
    s.bands[5].freq = 25.0;
    s.bands[5].slope = kBrickwallSlope;
    return s;
}

// A band is measured again whenever its shape, the kernel or the rate changed: after each change alone the kept
// errors equal those of a first measurement, which differ from the errors before the change.
TEST(VaskoFeeds, BandErrorsFollowEachChangeAlone)
{
    using Change = void (*)(EqSettings&, double&);
    const struct {
        const char* what;
        Change change;
    } rows[] = {
        {"rate", [](EqSettings&, double& rate) { rate = 44100.0; }},
        {"kernel (Quality)", [](EqSettings& s, double&) { s.quality = 1; }},
        {"type", [](EqSettings& s, double&) { s.bands[2].type = kBandLowShelf; }},
        {"frequency", [](EqSettings& s, double&) { s.bands[2].freq = 45.0; }},
        {"gain", [](EqSettings& s, double&) { s.bands[2].gain = -12.0; }},
        {"Q", [](EqSettings& s, double&) { s.bands[2].q = 10.0; }},
        {"slope", [](EqSettings& s, double&) { s.bands[5].slope = 5; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EqSettings s = LinearWithBands();
        double rate = 48000.0;
        BandErrors kept;
        const std::vector<float> before = kept.Of(s, rate);
        row.change(s, rate);
        const std::vector<float> after = kept.Of(s, rate);
        BandErrors fresh;
        const std::vector<float> first = fresh.Of(s, rate);
        EXPECT_EQ(after, first);
        EXPECT_NE(first, before) << "the change must move some error for the row to tell";
    }
}

// The feed counts a rate of 0 or less as 48 kHz, and takes Scale clamped to 0 .. 2 like the engine: a bell at
// Scale 0.5 reads as the bell at half its gain, and Scale beyond 2 as Scale 2.
TEST(VaskoFeeds, BandErrorsAndCurvesOfUnsetRatesAndScales)
{
    const EqSettings s = LinearWithBands();
    BandErrors at48k;
    const std::vector<float> expected = at48k.Of(s, 48000.0);
    std::vector<float> curve48k;
    BuildCurveBlock(s, 48000.0, curve48k);
    for (const double rate : {0.0, -1.0}) {
        SCOPED_TRACE(rate);
        BandErrors unset;
        EXPECT_EQ(unset.Of(s, rate), expected);
        std::vector<float> curve;
        BuildCurveBlock(s, rate, curve);
        EXPECT_EQ(curve, curve48k);
    }
    const struct {
        double scale, gain, gainAtScaleOne;
    } rows[] = {{0.5, -24.0, -12.0}, {2.0, -12.0, -24.0}, {2.6, -12.0, -24.0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.scale);
        EqSettings scaled = s, plain = s;
        scaled.scale = row.scale;
        scaled.bands[2].gain = row.gain;
        plain.bands[2].gain = row.gainAtScaleOne;
        BandErrors a, b;
        EXPECT_EQ(a.Of(scaled, 48000.0)[2], b.Of(plain, 48000.0)[2]);
    }
}

// A brickwall cut whose kernel stops short of 60 dB shows the missing attenuation plus 1 dB; one whose stop band
// just reaches 60 dB shows only its shortfall at the corner, here none.
TEST(VaskoFeeds, BrickwallErrorsShowAStopBandShortOf60Db)
{
    const struct {
        double freq;
        bool reaches60;
    } rows[] = {{180.0, false}, {749.6136, true}}; // high cuts at 48 kHz, Quality Low (4096 taps)
    for (const auto& row : rows) {
        SCOPED_TRACE(row.freq);
        EqSettings s;
        s.phase = 1;
        s.quality = 0;
        s.bands[0] = {};
        s.bands[0].on = true;
        s.bands[0].type = kBandHighCut;
        s.bands[0].freq = row.freq;
        s.bands[0].slope = kBrickwallSlope;
        BandErrors feed;
        const float errorDb = feed.Of(s, 48000.0)[0];
        PeakReport report;
        ResponseProbe probe;
        findResponsePeak(probe, report, effectiveBandShape(clampBandSettings(s.bands[0]), 1.0, 0.0), 48000.0, 4096);
        ASSERT_TRUE(report.valid);
        if (row.reaches60) {
            ASSERT_GE(report.stopbandDb, 60.0);
            ASSERT_LT(report.stopbandDb, 61.0) << "a stop band under 61 dB tells the 60 dB bound from a larger one";
            EXPECT_NEAR(errorDb, std::max(report.shortfallDb, 0.0), 1e-4);
            EXPECT_LT(errorDb, 0.01f);
        } else {
            ASSERT_LT(report.stopbandDb, 59.0);
            EXPECT_NEAR(errorDb, 61.0 - report.stopbandDb, 1e-4);
        }
    }
}

// The errors are measured on the kernel the linear path really plays at each Quality and rate.
TEST(VaskoFeeds, BandErrorKernelIsTheLinearPaths)
{
    for (const int quality : {-1, 0, 1, 2, 3})
        for (const double rate : {44100.0, 48000.0, 50000.0, 50001.0, 96000.0, 100000.0, 100001.0, 192000.0})
            EXPECT_EQ(LinearKernelSize(quality, rate), PartitionedConvolver::KernelSizeFor(quality, rate))
                << "Quality " << quality << " at " << rate;
}

// Spectra: both the pre and the post picture whenever audio arrived, none while the analyser is off or frozen
// (the ring is emptied all the same).
TEST(VaskoFeeds, SpectrumShowsThePreAndPostSignals)
{
    Page page;
    EXPECT_TRUE(WithTag(page.Tick(), kSpectrumCtrlTag).empty()) << "no audio yet";
    SetParam(*page.plugin, kOutputGain, -6);
    page.Play(Sine(1000, 0.5, 48000, 9600));
    auto spectra = WithTag(page.Tick(), kSpectrumCtrlTag);
    ASSERT_EQ(spectra.size(), 1u);
    const ControlMessage& m = spectra[0];
    EXPECT_EQ(m.msgTag, kSpectrumMsgTag);
    ASSERT_EQ(m.numBytes, 4108);
    EXPECT_EQ(m.floats[0], 512.0f);
    EXPECT_EQ(m.floats[1], 10.0f);
    EXPECT_EQ(m.floats[2], 30000.0f);
    // Point 294 is 1 kHz: the tone at -6 dBFS before the equaliser, 6 dB lower after it.
    // 0.5 dB: the Hann window's scalloping at 1/12 octave resolution and the 20 ms output gain glide.
    EXPECT_NEAR(m.floats[3 + 294], -6.0f, 0.5f);
    EXPECT_NEAR(m.floats[515 + 294], -12.0f, 0.5f);
    EXPECT_LT(m.floats[3 + 100], -60.0f) << "nothing at 48 Hz";
    EXPECT_TRUE(WithTag(page.Tick(), kSpectrumCtrlTag).empty()) << "no new audio";

    for (const int param : {int(kAnalyzer), int(kAnalyzerFreeze)}) {
        SetParam(*page.plugin, param, param == kAnalyzer ? 0 : 1);
        page.Play(Sine(1000, 0.5, 48000, 2048));
        EXPECT_TRUE(WithTag(page.Tick(), kSpectrumCtrlTag).empty()) << page.plugin->GetParam(param)->GetName();
        SetParam(*page.plugin, param, param == kAnalyzer ? 3 : 0);
        EXPECT_TRUE(WithTag(page.Tick(), kSpectrumCtrlTag).empty()) << "the ring was drained";
    }
}

// The Resolution list sets the analyser's band width: a pure 8 kHz tone shows as a plateau as wide as the chosen
// fraction of an octave. The curve's 512 points span 11.55 octaves, 0.0226 octave apart; the plateau is counted
// within 1 dB of its top, which may add a point at either edge.
TEST(VaskoFeeds, SpectrumBandWidthFollowsTheResolution)
{
    constexpr double kOctavesPerPoint = 11.5507 / 511.0;
    const double kOctaves[] = {1.0 / 3.0, 1.0 / 6.0, 1.0 / 12.0, 1.0 / 24.0, 1.0 / 48.0};
    for (int resolution = 0; resolution < 5; ++resolution) {
        Page page;
        SCOPED_TRACE(page.plugin->GetParam(kAnalyzerRes)->GetDisplayTextAtIdx(resolution));
        SetParam(*page.plugin, kAnalyzerRes, resolution);
        page.Play(Sine(8000, 0.5, 48000, 9600));
        const auto spectra = WithTag(page.Tick(), kSpectrumCtrlTag);
        ASSERT_EQ(spectra.size(), 1u);
        const float* pre = spectra[0].floats.data() + 3;
        const float top = *std::max_element(pre, pre + 512);
        const auto numPoints = std::count_if(pre, pre + 512, [top](float db) { return db > top - 1.0f; });
        EXPECT_NEAR(double(numPoints) * kOctavesPerPoint, kOctaves[resolution], 1.5 * kOctavesPerPoint)
            << numPoints << " points";
    }
}

// Each point of the spectrum sums the band that ends half the resolution either side of it: a tone three bins
// (of the 8192-point analysis at 48 kHz) inside the upper edge reads at its level, three bins outside it stays
// 20 dB under (the Hann window's leakage that far out).
TEST(VaskoFeeds, SpectrumBandEndsHalfTheResolutionFromThePoint)
{
    const double kOctaves[] = {1.0 / 3.0, 1.0 / 6.0, 1.0 / 12.0, 1.0 / 24.0, 1.0 / 48.0};
    constexpr int kPoint = 480; // 18.4 kHz: where the finest band spans many bins, a third of an octave under Nyquist
    constexpr double kBinHz = 48000.0 / 8192.0;
    const double sineDb = 20.0 * std::log10(0.5);
    for (int resolution = 0; resolution < 5; ++resolution) {
        const double edgeHz = CurveFrequencyHz(kPoint) * std::exp2(kOctaves[resolution] / 2.0);
        for (double bins : {-3.0, 3.0}) {
            Page page;
            SCOPED_TRACE(page.plugin->GetParam(kAnalyzerRes)->GetDisplayTextAtIdx(resolution));
            SetParam(*page.plugin, kAnalyzerRes, resolution);
            page.Play(Sine(edgeHz + bins * kBinHz, 0.5, 48000, 9600));
            const auto spectra = WithTag(page.Tick(), kSpectrumCtrlTag);
            ASSERT_EQ(spectra.size(), 1u);
            const float db = spectra[0].floats[size_t(3 + kPoint)];
            if (bins < 0.0)
                EXPECT_NEAR(db, sineDb, 0.5) << "inside the band";
            else
                EXPECT_LT(db, sineDb - 20.0) << "outside the band";
        }
    }
}

} // namespace
} // namespace nuvel::vasko::test
