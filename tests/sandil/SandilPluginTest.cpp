// The SANDIL plug-in driven as a host drives it: its parameter table and texts, the Sandil macro, the factory
// presets, the latency on each path, mono in and stereo out, and the page's status and envelope messages.
#include "plugins/sandil/NuvelSandil.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/sandil/SandilPresets.h"
#include "tests/support/PluginTestKit.h"
#include "tests/support/VoiceTestSupport.h"

namespace nuvel::sandil::test {
namespace {

using nuvel::test::ControlMessage;
using nuvel::test::RecordedPage;
using nuvel::test::SetParam;
using nuvel::test::WithTag;

// Gives each caller its own instance at its default parameter values. The tests work through the
// returned pointer, hand it over to a RecordedPage, or pass this function on as a factory, so no
// parameter value or audio state carries over from one test to the next.
std::unique_ptr<NuvelSandil> MakeSandil() { return std::make_unique<NuvelSandil>(); }

TEST(SandilPlugin, ParameterTable)
{
    using T = IParam;
    // The columns are name, type, minimum, maximum, default and step, with the unit label last.
    // Several defaults carry the rest of the suite: Input Type 1 with Quality 0 is the 480-frame
    // latency expected at 48 kHz, and Sandil 50 is the point where the macro adds nothing to
    // Formant.
    const nuvel::test::ParamRowExpected rows[] = {
        {"Formant", T::kTypeDouble, -12, 12, 0, 0.01, false, "st"},
        {"Pitch", T::kTypeDouble, -12, 12, 0, 0.01, false, "st"},
        {"Mix", T::kTypeDouble, 0, 100, 100, 1, false, "%"},
        {"Character", T::kTypeEnum, 0, 4, 0, 1, false, ""},
        {"Input Type", T::kTypeEnum, 0, 2, 1, 1, false, ""},
        {"Quality", T::kTypeEnum, 0, 1, 0, 1, false, ""},
        {"Formant In", T::kTypeBool, 0, 1, 1, 1, false, ""},
        {"Track", T::kTypeBool, 0, 1, 0, 1, false, ""},
        {"Sandil", T::kTypeDouble, 0, 100, 50, 1, false, "%"},
        {"Output", T::kTypeDouble, -12, 12, 0, 0.01, false, "dB"},
    };
    NuvelSandil plugin;
    nuvel::test::ExpectParamRows(plugin, rows);
    // Texts are checked per value, including a fractional one: 3.6 on the Character list must read
    // as entry 4, "Smaller", so a list parameter shows the nearest entry and does not cut the
    // fraction off.
    nuvel::test::ExpectShownValues(plugin, {
                                               {kCharacter, 0, "Off"},
                                               {kCharacter, 1, "Deeper"},
                                               {kCharacter, 2, "Lighter"},
                                               {kCharacter, 3, "Bigger"},
                                               {kCharacter, 3.6, "Smaller"},
                                               {kInputType, 0, "Voice Low"},
                                               {kInputType, 1, "Voice Normal"},
                                               {kInputType, 2, "Voice High"},
                                               {kQuality, 0, "Fast"},
                                               {kQuality, 1, "Studio"},
                                               {kFormantIn, 0, "Out"},
                                               {kFormantIn, 1, "In"},
                                               {kTrack, 0, "off"},
                                               {kTrack, 1, "on"},
                                           });
}

// The dial at 25 % gives +4 semitones, at 75 % -4 and at 50 % exactly 0; its ends give +8 and -8.
TEST(SandilPlugin, TheSandilDialDrivesFormant)
{
    // The steps pass through 50 twice, coming once from 75 and once from 100, so Formant has to
    // return to exactly 0 from either distance and no remainder may build up. The values lie on a
    // straight line of 0.16 semitones per percent: (50 - 25) * 0.16 = 4.
    const nuvel::test::MacroStep steps[] = {
        {kSandil, 25, kFormant, 4.0},  {kSandil, 75, kFormant, -4.0}, {kSandil, 50, kFormant, 0.0},
        {kSandil, 0, kFormant, 8.0},   {kSandil, 100, kFormant, -8.0}, {kSandil, 50, kFormant, 0.0},
    };
    auto plugin = MakeSandil();
    plugin->OnIdleTick();
    nuvel::test::ExpectMacroSteps(*plugin, steps);
}

// Formant turned by hand with the dial in the middle: the dial stays, and the macro moves Formant from the new
// value on.
TEST(SandilPlugin, FormantByHandKeepsTheDialAndReanchors)
{
    auto plugin = MakeSandil();
    plugin->OnIdleTick();
    SetParam(*plugin, kFormant, 3.0);
    // This tick lets the plug-in see the hand-set Formant before the dial moves. The two checks
    // after it show that the tick neither turns the dial to match nor pulls Formant back to the
    // curve's 0.
    plugin->OnIdleTick();
    EXPECT_DOUBLE_EQ(plugin->GetParam(kSandil)->Value(), 50.0);
    EXPECT_DOUBLE_EQ(plugin->GetParam(kFormant)->Value(), 3.0);
    SetParam(*plugin, kSandil, 75);
    plugin->OnIdleTick();
    EXPECT_NEAR(plugin->GetParam(kFormant)->Value(), -1.0, 1e-9) << "3 plus the curve's -4";
}

TEST(SandilPlugin, FactoryPresets)
{
    // One expected preset. The position in the table is also the preset's index, so a preset that
    // is added or moved must change here in the same order.
    struct Row {
        const char* name;
        double sandil, formant;
        int character, quality;
        double outputDb;
    };
    // Dial and Formant must agree on the macro's line, (50 - dial) * 0.16, once rounded to
    // hundredths. Much Deeper gives (50 - 67.19) * 0.16 = -2.7504, stored as -2.75, and Giant
    // gives (50 - 93.75) * 0.16 = -7. A pair off the line would make Formant jump at the next turn
    // of the dial.
    const Row rows[] = {
        {"Default", 50, 0, 0, 0, 0},
        {"Slightly Deeper", 56.25, -1, 0, 0, 0},
        {"Deeper", 62.5, -2, 0, 0, 0},
        {"Much Deeper", 67.19, -2.75, 0, 0, 0},
        {"Slightly Lighter", 43.75, 1, 0, 0, 0},
        {"Lighter", 37.5, 2, 0, 0, 0},
        {"Much Lighter", 31.25, 3, 0, 0, 0},
        {"Thicker Chest", 53.13, -0.5, 1, 1, 0},
        {"Smaller Mouth", 48.44, 0.25, 2, 1, 0},
        {"Deeper Double", 59.38, -1.5, 0, 0, 0},
        {"Lighter Double", 40.63, 1.5, 0, 0, 0},
        {"Tiny", 0, 8, 0, 0, 0.8},
        {"Giant", 93.75, -7, 0, 0, 0.6},
    };
    std::vector<std::string> names;
    for (const Row& r : rows) names.push_back(r.name);
    auto plugin = MakeSandil();
    SetParam(*plugin, kTrack, 1); // no preset touches Track
    // The callback turns the preset index k into the values expected after loading it. Track is
    // expected at 1 for every preset, the value set just above and not its default of 0, so a
    // preset that wrote Track would show up.
    nuvel::test::ExpectFactoryPresets(*plugin, kTrack, names, [&](int k) {
        const Row& r = rows[k];
        return std::map<int, double>{{kSandil, r.sandil},       {kFormant, r.formant},   {kCharacter, r.character},
                                     {kQuality, r.quality},     {kOutputDb, r.outputDb}, {kTrack, 1}};
    });
    // The loaded dial and Formant sit on the curve: the dial moves Formant from there without a jump.
    ASSERT_TRUE(plugin->RestorePreset(11));
    plugin->OnIdleTick();
    EXPECT_DOUBLE_EQ(plugin->GetParam(kFormant)->Value(), 8.0);
    // Index 11 is Tiny, with the dial at 0 and Formant at 8. Turning the dial to 25 has to land on
    // the curve's 4. If loading had left the old anchor in place, the result would be shifted by a
    // constant.
    SetParam(*plugin, kSandil, 25);
    plugin->OnIdleTick();
    EXPECT_NEAR(plugin->GetParam(kFormant)->Value(), 4.0, 1e-9);
}

TEST(SandilPlugin, LatencyFollowsQualityTrackAndInputType)
{
    // Each case holds sample rate, quality, input type, track and the expected frames. Fast takes
    // 10 ms for input types 0 and 1 (441 frames at 44.1 kHz, 960 at 96 kHz) and 5 ms for type 2.
    // Studio takes 1408 frames at 48 kHz whatever the input type and doubles at 96 kHz. Track
    // brings Studio back to the Fast figure of 480.
    const nuvel::test::LatencyCase cases[] = {
        {48000, 0, 1, false, 480}, {48000, 0, 2, false, 240}, {48000, 1, 1, false, 1408}, {48000, 1, 1, true, 480},
        {48000, 1, 2, false, 1408}, {96000, 1, 1, false, 2816}, {96000, 0, 0, false, 960}, {44100, 0, 1, false, 441},
    };
    nuvel::test::ExpectLatencies([] { return MakeSandil(); }, {kQuality, "quality"}, {kInputType, "input"}, kTrack,
                                 cases);
    auto plugin = MakeSandil();
    // The latency is already right before PrepareProcessing has been called, at the default
    // settings.
    EXPECT_EQ(plugin->GetLatency(), 480);
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 256));
    SetParam(*plugin, kQuality, 1);
    EXPECT_EQ(plugin->GetLatency(), 480) << "not before the idle tick";
    plugin->OnIdleTick();
    EXPECT_EQ(plugin->GetLatency(), 1408);
}

