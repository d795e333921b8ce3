// The ESKARI plug-in: the latency with Track, the tail against the ring, the macros in the audio at once and in their
// targets at the next idle tick (and their re-base on a hand edit), the factory presets, the response and spectrum
// messages only while the editor is open, and the mono layout.
#include <cmath>

#include "plugins/eskari/EskariPresets.h"
#include "plugins/eskari/NuvelEskari.h"
#include "tests/support/SaturationTestKit.h"
#include "tests/support/TailKit.h"

namespace nuvel::eskari::test {
namespace {

using nuvel::test::ControlMessage;
using nuvel::test::ProcessStereo;
using nuvel::test::SetParam;
using nuvel::test::WithTag;

std::unique_ptr<NuvelEskari> MakeEskari() { return std::make_unique<NuvelEskari>(); }

// The macros and every amount at 0, the effect in at the full mix, no trim.
void MakePlain(NuvelEskari& plugin)
{
    for (int index : {int(kEskari), int(kShine), int(kSmooth), int(kLowBoost), int(kLowAtten), int(kHighBoost),
                      int(kHighAtten), int(kOutputTrim), int(kTrack)})
        SetParam(plugin, index, 0);
    SetParam(plugin, kEqIn, 1);
    SetParam(plugin, kMix, 100);
}

TEST(EskariPlugin, LatencyIs68AndNoneWithTrack)
{
    auto plugin = MakeEskari();
    EXPECT_EQ(plugin->GetLatency(), 68);
    ASSERT_TRUE(plugin->PrepareProcessing(44100, 512));
    EXPECT_EQ(plugin->GetLatency(), 68);
    SetParam(*plugin, kTrack, 1);
    plugin->OnIdleTick();
    EXPECT_EQ(plugin->GetLatency(), 0);
    SetParam(*plugin, kTrack, 0);
    plugin->OnIdleTick();
    EXPECT_EQ(plugin->GetLatency(), 68);
}

// Eskari from 0 to 50 %: the audio is at once what Low Boost 4.5 and Low Atten 1.5 give; the parameters follow at
// the next idle tick; 100 % gives 7 and 3.5; a hand-set Low Boost re-bases the macro.
// The tail a host reads, against the ring measured at the output (tests/support/TailKit.h): the sound ends within the
// latency plus the tail, and the report is not far beyond it. The full boosts at the lowest corners ring longest
// (0.17 s at this writing) and hold the report closest: a tail a quarter too long there is processing for nothing.
TEST(EskariPlugin, ReportedTailCoversTheRingAndIsNotFarBeyondIt)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, double>> settings;
        double maxOverFactor;
    };
    const Case cases[] = {
        {"a fresh instance", {}, 1.5},
        {"full low and high boosts at their lowest corners, the high one narrowest",
         {{kLowBoost, 10}, {kLowFreq, 0}, {kHighBandwidth, 0}, {kHighBoost, 10}, {kHighFreq, 0}, {kLowAtten, 0}},
         1.35},
        {"full low boost and cut together",
         {{kLowBoost, 10}, {kLowAtten, 10}, {kLowFreq, 0}, {kHighBandwidth, 0}},
         1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nuvel::test::ExpectTailCoversTheRing(
            [&] {
                auto plugin = MakeEskari();
                for (const auto& [index, value] : c.settings)
                    SetParam(*plugin, index, value);
                EXPECT_TRUE(plugin->PrepareProcessing(48000, 512));
                return plugin;
            },
            48000, c.maxOverFactor);
    }
    // Before the host names a rate, an idle tick tells the tail at 48 kHz.
    auto early = MakeEskari();
    early->OnIdleTick();
    auto prepared = MakeEskari();
    ASSERT_TRUE(prepared->PrepareProcessing(48000, 512));
    EXPECT_EQ(early->GetTailSize(), prepared->GetTailSize());
}

TEST(EskariPlugin, MacrosReachTheAudioAtOnceAndTheirTargetsAtTheIdleTick)
{
    const std::vector<double> tone = nuvel::test::Sine(60, 0.1, 48000, 9600);
    auto play = [&](NuvelEskari& p) {
        std::vector<double> left = tone, right = tone;
        ProcessStereo(p, left, right, 512);
        return left;
    };
    auto byMacro = MakeEskari();
    auto byHand = MakeEskari();
    for (NuvelEskari* p : {byMacro.get(), byHand.get()}) {
        MakePlain(*p);
        p->OnIdleTick();
        ASSERT_TRUE(p->PrepareProcessing(48000, 512));
    }
    SetParam(*byMacro, kEskari, 50);
    SetParam(*byHand, kLowBoost, 4.5);
    SetParam(*byHand, kLowAtten, 1.5);
    EXPECT_EQ(byMacro->GetParam(kLowBoost)->Value(), 0.0) << "not written before the idle tick";
    EXPECT_EQ(play(*byMacro), play(*byHand));

    byMacro->OnIdleTick();
    EXPECT_NEAR(byMacro->GetParam(kLowBoost)->Value(), 4.5, 1e-9);
    EXPECT_NEAR(byMacro->GetParam(kLowAtten)->Value(), 1.5, 1e-9);
    SetParam(*byMacro, kEskari, 100);
    byMacro->OnIdleTick();
    EXPECT_NEAR(byMacro->GetParam(kLowBoost)->Value(), 7.0, 1e-9);
    EXPECT_NEAR(byMacro->GetParam(kLowAtten)->Value(), 3.5, 1e-9);

    auto rebased = MakeEskari();
    MakePlain(*rebased);
    rebased->OnIdleTick();
    SetParam(*rebased, kEskari, 50);
    rebased->OnIdleTick();
    SetParam(*rebased, kLowBoost, 2);
    rebased->OnIdleTick();
    SetParam(*rebased, kEskari, 100);
    rebased->OnIdleTick();
    EXPECT_NEAR(rebased->GetParam(kLowBoost)->Value(), 4.5, 1e-9);

    // Shine and Smooth drive the high boost and attenuation up to 7.
    SetParam(*rebased, kShine, 100);
    SetParam(*rebased, kSmooth, 50);
    rebased->OnIdleTick();
    EXPECT_NEAR(rebased->GetParam(kHighBoost)->Value(), 7.0, 1e-9);
    EXPECT_NEAR(rebased->GetParam(kHighAtten)->Value(), 3.5, 1e-9);
}

TEST(EskariPlugin, FactoryPresets)
{
    auto plugin = MakeEskari();
    ASSERT_EQ(plugin->NPresets(), kNumFactoryPresets);
    for (const FactoryPreset& preset : FactoryPresets())
        EXPECT_EQ(preset.params.size(), size_t(14)) << preset.name;
    auto value = [&](int index) { return plugin->GetParam(index)->Value(); };
    struct Row {
        int preset;
        const char* name;
        double lowBoost, lowAtten, highBoost, highAtten;
        int lowFreq, highFreq;
        double bandwidth;
        int attenFreq;
        double output;
    };
    const Row rows[] = {
        {0, "Default", 3.6, 1.2, 2.45, 0.7, 2, 4, 5, 1, -1.51},
        {3, "Body", 4.05, 1.35, 0, 0, 3, 4, 5, 1, -2.33},
        {7, "Thick Low", 6.5, 3.1, 0, 0, 0, 4, 5, 1, 0.96},
        {8, "Male Chest", 4.14, 1.38, 0, 0.7, 3, 4, 5, 1, -2.47},
        {10, "Rap Weight", 4.75, 1.7, 4.2, 0, 2, 2, 4, 1, -2.52},
        {13, "Old Record", 0, 0, 6.3, 7, 2, 0, 2, 0, -0.64},
    };
    SetParam(*plugin, kTrack, 1);
    SetParam(*plugin, kMix, 40);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_STREQ(plugin->GetPresetName(r.preset), r.name);
        ASSERT_TRUE(plugin->RestorePreset(r.preset));
        EXPECT_NEAR(value(kLowBoost), r.lowBoost, 1e-9);
        EXPECT_NEAR(value(kLowAtten), r.lowAtten, 1e-9);
        EXPECT_NEAR(value(kHighBoost), r.highBoost, 1e-9);
        EXPECT_NEAR(value(kHighAtten), r.highAtten, 1e-9);
        EXPECT_EQ(value(kLowFreq), r.lowFreq);
        EXPECT_EQ(value(kHighFreq), r.highFreq);
        EXPECT_NEAR(value(kHighBandwidth), r.bandwidth, 1e-9);
        EXPECT_EQ(value(kHighAttenFreq), r.attenFreq);
        EXPECT_NEAR(value(kOutputTrim), r.output, 1e-9);
        EXPECT_EQ(value(kMix), 100);
        EXPECT_EQ(value(kEqIn), 1);
        EXPECT_EQ(value(kTrack), 1) << "Track keeps its value";
    }
    // A fresh instance holds "Default".
    auto fresh = MakeEskari();
    auto loaded = MakeEskari();
    ASSERT_TRUE(loaded->RestorePreset(0));
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ(fresh->GetParam(i)->Value(), loaded->GetParam(i)->Value()) << fresh->GetParam(i)->GetName();
}

