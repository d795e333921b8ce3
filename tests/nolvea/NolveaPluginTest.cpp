// The NOLVEA plug-in: the parameter table and its mapping to the engine, a fresh instance holding "Default", the
// factory presets, the latency with Track, the dry pass-throughs, the editor's sizes, the page messages (none
// without new audio, spectra only with the editor open) and the mono layout.
#include <cmath>
#include <map>

#include "plugins/nolvea/NolveaPresets.h"
#include "plugins/nolvea/NuvelNolvea.h"
#include "tests/support/SaturationTestKit.h"

namespace nuvel::nolvea::test {
namespace {

using nuvel::test::ControlMessage;
using nuvel::test::SetParam;
using nuvel::test::WithTag;

std::unique_ptr<NuvelNolvea> MakeNolvea() { return std::make_unique<NuvelNolvea>(); }

TEST(NolveaPlugin, ParameterTable)
{
    using P = IParam;
    // Min, max, default and step follow the type. These are the table's own defaults: Output
    // stands at 0 and Auto Level at 0 here, though a fresh instance then holds 0.24 and 1 from its
    // "Default" preset.
    const nuvel::test::ParamRowExpected rows[] = {
        {"Mid Nolvea", P::kTypeDouble, 0, 100, 25, 1, false, "%"},
        {"High Nolvea", P::kTypeDouble, 0, 100, 25, 1, false, "%"},
        {"Mid From", P::kTypeDouble, 1500, 5000, 3130, 1, true, "Hz"},
        {"High From", P::kTypeDouble, 5000, 12000, 8840, 1, true, "Hz"},
        {"Drive", P::kTypeDouble, 0, 100, 50, 1, false, "%"},
        {"Mix", P::kTypeDouble, 0, 100, 100, 1, false, "%"},
        {"Output", P::kTypeDouble, -12, 12, 0, 0.01, false, "dB"},
        {"In", P::kTypeBool, 0, 1, 1, 1, false, ""},
        {"Track", P::kTypeBool, 0, 1, 0, 1, false, ""},
        {"Transients", P::kTypeDouble, 0, 100, 0, 1, false, "%"},
        {"Top", P::kTypeDouble, -12, 12, 0, 0.01, false, "dB"},
        {"Snap", P::kTypeDouble, 0, 100, 0, 1, false, "%"},
        {"Auto Level", P::kTypeBool, 0, 1, 0, 1, false, ""},
    };
    auto plugin = MakeNolvea();
    nuvel::test::ExpectParamRows(*plugin, rows);
    // A switch set between its two ends shows the nearer one: 0.6 reads "on", 0.4 reads "off".
    nuvel::test::ExpectShownValues(*plugin, {{kIn, 0, "off"}, {kIn, 1, "on"}, {kTrack, 0.6, "on"},
                                             {kAutoLevel, 0.4, "off"}});
}

TEST(NolveaPlugin, ParametersBecomeEngineSettings)
{
    auto plugin = MakeNolvea();
    // Each value differs from what a fresh instance holds, so a parameter left out of the mapping
    // shows up. Auto Level is 0 for that reason: "Default" has it at 1.
    const std::map<int, double> values = {{kMidNolvea, 40},  {kHighNolvea, 70}, {kMidFrom, 2200},  {kHighFrom, 10000},
                                          {kDrive, 80},      {kMix, 60},        {kOutputDb, -3.5}, {kIn, 0},
                                          {kTrack, 1},       {kTransients, 30}, {kTop, 4.25},      {kSnap, 90},
                                          {kAutoLevel, 0}};
    nuvel::test::SetParams(*plugin, values);
    const NolveaSettings s = readNolveaSettings(plugin->Params());
    // Percent parameters reach the engine as shares of 1 (40 % becomes 0.4), while frequencies and
    // decibels pass unscaled.
    EXPECT_NEAR(s.midAmount, 0.4, 1e-12);
    EXPECT_NEAR(s.highAmount, 0.7, 1e-12);
    EXPECT_NEAR(s.midFromHz, 2200, 1e-9);
    EXPECT_NEAR(s.highFromHz, 10000, 1e-9);
    EXPECT_NEAR(s.drive, 0.8, 1e-12);
    EXPECT_NEAR(s.mix, 0.6, 1e-12);
    EXPECT_NEAR(s.outputDb, -3.5, 1e-12);
    EXPECT_FALSE(s.effectIn);
    EXPECT_TRUE(s.track);
    EXPECT_NEAR(s.transients, 0.3, 1e-12);
    EXPECT_NEAR(s.topDb, 4.25, 1e-12);
    EXPECT_NEAR(s.snap, 0.9, 1e-12);
    EXPECT_FALSE(s.autoLevel);
}

TEST(NolveaPlugin, FreshInstanceHoldsDefaultAndReportsItsLatency)
{
    nuvel::test::WithPresetName<NuvelNolvea> plugin;
    // Asked before PrepareProcessing, so the figure must be right from construction on.
    EXPECT_EQ(plugin.GetLatency(), 68);
    EXPECT_EQ(plugin.CurrentPresetName(), "Default");
    // Both values differ from the parameter table's defaults of 0, so they show that the preset
    // was really applied and not just named.
    nuvel::test::ExpectHoldsValues(plugin, "fresh", {{kOutputDb, 0.24}, {kAutoLevel, 1}});
    ASSERT_TRUE(plugin.PrepareProcessing(48000, 512));
    nuvel::test::ExpectLatencyFollowsTrack(plugin, kTrack, 68);
}

TEST(NolveaPlugin, FactoryPresets)
{
    struct Row {
        const char* name;
        double mid, high, drive, midFrom, highFrom, output;
    };
    // Rows stand in factory order, since the check below looks them up by preset index. The
    // columns follow Row: High comes before Drive, and Output is last.
    const Row rows[] = {
        {"Default", 25, 25, 50, 3130, 8840, 0.24},
        {"Touch Of Nolvea", 10, 15, 50, 3130, 8840, 0.12},
        {"Open Top", 15, 40, 50, 3130, 8840, 0.24},
        {"Crispy Pop", 40, 40, 60, 3130, 8840, 0.3},
        {"Expensive Sheen", 15, 50, 50, 3130, 10500, 0.23},
        {"Careful On Bright Voice", 10, 20, 50, 4000, 11000, 0.1},
        {"Dull Mic Rescue", 45, 45, 50, 3130, 8840, 0.35},
        {"Dark Voice Open", 40, 45, 50, 2500, 8840, 0.32},
        {"Rap Crisp", 45, 35, 65, 3130, 8840, 0.29},
        {"Backing Vocal Gloss", 10, 35, 50, 3130, 8840, 0.21},
        {"Presence Only", 60, 0, 50, 2000, 8840, 0.18},
        {"Sparkle Only", 0, 50, 50, 3130, 8840, 0.2},
        {"Whisper Sparkle", 20, 45, 80, 3130, 8840, 0.25},
        {"After The De-esser", 30, 50, 50, 3130, 8840, 0.31},
        {"Max Nolvea", 30, 55, 50, 3130, 8840, 0.31},
    };
    // The count catches an entry added to or dropped from a preset even when the value map below
    // does not list that parameter.
    for (const FactoryPreset& preset : FactoryPresets())
        EXPECT_EQ(preset.params.size(), 9u) << preset.name;
    std::vector<std::string> names;
    for (const Row& r : rows)
        names.push_back(r.name);
    auto plugin = MakeNolvea();
    // Track is kept: moved off its default it stays there; Transients, Top and Snap go back to 0.
    nuvel::test::ExpectFactoryPresets(*plugin, kTrack, names, [&](int k) {
        const Row& r = rows[k];
        return std::map<int, double>{{kMidNolvea, r.mid}, {kHighNolvea, r.high}, {kDrive, r.drive},
                                     {kMidFrom, r.midFrom}, {kHighFrom, r.highFrom}, {kOutputDb, r.output},
                                     {kAutoLevel, 1},       {kTrack, 0}};
    });
    // Track goes to 1 first because its default is 0: a preset that reset it could not otherwise
    // be told from one that leaves it alone.
    SetParam(*plugin, kTrack, 1);
    // Indices count from 0, so 10 is "Presence Only".
    ASSERT_TRUE(plugin->RestorePreset(10));
    EXPECT_EQ(plugin->GetParam(kTrack)->Value(), 1) << "Track keeps its value";
}

// In off and Mix 0 at Output 0 give the dry signal exactly, 68 samples late, on time with Track.
TEST(NolveaPlugin, DryPassThroughsAtTheLatency)
{
    nuvel::test::ExpectDryPassThroughsAtLatency(
        [](double mixPercent, bool isOn, bool isTrack, double rate) {
            auto plugin = MakeNolvea();
            SetParam(*plugin, kMix, mixPercent);
            SetParam(*plugin, kIn, isOn ? 1 : 0);
            SetParam(*plugin, kTrack, isTrack ? 1 : 0);
            // A fresh instance holds Output at 0.24 dB, a gain of about 1.028, which would spoil
            // the exact comparison with the input.
            SetParam(*plugin, kOutputDb, 0);
            // Both amounts at full make a wet signal that leaks through In off or Mix 0 plain to
            // see; at 0 the dry signal would come out whatever the switches did.
            SetParam(*plugin, kMidNolvea, 100);
            SetParam(*plugin, kHighNolvea, 100);
            plugin->OnIdleTick();
            // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
            // return the plug-in.
            EXPECT_TRUE(plugin->PrepareProcessing(rate, 512));
            return plugin;
        },
        68);
}

TEST(NolveaEditor, ResizeSnapsToTheLayouts)
{
    // Asked width and height, then the size given. The results keep one of two shapes: 504 x 294
    // is 720 x 420 at 0.7, and 1440 x 1040 is 720 x 520 at 2. Asking for 720 x 500 lands on the
    // nearer height, 520.
    const nuvel::test::EditorSnap rows[] = {
        {300, 100, 504, 294}, {2000, 2000, 1440, 1040}, {720, 500, 720, 520}, {720, 420, 720, 420}};
    nuvel::test::ExpectEditorSnaps(*MakeNolvea(), rows);
}

// Meter frames and 1027 floats of spectra (dry, added) after new audio; nothing without it. With the editor closed
// the ring is emptied all the same: opening then sends no old spectrum.
TEST(NolveaPlugin, PageMessagesOnlyAfterNewAudio)
{
    auto page = nuvel::test::PreparedPage<NuvelNolvea>();
    const std::vector<double> voice = nuvel::test::RealNoise(4800, 21);
    page->Play(voice);
    EXPECT_TRUE(WithTag(page->Tick(), SpectrumBlock::kCtrlTag).empty()) << "no spectrum with the editor closed";
    page->Open();
    EXPECT_TRUE(page->Tick().empty()) << "the closed editor's audio was drained";

    page->Play(voice);
    const std::vector<ControlMessage> sent = page->Tick();
    const std::vector<ControlMessage> meters = WithTag(sent, NuvelPlugin::kMeterCtrlTag);
    ASSERT_EQ(meters.size(), 1u);
    // Frames of 4 ms, 25 of them: 4800 samples at 192 a frame.
    EXPECT_EQ(meters[0].floats[0], 4.0f);
    EXPECT_EQ(meters[0].floats[1], 25.0f);
    // Three header floats come first, then five floats a frame, so this is the first value of the
    // last frame, number 24 counted from 0.
    EXPECT_GT(meters[0].floats[3 + 5 * 24], 0.0f) << "something is added to noise";
    const std::vector<ControlMessage> spectra = WithTag(sent, SpectrumBlock::kCtrlTag);
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_EQ(spectra[0].msgTag, SpectrumBlock::kMsgTag);
    // 1027 floats of 4 bytes: a header of 3, then 512 dry and 512 added points. ASSERT, since the
    // reads below index that far.
    ASSERT_EQ(spectra[0].numBytes, 4108);
    EXPECT_EQ(spectra[0].floats[0], 512);
    EXPECT_EQ(spectra[0].floats[1], 10);
    EXPECT_EQ(spectra[0].floats[2], 30000);
    // The points are spaced logarithmically from 10 to 30000 Hz: point 400 lies near 10 *
    // 3000^(400/511), about 5.3 kHz. The added half starts at 515, which is 3 + 512.
    EXPECT_GT(spectra[0].floats[3 + 400], -200.0f) << "the dry spectrum at about 5 kHz";
    EXPECT_GT(spectra[0].floats[515 + 450], -200.0f) << "the added spectrum at about 11 kHz";

    EXPECT_TRUE(page->Tick().empty()) << "no new audio";
}

TEST(NolveaPlugin, MonoInputFeedsBothOutputs)
{
    auto mono = MakeNolvea();
    auto stereo = MakeNolvea();
    for (NuvelNolvea* p : {mono.get(), stereo.get()}) {
        // The same settings on both instances leave the input layout as the only difference
        // between them.
        SetParam(*p, kHighNolvea, 80);
        ASSERT_TRUE(p->PrepareProcessing(48000, 512));
    }
    nuvel::test::ExpectMonoFeedsBothOutputs(*mono, *stereo, nuvel::test::RealNoise(20000, 5));
}

} // namespace
} // namespace nuvel::nolvea::test