TEST(SandilPlugin, MonoInputGivesTheShiftedVoiceOnBothOutputs)
{
    auto plugin = MakeSandil();
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
    plugin->OnIdleTick();
    SetParam(*plugin, kSandil, 0);
    plugin->OnIdleTick();
    ASSERT_DOUBLE_EQ(plugin->GetParam(kFormant)->Value(), 8.0);
    const std::vector<double> in = nuvel::test::vowel(48000, 24000, 196.0);
    std::vector<double> left, right;
    nuvel::test::ProcessMonoToStereo(*plugin, in, left, right, 512);
    // The output is compared with the input 480 frames earlier, the latency of the default path at
    // 48 kHz. Without that offset a plain delay would count as a change too, and the test would
    // pass with no formant shift at all. The i >= 480 guard also keeps the unsigned index from
    // wrapping below zero.
    double energy = 0.0, changed = 0.0;
    for (size_t i = 0; i < in.size(); ++i) {
        // Exact equality is meant: both outputs must carry the same samples, not merely similar
        // ones. The first frame that differs ends the test.
        ASSERT_EQ(left[i], right[i]) << "frame " << i;
        energy += left[i] * left[i];
        if (i >= 480) changed += std::fabs(left[i] - in[i - 480]);
    }
    EXPECT_GT(energy, 100.0);
    EXPECT_GT(changed, 100.0) << "the formants moved";
}

