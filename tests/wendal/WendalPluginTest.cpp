// The WENDAL plug-in: its parameters as engine settings, the latency rule, the presets and the Listen switches they
// keep, the editor sizes, the curve and spectrum messages, the mono layout and the host's bypass at 192 kHz.
#include <cmath>
#include <cstring>
#include <string>

#include "plugins/wendal/NuvelWendal.h"
#include "plugins/wendal/WendalPresets.h"
#include "tests/support/SaturationTestKit.h"

namespace nuvel::wendal::test {
namespace {

using nuvel::test::ControlMessage;
using nuvel::test::ProcessStereo;
using nuvel::test::SetParam;
using nuvel::test::WithTag;

std::unique_ptr<NuvelWendal> MakeWendal() { return std::make_unique<NuvelWendal>(); }

TEST(WendalSettings, WidthGivesTheQOfABandThatWide)
{
    const struct {
        double widthOct, q;
    } cases[] = {{0.05, 28.85}, {1.0, 1.414}, {1.9, 0.707}, {4.0, 0.267}};
    for (const auto& c : cases)
        EXPECT_NEAR(QOfWidth(c.widthOct), c.q, 0.005) << c.widthOct << " oct";
}

TEST(WendalSettings, ShapesAndSteepnessMapOntoTheEngine)
{
    struct Case {
        const char* what;
        int shape, steep;
        int32_t type, slope;
    };
    const Case cases[] = {
        {"bell ignores its steepness", kShapeBell, kSteep48, 0, 1},
        {"low cut 6 dB/oct", kShapeLowCut, kSteep6, 6, 0},
        {"low cut 12 dB/oct", kShapeLowCut, kSteep12, 6, 1},
        {"low cut 24 dB/oct", kShapeLowCut, kSteep24, 6, 3},
        {"low cut 48 dB/oct", kShapeLowCut, kSteep48, 6, 5},
        {"high cut 48 dB/oct", kShapeHighCut, kSteep48, 7, 5},
        {"low shelf", kShapeLowShelf, kSteep6, 1, 1},
        {"high shelf", kShapeHighShelf, kSteep12, 2, 1},
        {"notch", kShapeNotch, kSteep48, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugin = MakeWendal();
        SetParam(*plugin, BandParam(2, kBandShape), c.shape);
        SetParam(*plugin, BandParam(2, kBandSteep), c.steep);
        const EqSettings settings = readWendalSettings(plugin->Params());
        EXPECT_EQ(settings.bands[2].type, c.type);
        EXPECT_EQ(settings.bands[2].slope, c.slope);
    }
}

TEST(WendalSettings, AFreshInstanceUsesFiveBandsAndTheGlobals)
{
    auto plugin = MakeWendal();
    SetParam(*plugin, kOutputGain, -3.5);
    SetParam(*plugin, kMix, 40);
    SetParam(*plugin, kAutoGain, 1);
    SetParam(*plugin, kPhase, 1);
    SetParam(*plugin, kQuality, 2);
    SetParam(*plugin, BandParam(3, kBandGain), 4.25);
    SetParam(*plugin, BandParam(3, kBandListen), 1);
    const EqSettings s = readWendalSettings(plugin->Params());
    EXPECT_DOUBLE_EQ(s.outputDb, -3.5);
    EXPECT_DOUBLE_EQ(s.mix, 0.4);
    EXPECT_DOUBLE_EQ(s.scale, 1.0);
    EXPECT_TRUE(s.autoGain);
    EXPECT_EQ(s.phase, 1);
    EXPECT_EQ(s.quality, 2);
    EXPECT_TRUE(s.eqIn);
    EXPECT_FALSE(s.track);
    const struct {
        bool on;
        int32_t type;
        double freq;
    } fresh[] = {{true, 6, 90}, {true, 0, 250}, {false, 0, 1200}, {true, 0, 3200}, {true, 2, 10000}};
    for (int b = 0; b < kNumBands; ++b) {
        EXPECT_EQ(s.bands[b].on, fresh[b].on) << "band " << b + 1;
        EXPECT_EQ(s.bands[b].type, fresh[b].type) << "band " << b + 1;
        EXPECT_DOUBLE_EQ(s.bands[b].freq, fresh[b].freq) << "band " << b + 1;
        EXPECT_EQ(s.bands[b].solo, b == 3) << "band " << b + 1;
    }
    EXPECT_DOUBLE_EQ(s.bands[3].gain, 4.25);
    EXPECT_NEAR(s.bands[0].q, 0.707, 0.001);
    for (int b = kNumBands; b < kNumEqBands; ++b)
        EXPECT_FALSE(s.bands[b].on) << "engine band " << b + 1;
}

// As a host lists them: each band's parameters named "B<n> <word>" in the group "Band <n>", the numbers over their
// ranges (Freq and Width on a logarithmic knob: its middle is the geometric mean of the ends); the globals in no
// group.
TEST(WendalPlugin, BandParametersAsHostsSeeThem)
{
    auto plugin = MakeWendal();
    const struct {
        EBandParam offset;
        const char* word;
        double min, max; // equal: a switch or list
        double middle;   // the value at the knob's middle
    } rows[] = {{kBandOn, "On", 0, 0, 0},
                {kBandShape, "Shape", 0, 0, 0},
                {kBandFreq, "Freq", 20, 20000, std::sqrt(20.0 * 20000.0)},
                {kBandGain, "Gain", -12, 12, 0},
                {kBandWidth, "Width", 0.05, 4, std::sqrt(0.05 * 4.0)},
                {kBandSteep, "Steepness", 0, 0, 0},
                {kBandListen, "Listen", 0, 0, 0}};
    for (int b = 0; b < kNumBands; ++b) {
        const std::string group = "Band " + std::to_string(b + 1);
        for (const auto& row : rows) {
            const IParam& p = *plugin->GetParam(BandParam(b, row.offset));
            EXPECT_EQ(std::string(p.GetName()), "B" + std::to_string(b + 1) + " " + row.word);
            EXPECT_EQ(std::string(p.GetGroup()), group) << p.GetName();
            if (row.min < row.max) {
                EXPECT_DOUBLE_EQ(p.GetMin(), row.min) << p.GetName();
                EXPECT_DOUBLE_EQ(p.GetMax(), row.max) << p.GetName();
                EXPECT_NEAR(p.FromNormalized(0.5), row.middle, 1e-9 * row.max) << p.GetName();
            }
        }
    }
    for (const int global : {int(kOutputGain), int(kMix), int(kTrack)})
        EXPECT_STREQ(plugin->GetParam(global)->GetGroup(), "") << plugin->GetParam(global)->GetName();
}

TEST(WendalPlugin, LatencyFollowsPhaseQualityRateAndTrack)
{
    const nuvel::test::LatencyCase cases[] = {
        {48000, 0, 2, false, 0},      {48000, 1, 0, false, 2176},  {48000, 1, 1, false, 4352},
        {48000, 1, 2, false, 8704},   {96000, 1, 0, false, 4352},  {96000, 1, 2, false, 17408},
        {192000, 1, 1, false, 17408}, {192000, 1, 2, false, 34816}, {192000, 1, 2, true, 0},
        {44100, 1, 1, false, 4352},
    };
    nuvel::test::ExpectLatencies([] { return MakeWendal(); }, {kPhase, "phase"}, {kQuality, "quality"}, kTrack, cases);
    // A change reaches the host at the next idle tick.
    auto plugin = MakeWendal();
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
    SetParam(*plugin, kPhase, 1);
    SetParam(*plugin, kQuality, 2);
    plugin->OnIdleTick();
    EXPECT_EQ(plugin->GetLatency(), 8704);
    SetParam(*plugin, kTrack, 1);
    plugin->OnIdleTick();
    EXPECT_EQ(plugin->GetLatency(), 0);
}

// 34816 samples at 192 kHz Linear High: the host's bypass plays the input delayed by exactly that.
TEST(WendalPlugin, HostBypassIsExactAtTheLongestLatency)
{
    auto plugin = MakeWendal();
    SetParam(*plugin, kPhase, 1);
    SetParam(*plugin, kQuality, 2);
    ASSERT_TRUE(plugin->PrepareProcessing(192000, 512));
    ASSERT_EQ(plugin->GetLatency(), 34816);
    plugin->SetBypassed(true);
    nuvel::test::ExpectImpulseAtLatency(*plugin, 34816);
}

TEST(WendalPresets, TheTableAsLoaded)
{
    auto plugin = MakeWendal();
    ASSERT_EQ(plugin->NPresets(), kNumFactoryPresets);
    EXPECT_STREQ(plugin->GetPresetName(0), "Default");
    EXPECT_STREQ(plugin->GetPresetName(kNumFactoryPresets - 1), "Lo-fi Top Cut");
    for (const FactoryPreset& preset : FactoryPresets())
        EXPECT_EQ(preset.params.size(), size_t(33)) << preset.name;
    // A fresh instance holds "Default": loading it moves nothing.
    std::vector<double> fresh;
    for (int i = 0; i < kNumParams; ++i)
        fresh.push_back(plugin->GetParam(i)->Value());
    ASSERT_TRUE(plugin->RestorePreset(0));
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ(plugin->GetParam(i)->Value(), fresh[size_t(i)]) << plugin->GetParam(i)->GetName();
    auto value = [&](int index) { return plugin->GetParam(index)->Value(); };

    // "Female Starting Point": band 1 a 12 dB/oct cut at 120 Hz, band 3 as fresh, Output +0.37.
    ASSERT_STREQ(plugin->GetPresetName(2), "Female Starting Point");
    ASSERT_TRUE(plugin->RestorePreset(2));
    EXPECT_NEAR(value(kOutputGain), 0.37, 1e-9);
    EXPECT_NEAR(value(BandParam(0, kBandFreq)), 120, 1e-9);
    EXPECT_EQ(value(BandParam(0, kBandSteep)), kSteep12);
    EXPECT_EQ(value(BandParam(2, kBandOn)), 0);
    EXPECT_NEAR(value(BandParam(2, kBandWidth)), 2.18, 1e-9);
    EXPECT_NEAR(value(BandParam(3, kBandFreq)), 5000, 1e-9);
    EXPECT_NEAR(value(BandParam(4, kBandGain)), 3, 1e-9);

    // "Mud Scoop 300": band 1 keeps its fresh cut but is off.
    ASSERT_STREQ(plugin->GetPresetName(6), "Mud Scoop 300");
    ASSERT_TRUE(plugin->RestorePreset(6));
    EXPECT_EQ(value(BandParam(0, kBandOn)), 0);
    EXPECT_EQ(value(BandParam(0, kBandShape)), kShapeLowCut);
    EXPECT_NEAR(value(BandParam(0, kBandFreq)), 90, 1e-9);
    EXPECT_NEAR(value(BandParam(1, kBandGain)), -4.5, 1e-9);
    EXPECT_NEAR(value(BandParam(1, kBandWidth)), 1.0, 1e-9);
    EXPECT_NEAR(value(BandParam(3, kBandGain)), 0, 1e-9) << "a band the preset leaves is fresh again";

    // "Telephone Band": band 5 a high cut at 3 kHz.
    ASSERT_STREQ(plugin->GetPresetName(18), "Telephone Band");
    ASSERT_TRUE(plugin->RestorePreset(18));
    EXPECT_EQ(value(BandParam(4, kBandShape)), kShapeHighCut);
    EXPECT_NEAR(value(BandParam(4, kBandFreq)), 3000, 1e-9);
}

TEST(WendalPresets, ALoadKeepsTheListenSwitchesAndResetsTheGlobals)
{
    auto plugin = MakeWendal();
    SetParam(*plugin, BandParam(1, kBandListen), 1);
    SetParam(*plugin, BandParam(4, kBandListen), 1);
    SetParam(*plugin, kPhase, 1);
    SetParam(*plugin, kAnalyzer, 3);
    SetParam(*plugin, kTrack, 1);
    ASSERT_TRUE(plugin->RestorePreset(9)); // "Harsh Dip 3k"
    EXPECT_EQ(plugin->GetParam(BandParam(1, kBandListen))->Value(), 1);
    EXPECT_EQ(plugin->GetParam(BandParam(4, kBandListen))->Value(), 1);
    EXPECT_EQ(plugin->GetParam(BandParam(0, kBandListen))->Value(), 0);
    EXPECT_EQ(plugin->GetParam(kTrack)->Value(), 1);
    EXPECT_EQ(plugin->GetParam(kPhase)->Value(), 0);
    EXPECT_EQ(plugin->GetParam(kAnalyzer)->Value(), 1);
    EXPECT_NEAR(plugin->GetParam(BandParam(3, kBandGain))->Value(), -3, 1e-9);
    EXPECT_NEAR(plugin->GetParam(kOutputGain)->Value(), 0.34, 1e-9);
}

TEST(WendalPlugin, PageResizeRequestsSnapToTheTwoLayouts)
{
    const struct {
        int width, height, snappedWidth, snappedHeight;
    } cases[] = {{300, 100, 504, 378},  {2000, 2000, 1440, 1280}, {720, 591, 720, 640},
                 {720, 590, 720, 540},  {0, 500, 504, 378},       {720, 540, 720, 540}};
    for (const auto& c : cases) {
        auto plugin = MakeWendal();
        int width = c.width, height = c.height;
        plugin->ConstrainEditorResize(width, height);
        EXPECT_EQ(width, c.snappedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(height, c.snappedHeight) << c.width << " x " << c.height;
    }
    // Anything but a resize request of two int32 is not the handler's.
    auto plugin = MakeWendal();
    const int32_t size[2] = {800, 600};
    EXPECT_FALSE(plugin->OnMessage(2, -1, sizeof(size), size));
    EXPECT_FALSE(plugin->OnMessage(1, -1, 4, size));
    EXPECT_FALSE(plugin->OnMessage(1, -1, 8, nullptr));
}

// The curve: 515 floats (2060 bytes) once per change while the page is open; -300 at and above half the rate.
TEST(WendalFeeds, CurveIsSentOncePerChangeWithMinus300AboveNyquist)
{
    auto page = nuvel::test::PreparedPage<NuvelWendal>(32000);
    NuvelWendal& plugin = *page->plugin;
    EXPECT_TRUE(WithTag(page->Tick(), NuvelWendal::kCurveCtrlTag).empty()) << "editor closed";
    page->Open();
    std::vector<ControlMessage> curves = WithTag(page->Tick(), NuvelWendal::kCurveCtrlTag);
    ASSERT_EQ(curves.size(), 1u);
    const ControlMessage& curve = curves[0];
    EXPECT_EQ(curve.msgTag, NuvelWendal::kCurveMsgTag);
    ASSERT_EQ(curve.numBytes, 2060);
    EXPECT_EQ(curve.floats[0], 512);
    EXPECT_EQ(curve.floats[1], 20);
    EXPECT_EQ(curve.floats[2], 20000);
    int nyquistPoints = 0;
    for (int i = 0; i < 512; ++i) {
        const double hz = 20.0 * std::pow(1000.0, i / 511.0);
        const float db = curve.floats[size_t(3 + i)];
        if (hz >= 16000.0) {
            EXPECT_EQ(db, -300.0f) << hz << " Hz";
            ++nyquistPoints;
        } else {
            EXPECT_TRUE(std::isfinite(db) && db > -100.0f) << hz << " Hz";
        }
    }
    EXPECT_GT(nyquistPoints, 10);
    // The fresh low cut at 90 Hz: well down at 20 Hz, flat at 1 kHz.
    EXPECT_LT(curve.floats[3], -20.0f);
    EXPECT_NEAR(curve.floats[3 + 255], 0.0f, 0.1f);

    EXPECT_TRUE(WithTag(page->Tick(), NuvelWendal::kCurveCtrlTag).empty()) << "nothing changed";
    SetParam(plugin, BandParam(1, kBandGain), 6);
    curves = WithTag(page->Tick(), NuvelWendal::kCurveCtrlTag);
    ASSERT_EQ(curves.size(), 1u);
    const size_t at250Hz = 3 + size_t(std::lround(511.0 * std::log(250.0 / 20.0) / std::log(1000.0)));
    EXPECT_NEAR(curves[0].floats[at250Hz], 6.0f, 0.3f);
    // Reopening resends once even though nothing changed.
    plugin.CloseWindow();
    EXPECT_TRUE(page->Tick().empty());
    page->Open();
    EXPECT_EQ(WithTag(page->Tick(), NuvelWendal::kCurveCtrlTag).size(), 1u);
}

// Two spectra (4108 bytes) when new audio came; with the Analyzer off the rings still fill, so switching it on
// shows the whole window at once.
TEST(WendalFeeds, SpectrumRingsFillWhileTheAnalyzerIsOff)
{
    const std::vector<double> tone = nuvel::test::Sine(1000, 0.5, 48000, 8192);
    auto peakOf = [](const ControlMessage& m, int spectrum) {
        float peak = -1e9f;
        for (int i = 0; i < 512; ++i)
            peak = std::max(peak, m.floats[size_t(3 + 512 * spectrum + i)]);
        return peak;
    };

    auto full = nuvel::test::PreparedPage<NuvelWendal>();
    full->Open();
    SetParam(*full->plugin, kAnalyzer, 0);
    full->Play(tone);
    EXPECT_TRUE(WithTag(full->Tick(), SpectrumBlock::kCtrlTag).empty()) << "Analyzer off sends nothing";
    SetParam(*full->plugin, kAnalyzer, 1);
    EXPECT_TRUE(WithTag(full->Tick(), SpectrumBlock::kCtrlTag).empty()) << "no new audio";
    full->Play(std::vector<double>(tone.begin(), tone.begin() + 64));
    const std::vector<ControlMessage> spectra = WithTag(full->Tick(), SpectrumBlock::kCtrlTag);
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_EQ(spectra[0].numBytes, 4108);
    EXPECT_EQ(spectra[0].floats[0], 512);

    // An instance that saw only the 64 samples shows far less of the tone.
    auto brief = nuvel::test::PreparedPage<NuvelWendal>();
    brief->Open();
    brief->Play(std::vector<double>(tone.begin(), tone.begin() + 64));
    const std::vector<ControlMessage> short_ = WithTag(brief->Tick(), SpectrumBlock::kCtrlTag);
    ASSERT_EQ(short_.size(), 1u);
    EXPECT_GT(peakOf(spectra[0], 0), peakOf(short_[0], 0) + 20.0f);
    // Before and after differ only by what the fresh bands do at 1 kHz: next to nothing.
    EXPECT_NEAR(peakOf(spectra[0], 0), peakOf(spectra[0], 1), 0.5f);
}

TEST(WendalPlugin, MonoInputFeedsBothOutputs)
{
    auto mono = MakeWendal();
    auto stereo = MakeWendal();
    for (NuvelWendal* p : {mono.get(), stereo.get()}) {
        SetParam(*p, BandParam(3, kBandGain), 8);
        ASSERT_TRUE(p->PrepareProcessing(48000, 512));
    }
    nuvel::test::ExpectMonoFeedsBothOutputs(*mono, *stereo, nuvel::test::RealNoise(20000, 5));
}

} // namespace
} // namespace nuvel::wendal::test