// 259 floats of response and 515 of spectrum, only while the page is open; the macros move their targets anyway.
TEST(EskariPlugin, ResponseAndSpectrumWhileTheEditorIsOpen)
{
    auto page = nuvel::test::PreparedPage<NuvelEskari>();
    NuvelEskari& plugin = *page->plugin;
    const std::vector<double> voice = nuvel::test::RealNoise(4800, 21);
    page->Play(voice);
    SetParam(plugin, kShine, 80);
    EXPECT_TRUE(page->Tick().empty()) << "nothing with the editor closed";
    EXPECT_NEAR(plugin.GetParam(kHighBoost)->Value(), 5.6, 1e-9) << "the macro moved its target all the same";

    page->Open();
    page->Play(voice);
    std::vector<ControlMessage> sent = page->Tick();
    const std::vector<ControlMessage> responses = WithTag(sent, NuvelEskari::kResponseCtrlTag);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].msgTag, NuvelEskari::kResponseMsgTag);
    ASSERT_EQ(responses[0].numBytes, 1036);
    EXPECT_EQ(responses[0].floats[0], 256);
    EXPECT_EQ(responses[0].floats[1], 20);
    EXPECT_EQ(responses[0].floats[2], 20000);
    const std::vector<ControlMessage> spectra = WithTag(sent, SpectrumBlock::kCtrlTag);
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_EQ(spectra[0].numBytes, 2060);
    EXPECT_EQ(spectra[0].floats[0], 512);

    // Nothing new: nothing sent. A macro move resends the response before its targets are written.
    EXPECT_TRUE(page->Tick().empty());
    SetParam(plugin, kSmooth, 90);
    sent = page->Tick();
    EXPECT_EQ(WithTag(sent, NuvelEskari::kResponseCtrlTag).size(), 1u);
    EXPECT_TRUE(WithTag(sent, SpectrumBlock::kCtrlTag).empty()) << "no new input";
    // High attenuation at 10 kHz takes the top down.
    const std::vector<float> top = WithTag(sent, NuvelEskari::kResponseCtrlTag)[0].floats;
    EXPECT_LT(top[3 + 255], top[3 + 200]);

    // A page opened before the host names a rate draws the response at 48 kHz.
    auto drawn = [](double rate) {
        nuvel::test::RecordedPage<NuvelEskari> quiet(MakeEskari());
        if (rate > 0.0) {
            EXPECT_TRUE(quiet.plugin->PrepareProcessing(rate, 512));
        }
        SetParam(*quiet.plugin, kHighBoost, 8);
        SetParam(*quiet.plugin, kHighFreq, 6);
        quiet.Open();
        const std::vector<ControlMessage> curves = WithTag(quiet.Tick(), NuvelEskari::kResponseCtrlTag);
        return curves.size() == 1 ? curves[0].floats : std::vector<float>();
    };
    const std::vector<float> unprepared = drawn(0);
    ASSERT_FALSE(unprepared.empty());
    EXPECT_EQ(unprepared, drawn(48000));
}

TEST(EskariPlugin, MonoInputFeedsBothOutputs)
{
    auto mono = MakeEskari();
    auto stereo = MakeEskari();
    for (NuvelEskari* p : {mono.get(), stereo.get()}) {
        SetParam(*p, kEskari, 80);
        p->OnIdleTick();
        ASSERT_TRUE(p->PrepareProcessing(48000, 512));
    }
    nuvel::test::ExpectMonoFeedsBothOutputs(*mono, *stereo, nuvel::test::RealNoise(20000, 5));
}

} // namespace
} // namespace nuvel::eskari::test