// The host's transport starting snaps the engine's smoothers: no 20 ms glide from a value set while it stood.
TEST(SandilPlugin, StartingTheTransportSnapsTheSmoothers)
{
    // Both runs are identical apart from the transport flag. The run where it stays stopped is the
    // control: it shows that the glide exists, so the snap in the other run is due to the
    // transport.
    for (const bool isStarting : {false, true}) {
        SCOPED_TRACE(isStarting ? "transport starts" : "transport stays");
        auto plugin = MakeSandil();
        ASSERT_TRUE(plugin->PrepareProcessing(48000, 256));
        // A first 100 ms of voice at Formant 0 gets the engine running, so the change to 6
        // semitones meets smoothers that already hold a value.
        std::vector<double> left = nuvel::test::vowel(48000, 4800, 196.0), right = left;
        nuvel::test::ProcessStereo(*plugin, left, right, 256);
        SetParam(*plugin, kFormant, 6.0);
        ITimeInfo time;
        time.transportIsRunning = isStarting;
        plugin->SetTimeInfo(time);
        // The block is kept to 64 frames, about 1.3 ms, because the ratio has to be read early in
        // the 20 ms glide. Six semitones are a ratio of 2^(6/12) = sqrt(2), reached at once after
        // a snap. The gliding run must still be below half a semitone, a ratio of about 1.03.
        std::vector<double> l(64, 0.1), r(64, 0.1);
        nuvel::test::ProcessStereo(*plugin, l, r, 64);
        if (isStarting)
            EXPECT_DOUBLE_EQ(plugin->Engine().FormantRatio(), std::sqrt(2.0));
        else
            EXPECT_LT(plugin->Engine().FormantRatio(), std::exp2(0.5 / 12.0)) << "gliding";
    }
}

// What the parameters set in the engine, read after a block: Mix is a percentage, the switches turn at their
// middle, the lists and levels pass through, and Formant is the Sandil dial's curve (hundredths kept) plus the
// hand-set Formant.
TEST(SandilPlugin, TheParametersReachTheEngine)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> params;
        FormantSettings expected;
    };
    // Starts from default settings and changes only what the case names. Since all fields are
    // compared below, a parameter that also altered an unrelated setting fails its case.
    auto with = [](auto change) {
        FormantSettings s;
        change(s);
        return s;
    };
    // The dial case 48.4375 gives (50 - 48.4375) * 0.16 = 0.25 semitones, so the dial's fraction
    // must survive: rounded to 48 it would give 0.32. The last case sets Formant to -10.5, beyond
    // the 8 semitones the dial reaches by itself, and it must arrive unclipped.
    const Case cases[] = {
        {"defaults", {}, FormantSettings{}},
        {"mix half", {{kMix, 50}}, with([](FormantSettings& s) { s.mix = 0.5; })},
        {"mix none", {{kMix, 0}}, with([](FormantSettings& s) { s.mix = 0.0; })},
        {"formant out", {{kFormantIn, 0}}, with([](FormantSettings& s) { s.formantIn = false; })},
        {"track", {{kTrack, 1}}, with([](FormantSettings& s) { s.track = true; })},
        {"lists and levels",
         {{kCharacter, 3}, {kInputType, 2}, {kQuality, 1}, {kPitch, -5.5}, {kOutputDb, 3.25}},
         with([](FormantSettings& s) {
             s.character = 3;
             s.inputType = 2;
             s.quality = 1;
             s.pitchSt = -5.5;
             s.outputDb = 3.25;
         })},
        {"dial a quarter tone lighter", {{kSandil, 48.4375}}, with([](FormantSettings& s) { s.formantSt = 0.25; })},
        {"dial deepest", {{kSandil, 100}}, with([](FormantSettings& s) { s.formantSt = -8.0; })},
        {"formant by hand", {{kFormant, -10.5}}, with([](FormantSettings& s) { s.formantSt = -10.5; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plugin = MakeSandil();
        ASSERT_TRUE(plugin->PrepareProcessing(48000, 256));
        plugin->OnIdleTick();
        for (const auto& [index, value] : c.params) {
            SetParam(*plugin, index, value);
            // The macro turns a dial change into a Formant change on the idle tick, so the tick
            // has to come before the block that hands the values to the engine.
            plugin->OnIdleTick();
        }
        std::vector<double> left(256, 0.0), right(256, 0.0);
        nuvel::test::ProcessStereo(*plugin, left, right, 256);
        const FormantSettings& s = plugin->Engine().Settings();
        const FormantSettings& e = c.expected;
        // Formant alone gets a tolerance, as it is worked out through the dial's curve. The others
        // are passed through or simply scaled.
        EXPECT_NEAR(s.formantSt, e.formantSt, 1e-9);
        EXPECT_EQ(s.pitchSt, e.pitchSt);
        EXPECT_DOUBLE_EQ(s.mix, e.mix);
        EXPECT_EQ(s.character, e.character);
        EXPECT_EQ(s.inputType, e.inputType);
        EXPECT_EQ(s.quality, e.quality);
        EXPECT_EQ(s.formantIn, e.formantIn);
        EXPECT_EQ(s.track, e.track);
        EXPECT_EQ(s.outputDb, e.outputDb);
    }
}

// ---- Page messages ----------------------------------------------------------------------------------------

std::vector<ControlMessage> StatusOf(const std::vector<ControlMessage>& messages)
{
    // Narrows a tick's messages to the status control, so envelope messages sent in the same tick
    // do not disturb the counts.
    return WithTag(messages, NuvelSandil::kStatusCtrlTag);
}

TEST(SandilPlugin, StatusMessage)
{
    RecordedPage<NuvelSandil> page(MakeSandil());
    ASSERT_TRUE(page.plugin->PrepareProcessing(48000, 512));
    page.Open();
    auto sent = StatusOf(page.Tick());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].msgTag, NuvelSandil::kStatusMsgTag);
    // The order is latency in frames, sample rate, Track, the quality in effect, the Formant shift
    // including Character, and Pitch.
    EXPECT_EQ(sent[0].floats, (std::vector<float>{480, 48000, 0, 0, 0, 0}));
    EXPECT_TRUE(StatusOf(page.Tick()).empty()) << "nothing changed";

    SetParam(*page.plugin, kCharacter, 3);
    sent = StatusOf(page.Tick());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].floats[4], -4.0f) << "Bigger with Formant 0";
    EXPECT_TRUE(StatusOf(page.Tick()).empty());

    struct Step {
        int index;
        double value;
        std::vector<float> status;
    };
    // The steps build on each other and on Character 3 set above. Turning Track on reports quality
    // 0 although the Quality parameter stays at 1, and the latency drops to 480. Sandil 100 adds
    // -8 to Bigger's -4, giving -12. Character 4 then contributes +4, so the sum is -8 + 4 = -4.
    const Step steps[] = {
        {kQuality, 1, {1408, 48000, 0, 1, -4, 0}}, {kTrack, 1, {480, 48000, 1, 0, -4, 0}},
        {kPitch, 12, {480, 48000, 1, 0, -4, 12}},  {kSandil, 100, {480, 48000, 1, 0, -12, 12}},
        {kCharacter, 4, {480, 48000, 1, 0, -4, 12}}, {kInputType, 2, {240, 48000, 1, 0, -4, 12}},
    };
    for (const Step& s : steps) {
        SetParam(*page.plugin, s.index, s.value);
        sent = StatusOf(page.Tick());
        ASSERT_EQ(sent.size(), 1u) << page.plugin->GetParam(s.index)->GetName();
        EXPECT_EQ(sent[0].floats, s.status) << page.plugin->GetParam(s.index)->GetName();
    }
    // No parameter has changed since the last tick, so this message can only come from opening the
    // page.
    page.Open();
    EXPECT_EQ(StatusOf(page.Tick()).size(), 1u) << "a page that opens gets the status again";
}

TEST(SandilPlugin, EnvelopeMessage)
{
    RecordedPage<NuvelSandil> page(MakeSandil());
    ASSERT_TRUE(page.plugin->PrepareProcessing(96000, 512));
    page.Open();
    // At 96 kHz these 9600 frames become 4800 pairs after decimation, more than one frame of 2048.
    // The missing message is therefore due to the silence and not to too little audio.
    page.Play(std::vector<double>(9600, 0.0));
    EXPECT_TRUE(WithTag(page.Tick(), NuvelSandil::kEnvelopeCtrlTag).empty()) << "silence";
    EXPECT_EQ(page.plugin->Envelopes().FeedRate(), 48000.0) << "the pairs come decimated by 2";
    EXPECT_EQ(page.plugin->Envelopes().FrameLength(), 2048);

    page.Play(nuvel::test::vowel(96000, 9600, 196.0));
    const auto sent = WithTag(page.Tick(), NuvelSandil::kEnvelopeCtrlTag);
    ASSERT_EQ(sent.size(), 1u);
    const ControlMessage& m = sent[0];
    EXPECT_EQ(m.msgTag, NuvelSandil::kEnvelopeMsgTag);
    // Three header values, the first being the 144 points per curve, are followed by two curves of
    // that length: 3 + 2 * 144 = 291.
    ASSERT_EQ(m.floats.size(), 291u);
    EXPECT_EQ(m.floats[0], 144.0f);
    EXPECT_EQ(m.floats[1], 20.0f);
    EXPECT_EQ(m.floats[2], 20000.0f);
    float top = -1000.0f;
    for (size_t i = 3; i < 291; ++i) {
        ASSERT_TRUE(std::isfinite(m.floats[i])) << i;
        // The level is taken from the first curve only, indices 3 to 146. The second curve just
        // has to be finite.
        if (i < 147) top = std::max(top, m.floats[i]);
    }
    EXPECT_GT(top, -60.0f);
    EXPECT_TRUE(WithTag(page.Tick(), NuvelSandil::kEnvelopeCtrlTag).empty()) << "no new audio";
}

// With the page closed the idle tick no longer draws the pictures; a page that opens after a long closed stretch
// must still get, on its first tick, the picture of what plays now and not a blend with what it showed before.
// Page a stays open throughout, page b is closed while the voice drops by 12 dB.
TEST(SandilPlugin, APageOpenedAfterAClosedStretchGetsTheCurrentEnvelope)
{
    RecordedPage<NuvelSandil> a(MakeSandil()), b(MakeSandil());
    const std::vector<double> loud = nuvel::test::vowel(48000, 960, 196.0);
    std::vector<double> quiet = loud;
    for (double& x : quiet) x *= 0.25;
    // Returns an empty list unless the tick sent exactly one envelope, so the size checks further
    // down catch a missing picture as well as a doubled one.
    const auto envelopeOf = [](const std::vector<ControlMessage>& messages) {
        const auto sent = WithTag(messages, NuvelSandil::kEnvelopeCtrlTag);
        return sent.size() == 1 ? sent[0].floats : std::vector<float>{};
    };
    // Overwritten on every tick, so it ends up holding the last loud picture of page b. Page a has
    // been fed the same audio.
    std::vector<float> shownBefore;
    for (auto* page : {&a, &b}) {
        ASSERT_TRUE(page->plugin->PrepareProcessing(48000, 512));
        page->Open();
        for (int tick = 0; tick < 25; ++tick) {
            page->Play(loud);
            shownBefore = envelopeOf(page->Tick());
        }
    }
    ASSERT_EQ(shownBefore.size(), 291u);
    b.plugin->CloseWindow();
    std::vector<float> reference;
    // Page b keeps receiving audio and idle ticks while closed; only its window is missing. That
    // is 100 blocks of 20 ms, two seconds of the quieter voice, in which a's picture can settle.
    for (int tick = 0; tick < 100; ++tick) {
        a.Play(quiet);
        b.Play(quiet);
        reference = envelopeOf(a.Tick());
        b.Tick();
    }
    // Both get one more block before the comparison, so each has new audio to draw. Page b must be
    // opened before its tick, because the picture is expected on that very tick.
    a.Play(quiet);
    b.Play(quiet);
    reference = envelopeOf(a.Tick());
    b.Open();
    const std::vector<float> first = envelopeOf(b.Tick());
    ASSERT_EQ(reference.size(), 291u);
    ASSERT_EQ(first.size(), 291u) << "the first tick of the opened page sends the picture";
    // Both values are the largest difference at any point of the two curves, with the header left
    // out.
    float apart = 0.0f, moved = 0.0f;
    for (size_t i = 3; i < 291; ++i) {
        apart = std::max(apart, std::fabs(first[i] - reference[i]));
        moved = std::max(moved, std::fabs(reference[i] - shownBefore[i]));
    }
    // This keeps the next check meaningful: if the loud and quiet pictures were alike, a stale one
    // would pass as well. A factor of 0.25 is about 12 dB, so 8 leaves some margin.
    EXPECT_GT(moved, 8.0f) << "the picture the page showed before lies far from the current one";
    EXPECT_LT(apart, 1.0f) << "the opened page gets the current picture";
}

} // namespace
} // namespace nuvel::sandil::test
