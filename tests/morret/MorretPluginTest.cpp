// The MORRET plug-in driven as a host drives it: its parameter table and texts, the factory presets, the macros,
// the latency on each path, mono in and stereo out, the pitch-trace message, and the key link as the page sees it
// (the "keyfile" message, the closed offer, the offer state in the saved state).
#include "plugins/morret/NuvelMorret.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/morret/MorretPresets.h"
#include "tests/support/PluginTestKit.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "tests/support/VoiceTestSupport.h"

namespace nuvel::morret::test {
namespace {

using nuvel::test::ArbitraryMessages;
using nuvel::test::ProcessStereo;
using nuvel::test::RecordedPage;
using nuvel::test::ScopedEnv;
using nuvel::test::SetParam;
using nuvel::test::TempFolder;
using nuvel::test::WithTag;

// Compared as one whole string, so key order and spacing count. A refused file gives this same
// text as an absent one, and no "key" object goes with "ok": false.
constexpr char kNoFileMessage[] = R"({"ack":0,"closed":"","id":"keyfile","ok":false})";

// Returns the plug-in by unique_ptr because RecordedPage takes it over as its own.
std::unique_ptr<NuvelMorret> MakeMorret() { return std::make_unique<NuvelMorret>(); }

// The page's JSON messages with the "keyfile" id (the frame sends others, such as "presets").
std::vector<std::string> KeyFileMessages(const RecordingWebView& view)
{
    std::vector<std::string> texts;
    // Matches are moved out of the list, hence the non-const reference. The search text has no
    // space after the colon, so it finds the id in compact JSON alone.
    for (std::string& text : ArbitraryMessages(view))
        if (text.find(R"("id":"keyfile")") != std::string::npos)
            texts.push_back(std::move(text));
    return texts;
}

TEST(MorretPlugin, ParameterTable)
{
    struct Row {
        int index;
        const char* name;
        double minValue, maxValue, defaultValue;
        const char* unit;
    };
    // Of the twelve note switches just C, C# and B are spelled out. A switch's index is kNoteC
    // plus its semitones above C, so B is kNoteC + 11. Tuning's range, 415.3 to 466.2, lies inside
    // A4's, 415 to 466.2, so whatever Tuning drives into A4 fits there.
    const Row rows[] = {
        {kKey, "Key", 0, 11, 0, ""},
        {kScale, "Scale", 0, 6, 0, ""},
        {kNoteC, "Note C", 0, 1, 1, ""},
        {kNoteC + 1, "Note C#", 0, 1, 1, ""},
        {kNoteC + 11, "Note B", 0, 1, 1, ""},
        {kRefPitch, "A4", 415, 466.2, 440, "Hz"},
        {kSpeed, "Retune Speed", 0, 400, 0, "ms"},
        {kInputType, "Input Type", 0, 2, 1, ""},
        {kQuality, "Quality", 0, 1, 0, ""},
        {kFormant, "Formant", -12, 12, 0, "st"},
        {kMix, "Mix", 0, 100, 100, "%"},
        {kMorretIn, "Morret In", 0, 1, 1, ""},
        {kTrack, "Track", 0, 1, 0, ""},
        {kHumanize, "Humanize", 0, 100, 0, "%"},
        {kNatVib, "Natural Vibrato", -12, 12, 0, ""},
        {kMorret, "Morret", 0, 100, 10, "%"},
        {kHuman, "Human", 0, 100, 50, "%"},
        {kTuning, "Tuning", 415.3, 466.2, 440, "Hz"},
        {kClamp, "Output Clamp", 0, 1, 0, ""},
        {kCleanNotes, "Clean Note Changes", 0, 1, 0, ""},
        {kCleanArrivals, "Clean Arrivals", 0, 1, 0, ""},
        {kCleanBreaks, "Clean Breaks", 0, 1, 0, ""},
        {kDecisive, "Decisive", 0, 1, 0, ""},
    };
    NuvelMorret plugin;
    // Twenty parameters and twelve note switches make 32. The number is written out, so adding or
    // removing a parameter fails here until the test is changed too.
    ASSERT_EQ(plugin.NParams(), 32);
    for (const Row& r : rows) {
        const IParam& p = *plugin.GetParam(r.index);
        SCOPED_TRACE(r.name);
        // Wrapped in std::string so that the characters are compared, not two pointers.
        EXPECT_EQ(std::string(p.GetName()), r.name);
        EXPECT_DOUBLE_EQ(p.GetMin(), r.minValue);
        EXPECT_DOUBLE_EQ(p.GetMax(), r.maxValue);
        // The declared default is not what a new instance holds: Retune Speed declares 0, while a
        // fresh plug-in starts on the "Default" preset with 9.86.
        EXPECT_DOUBLE_EQ(p.GetDefault(), r.defaultValue);
        EXPECT_EQ(std::string(p.GetLabel()), r.unit);
    }
    // The note switches, and nothing else, are grouped as "Custom".
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ(std::string(plugin.GetParam(i)->GetGroup()), i >= kNoteC && i < kNoteC + 12 ? "Custom" : "") << i;

    struct Text {
        int index;
        double value;
        const char* text;
    };
    // Texts must match to the letter, case included: Track reads "on" but Decisive "On". Key 9.4
    // goes to the nearest step, 9, which is A counted from C = 0, and Tuning shows one decimal, so
    // 438.94 reads "438.9".
    const Text texts[] = {
        {kKey, 1, "C#"},           {kKey, 9.4, "A"},          {kScale, 3, "Harmonic Minor"},
        {kScale, 6, "Custom"},     {kInputType, 2, "Voice High"}, {kQuality, 1, "Studio"},
        {kMorretIn, 0, "Out"},     {kTrack, 1, "on"},         {kNoteC + 4, 0, "Off"},
        {kDecisive, 1, "On"},      {kTuning, 438.94, "438.9"}, {kTuning, 440, "440.0"},
    };
    for (const Text& t : texts)
        EXPECT_EQ(plugin.GetParam(t.index)->GetDisplay(t.value), t.text) << plugin.GetParam(t.index)->GetName();
}

TEST(MorretPlugin, FactoryPresets)
{
    struct Row {
        const char* name;
        double morret, speed, human, humanize, vibrato;
        int inputType, quality;
    };
    // Speed, Humanize and Natural Vibrato agree with the macro curves, rounded to the hundredth.
    // Speed falls from 11 at Morret 0 to 3 at 70, then to 0 at 100: Morret 10 gives 11 - 10 * 8 /
    // 70 = 9.857, stored as 9.86, and 85 gives 1.5. Humanize rises from 0 to 11 at Human 50, then
    // to 60 at 100: Human 80 gives 11 + 30 * 49 / 50 = 40.4. Changing a curve therefore means
    // changing these rows as well.
    const Row rows[] = {
        {"Default", 10, 9.86, 50, 11, 0, 1, 0},
        {"Natural Touch", 0, 11, 80, 40.4, 0, 1, 0},
        {"Gentle Ballad", 5, 10.43, 70, 30.6, 0, 1, 1},
        {"Keep The Vibrato", 40, 6.43, 50, 11, 0, 1, 1},
        {"Melodic Glide", 25, 8.14, 65, 25.7, 0, 1, 0},
        {"Pop Polish", 50, 5.29, 50, 11, 0, 1, 1},
        {"Modern Rap", 80, 2, 50, 11, 0, 1, 0},
        {"Fast Rap Tight", 90, 1, 50, 11, 0, 1, 0},
        {"Tight Harmony Stack", 85, 1.5, 50, 11, 0, 1, 1},
        {"Hard Morret", 100, 0, 50, 11, 0, 1, 0},
        {"Low Voice", 30, 7.57, 50, 11, 0, 0, 0},
        {"High Voice", 30, 7.57, 50, 11, 0, 2, 0},
        {"Robot", 100, 0, 0, 0, -12, 1, 0},
    };
    auto plugin = MakeMorret();
    // Rows are matched to presets by index, so the order of the presets is tested along with their
    // number.
    ASSERT_EQ(plugin->NPresets(), int(std::size(rows)));
    SetParam(*plugin, kTrack, 1); // no preset touches Track
    for (int k = 0; k < plugin->NPresets(); ++k) {
        const Row& r = rows[k];
        SCOPED_TRACE(r.name);
        // Every row starts from the defaults: what a row leaves out does not stay as the previous one set it.
        SetParam(*plugin, kClamp, 1);
        SetParam(*plugin, kKey, 7);
        ASSERT_TRUE(plugin->RestorePreset(k));
        EXPECT_EQ(std::string(plugin->GetPresetName(k)), r.name);
        // Key and Clamp are expected back at 0 although they were just moved, while Track keeps
        // the 1 it was given before the loop. Clean Note Changes and Clean Breaks are 1 in all
        // presets, though their declared default is 0.
        const std::pair<int, double> expected[] = {
            {kMorret, r.morret}, {kSpeed, r.speed}, {kHuman, r.human}, {kHumanize, r.humanize},
            {kNatVib, r.vibrato}, {kInputType, r.inputType}, {kQuality, r.quality}, {kFormant, 0}, {kMix, 100},
            {kMorretIn, 1}, {kCleanNotes, 1}, {kCleanBreaks, 1}, {kClamp, 0}, {kCleanArrivals, 0}, {kDecisive, 0},
            {kKey, 0}, {kTuning, 440}, {kRefPitch, 440}, {kTrack, 1}};
        // The tolerance is far below a hundredth, so a preset has to hold the rounded figure:
        // 9.857 in place of 9.86 would fail.
        for (const auto& [index, value] : expected)
            EXPECT_NEAR(plugin->GetParam(index)->Value(), value, 1e-9) << plugin->GetParam(index)->GetName();
    }
    // A second instance is needed here, because the first had its Track switched on and has been
    // through all the presets.
    auto fresh = MakeMorret();
    EXPECT_EQ(fresh->GetParam(kTrack)->Value(), 0.0);
    EXPECT_DOUBLE_EQ(fresh->GetParam(kSpeed)->Value(), 9.86) << "a fresh instance holds Default";
}

// From "Default", each dial drives its targets by its curve: Morret at 0.7 gives Retune Speed 3 ms, Human at 0.25
// Humanize 5.5 and Natural Vibrato -6, at 0.1 Humanize 2.2 and Natural Vibrato -9.6 (to the hundredth, not whole
// numbers), Tuning its own value as A4.
TEST(MorretPlugin, MacrosDriveTheirTargets)
{
    // A step names the macro, the value it is turned to, the target and the value expected there.
    // Human has two targets and so takes two steps per position. Natural Vibrato climbs from -12
    // at Human 0 to 0 at 50 and stays there: 25 gives -12 + 25 * 0.24 = -6, and 100 still gives 0.
    const nuvel::test::MacroStep steps[] = {
        {kMorret, 70, kSpeed, 3.0},        {kMorret, 100, kSpeed, 0.0},     {kMorret, 0, kSpeed, 11.0},
        {kHuman, 25, kHumanize, 5.5},      {kHuman, 25, kNatVib, -6.0},     {kHuman, 100, kHumanize, 60.0},
        {kHuman, 10, kHumanize, 2.2},      {kHuman, 10, kNatVib, -9.6},
        {kHuman, 100, kNatVib, 0.0},       {kTuning, 438.9, kRefPitch, 438.9}, {kTuning, 466.2, kRefPitch, 466.2},
        {kTuning, 415.3, kRefPitch, 415.3},
    };
    auto plugin = MakeMorret();
    plugin->OnIdleTick();
    nuvel::test::ExpectMacroSteps(*plugin, steps);
}

// A macro moves its own targets and nothing else: every other parameter, and every other value the engine is
// given, stays where it was whichever macro turns and whichever way.
TEST(MorretPlugin, MacrosDriveNothingButTheirTargets)
{
    struct Row {
        int macro;
        double value;
        std::vector<int> targets;
    };
    const Row rows[] = {
        {kMorret, 100, {kSpeed}},          {kMorret, 0, {kSpeed}},          {kHuman, 0, {kHumanize, kNatVib}},
        {kHuman, 100, {kHumanize, kNatVib}}, {kTuning, 415.3, {kRefPitch}}, {kTuning, 466.2, {kRefPitch}},
    };
    // A new plug-in for each row keeps one macro's effect from reaching the next row's starting
    // values.
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "macro " << row.macro << " at " << row.value);
        auto plugin = MakeMorret();
        // The first idle tick comes before the values are recorded, so anything that tick itself
        // changes is not blamed on the macro.
        plugin->OnIdleTick();
        std::vector<double> before;
        for (int i = 0; i < kNumParams; ++i) before.push_back(plugin->GetParam(i)->Value());
        SetParam(*plugin, row.macro, row.value);
        // The tick after the change gives the plug-in its chance to write to other parameters; the
        // comparison has to come after it.
        plugin->OnIdleTick();
        for (int i = 0; i < kNumParams; ++i) {
            // The turned macro and its listed targets are left out of the comparison. The other
            // two macros stay in it, so turning Morret must not move Human or Tuning.
            const bool isDriven = std::find(row.targets.begin(), row.targets.end(), i) != row.targets.end();
            if (i != row.macro && !isDriven) {
                // Equality is exact on purpose: even writing back a slightly rounded copy of an
                // untouched value would fail.
                EXPECT_EQ(plugin->GetParam(i)->Value(), before[size_t(i)]) << plugin->GetParam(i)->GetName();
            }
        }
    }
}

// The settings the engine gets, field by field, from values that are not the defaults, then with every switch
// the other way. A macro engine of its own anchors on these values, so the macro targets read as they are.
TEST(MorretPlugin, SettingsFromTheParameters)
{
    auto plugin = MakeMorret();
    // Scale 6 is "Custom". The three note switches turned off, 1, 3 and 6 semitones above C, are
    // the ones expected to be missing from the note mask below.
    const std::pair<int, double> values[] = {
        {kKey, 9},        {kScale, 6},         {kNoteC + 1, 0},    {kNoteC + 3, 0},     {kNoteC + 6, 0},
        {kRefPitch, 438.5}, {kSpeed, 37.5},    {kHumanize, 45},    {kNatVib, -4.5},     {kInputType, 2},
        {kQuality, 1},    {kFormant, -3.25},   {kMix, 62},         {kMorretIn, 0},      {kTrack, 1},
        {kClamp, 1},      {kCleanNotes, 1},    {kCleanArrivals, 1}, {kCleanBreaks, 0},  {kDecisive, 1},
    };
    nuvel::test::SetParams(*plugin, values);
    {
        // The block ends before the second reading, which then starts with a macro engine of its
        // own, anchored on the flipped values and not on these.
        MacroEngine macros(kMorretMacros, kNumMacros);
        const RetuneSettings s = readMorretSettings(plugin->MacroAccess(), macros);
        EXPECT_EQ(s.key, 9);
        EXPECT_EQ(s.scale, 6);
        // One bit per note, bit 0 for C up to bit 11 for B, all set being 4095. Clearing bits 1, 3
        // and 6 takes off 2 + 8 + 64 and leaves 4021.
        EXPECT_EQ(s.customNotes, 4095u & ~((1u << 1) | (1u << 3) | (1u << 6))) << "C#, D# and F# off";
        EXPECT_EQ(s.inputType, 2);
        EXPECT_EQ(s.quality, 1);
        // Pointers to members let one loop check all the floating-point fields. Mix is the one
        // whose scale changes on the way: 62 percent becomes 0.62, while the others keep the
        // parameter's own number.
        const std::pair<double RetuneSettings::*, double> fields[] = {
            {&RetuneSettings::a4Hz, 438.5},       {&RetuneSettings::retuneSpeedMs, 37.5},
            {&RetuneSettings::humanize, 45.0},    {&RetuneSettings::naturalVibrato, -4.5},
            {&RetuneSettings::formantSemitones, -3.25}, {&RetuneSettings::mix, 0.62},
        };
        for (const auto& [field, want] : fields) EXPECT_NEAR(s.*field, want, 1e-9) << want;
        EXPECT_FALSE(s.morretIn);
        EXPECT_TRUE(s.track);
        EXPECT_TRUE(s.outputClamp);
        // This field has the opposite sense to its parameter: Clean Note Changes on means legacy
        // note changes off. The flipped settings check the other half.
        EXPECT_FALSE(s.legacyNoteChanges) << "Clean Note Changes on";
        EXPECT_TRUE(s.cleanArrivals);
        EXPECT_FALSE(s.cleanBreaks);
        EXPECT_TRUE(s.decisive);
    }
    // Parameters not listed keep their earlier values, so C# and D# remain off from the first set
    // while F# comes back and C goes.
    const std::pair<int, double> flipped[] = {{kMorretIn, 1}, {kTrack, 0},        {kClamp, 0},    {kCleanNotes, 0},
                                              {kCleanArrivals, 0}, {kCleanBreaks, 1}, {kDecisive, 0}, {kNoteC + 6, 1},
                                              {kNoteC, 0}};
    nuvel::test::SetParams(*plugin, flipped);
    MacroEngine macros(kMorretMacros, kNumMacros);
    const RetuneSettings s = readMorretSettings(plugin->MacroAccess(), macros);
    // Bits 0, 1 and 3 are clear: 4095 - 1 - 2 - 8 = 4084.
    EXPECT_EQ(s.customNotes, 4095u & ~(1u | (1u << 1) | (1u << 3))) << "C, C# and D# off";
    EXPECT_TRUE(s.morretIn);
    EXPECT_FALSE(s.track);
    EXPECT_FALSE(s.outputClamp);
    EXPECT_TRUE(s.legacyNoteChanges) << "Clean Note Changes off";
    EXPECT_FALSE(s.cleanArrivals);
    EXPECT_TRUE(s.cleanBreaks);
    EXPECT_FALSE(s.decisive);
}

TEST(MorretPlugin, LatencyFollowsQualityTrackAndInputType)
{
    // Columns are sample rate, quality, input type, Track and the latency in samples. The delay is
    // a fixed time, so the samples scale with the rate: 480 at 48000, 441 at 44100 and 960 at
    // 96000 are all 10 ms. Input type 2 halves that to 240. Studio quality takes 1408 at 48000 and
    // 2816 at 96000, about 29.3 ms, but with Track on it falls back to the figures of quality 0.
    const nuvel::test::LatencyCase cases[] = {
        {48000, 0, 1, false, 480}, {48000, 0, 2, false, 240},  {48000, 1, 1, false, 1408},
        {48000, 1, 1, true, 480},  {48000, 1, 2, true, 240},   {96000, 1, 1, false, 2816},
        {96000, 0, 1, false, 960}, {44100, 0, 1, false, 441},
    };
    nuvel::test::ExpectLatencies([] { return MakeMorret(); }, {kQuality, "quality"}, {kInputType, "input"}, kTrack,
                                 cases);
    // A change reaches the host at the next idle tick.
    auto plugin = MakeMorret();
    EXPECT_EQ(plugin->GetLatency(), 480);
    plugin->OnIdleTick();
    EXPECT_EQ(plugin->GetLatency(), 480) << "before the host names a rate, the 48 kHz figure";
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 256));
    // The two steps depend on their order: quality goes to 1 from the 480 of a fresh plug-in, then
    // back to 0 from the 1408 just reached.
    for (const auto& [quality, latency] : {std::pair{1, 1408}, std::pair{0, 480}}) {
        SetParam(*plugin, kQuality, quality);
        // Expects the figure left by the previous step: still 480 after switching to quality 1,
        // still 1408 after switching back.
        EXPECT_EQ(plugin->GetLatency(), quality ? 480 : 1408) << "not before the idle tick";
        plugin->OnIdleTick();
        EXPECT_EQ(plugin->GetLatency(), latency);
    }
}

TEST(MorretPlugin, MonoInputGivesTheSameCorrectedSignalOnBothOutputs)
{
    auto plugin = MakeMorret();
    SetParam(*plugin, kMorret, 100);
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
    // Half a second at 48 kHz. 285 Hz lies about 48 cents above C# (277.18 Hz at A4 = 440), nearly
    // midway to D, so the correction has real work to do.
    std::vector<double> in = nuvel::test::vowel(48000, 24000, 285.0);
    std::vector<double> left, right;
    // A fatal assertion inside the helper returns from the helper alone. This wrapper ends the
    // test as well, before the loop indexes outputs that may not have been filled.
    ASSERT_NO_FATAL_FAILURE(nuvel::test::ProcessMonoToStereo(*plugin, in, left, right, 512));
    double energy = 0.0;
    for (size_t i = 0; i < in.size(); ++i) {
        // Both channels must be identical, not merely close. The assertion stops at the first
        // differing frame instead of reporting thousands.
        ASSERT_EQ(left[i], right[i]) << "frame " << i;
        energy += left[i] * left[i];
    }
    // Two silent outputs would pass the comparison above. Over 24000 frames a sum of 100 means an
    // RMS level of about 0.065, which silence or a faint residue does not reach.
    EXPECT_GT(energy, 100.0);
}

TEST(MorretPlugin, PitchTraceMessage)
{
    RecordedPage<NuvelMorret> page(MakeMorret());
    page.plugin->PrepareProcessing(48000, 512);
    page.Open();
    // Lets whatever opening the page sets off go out first, so that the next tick shows an idle
    // plug-in without audio.
    page.Tick();
    EXPECT_TRUE(WithTag(page.Tick(), NuvelMorret::kPitchCtrlTag).empty()) << "no record waiting";

    page.Play(nuvel::test::vowel(48000, 24000, 196.0));
    const auto messages = WithTag(page.Tick(), NuvelMorret::kPitchCtrlTag);
    // However many records have gathered, one tick packs them into a single message.
    ASSERT_EQ(messages.size(), 1u);
    const auto& m = messages[0];
    EXPECT_EQ(m.msgTag, NuvelMorret::kPitchMsgTag);
    // The first float is the number of records, and five floats per record follow: two records
    // make 1 + 5 * 2 = 11 floats. The count is checked for range and against the size before it is
    // used to index.
    const int count = int(m.floats[0]);
    ASSERT_GT(count, 0);
    ASSERT_LE(count, NuvelMorret::kMaxTraceRecords);
    ASSERT_EQ(m.floats.size(), size_t(1 + 5 * count));
    // Time grows record to record; the held vowel is traced at its pitch, voiced.
    std::vector<double> voiced;
    for (int i = 0; i < count; ++i) {
        // Skips the leading count, so record 2 starts at float 11. Its first float is the time,
        // its second the pitch in hertz.
        const float* r = m.floats.data() + 1 + 5 * i;
        if (i > 0) {
            EXPECT_GT(r[0], m.floats[1 + 5 * (i - 1)]);
        }
        // Records without a pitch, or whose fourth float is 0.3 or less, are left out, so they
        // cannot pull the median away from the held note.
        if (r[1] > 0.0f && r[3] > 0.3f)
            voiced.push_back(r[1]);
    }
    // Requires more than half of the records to qualify. Otherwise a handful of good ones could
    // pass the pitch check by themselves, and an empty list would have no median.
    ASSERT_GT(voiced.size(), size_t(count / 2));
    // The median tolerates a few stray readings, such as at the onset. Ten cents at 196 Hz is a
    // little over 1 Hz.
    EXPECT_NEAR(nuvel::test::centsBetween(nuvel::test::median(voiced), 196.0), 0.0, 10.0);
    EXPECT_TRUE(WithTag(page.Tick(), NuvelMorret::kPitchCtrlTag).empty()) << "drained";

    // A second of audio holds more records than one message carries: the newest go.
    page.Play(nuvel::test::vowel(48000, 48000, 196.0));
    const auto full = WithTag(page.Tick(), NuvelMorret::kPitchCtrlTag);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(int(full[0].floats[0]), NuvelMorret::kMaxTraceRecords);
}

// The key file as the page sees it, with NUVEL_KEY_FILE naming a file of the test's own.
struct KeyPage {
    // Member order matters: the folder gives the path, the path goes into the environment
    // variable, and the plug-in is built last, with the variable already set. Destruction runs the
    // other way, so the plug-in is gone before the variable and the folder are.
    TempFolder folder{"nuvel-morret-plugin"};
    std::filesystem::path file = folder / "key.json";
    ScopedEnv env{"NUVEL_KEY_FILE", platform::PathToUtf8(file).c_str()};
    RecordedPage<NuvelMorret> page{MakeMorret()};

    // Runs one idle tick and returns the "keyfile" messages it produced. An empty result means
    // that the plug-in had nothing new to say about the key.
    std::vector<std::string> Tick()
    {
        page.Tick();
        return KeyFileMessages(*page.view);
    }
    bool Send(int tag, const std::string& bytes)
    {
        // Goes in through the plug-in's own OnMessage, so the routing to the key link is tested as
        // well as the link. An empty string still passes a valid pointer, with size 0.
        return page.plugin->OnMessage(tag, 0, int(bytes.size()), bytes.data());
    }
};

TEST(MorretPlugin, KeyFileMessage)
{
    KeyPage k;
    // No file has been written yet, and the first tick reports that without being asked.
    EXPECT_EQ(k.Tick(), std::vector<std::string>{kNoFileMessage});
    EXPECT_TRUE(k.Tick().empty()) << "until something changes";
    k.page.Open();
    EXPECT_EQ(k.Tick(), std::vector<std::string>{kNoFileMessage}) << "the editor opened";
    EXPECT_TRUE(k.Send(MorretKeyLink::kRequestMsgTag, ""));
    EXPECT_EQ(k.Tick(), std::vector<std::string>{kNoFileMessage}) << "the page asked";

    TempFolder::Write(k.file, R"({"source":"YORVEL","root":"A","mode":"minor","a4_hz":480.0,"updated":5})");
    // The request is needed to see any answer: a refused record gives the same text as the absent
    // file before it, and an unchanged message is not repeated unprompted. It also spares the test
    // the wait for the file's next regular look.
    ASSERT_TRUE(k.Send(MorretKeyLink::kRequestMsgTag, ""));
    EXPECT_EQ(k.Tick(), std::vector<std::string>{kNoFileMessage}) << "a4_hz 480 is refused";

    TempFolder::Write(k.file, R"({"source":"YORVEL","root":"A","mode":"minor","a4_hz":438.9,"updated":5})");
    ASSERT_TRUE(k.Send(MorretKeyLink::kRequestMsgTag, ""));
    // The file leaves out most fields, and the message fills them in: measured_hz takes the value
    // of a4_hz, cents is 0.0, found is empty and the switches are false. "source" is not passed
    // on.
    EXPECT_EQ(k.Tick(), std::vector<std::string>{
                            R"({"ack":0,"closed":"","id":"keyfile","key":{"a4_hz":438.9,"cents":0.0,"found":"",)"
                            R"("held":false,"measured_hz":438.9,"mode":"minor","root":"A","suggested":false,)"
                            R"("sure":false,"updated":5},"ok":true})"});
}

TEST(MorretPlugin, ClosedOfferMessagesAndTheSavedState)
{
    KeyPage k;
    // Uses up the message of the first tick, so that a later empty tick shows that closing an
    // offer sends nothing.
    k.Tick();
    EXPECT_FALSE(k.Send(MorretKeyLink::kClosedMsgTag, std::string(65, 'x'))) << "65 bytes";
    // 0xC3 opens a two-byte character whose second byte is absent. The whole text is refused, not
    // trimmed.
    EXPECT_FALSE(k.Send(MorretKeyLink::kClosedMsgTag, "A minor \xC3")) << "not UTF-8";
    EXPECT_FALSE(k.Send(MorretKeyLink::kAckMsgTag, "1234567")) << "an ack is 8 bytes";
    // 64 bytes is the longest text taken; the 65 above are refused outright, not shortened.
    EXPECT_TRUE(k.Send(MorretKeyLink::kClosedMsgTag, std::string(64, 'x')));
    EXPECT_EQ(k.page.plugin->KeyLink().Closed(), std::string(64, 'x'));
    EXPECT_TRUE(k.Send(MorretKeyLink::kClosedMsgTag, "A minor 438.9"));
    EXPECT_TRUE(k.Tick().empty()) << "the page knows what it closed";
    EXPECT_FALSE(k.Send(9, "x")) << "not a message of MORRET's";

    // The closed offer travels with the project and reaches the page of a restored instance.
    IByteChunk chunk;
    ASSERT_TRUE(k.page.plugin->SerializeState(chunk));
    // The first page is still alive, so the variable still names its absent file. The restored
    // instance therefore reports "ok": false, along with the closed text from the state.
    RecordedPage<NuvelMorret> restored(MakeMorret());
    // Reading starts at offset 0; a negative result would mean that the state was not accepted.
    ASSERT_GE(restored.plugin->UnserializeState(chunk, 0), 0);
    EXPECT_EQ(restored.plugin->KeyLink().Closed(), "A minor 438.9");
    restored.Tick();
    EXPECT_EQ(KeyFileMessages(*restored.view),
              std::vector<std::string>{R"({"ack":0,"closed":"A minor 438.9","id":"keyfile","ok":false})"});
    IByteChunk again;
    ASSERT_TRUE(restored.plugin->SerializeState(again));
    // Saving right after a restore has to give the same bytes. The strings are built with explicit
    // sizes because a chunk is binary and may hold zero bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.GetData()), size_t(again.Size())),
              std::string(reinterpret_cast<const char*>(chunk.GetData()), size_t(chunk.Size())));

    // A project saved with no closed offer, restored over one: the offer goes, and the state saves as it was.
    IByteChunk plain;
    // The temporary page lasts until the end of this statement, long enough to fill the chunk,
    // which is then used on its own.
    ASSERT_TRUE(RecordedPage<NuvelMorret>(MakeMorret()).plugin->SerializeState(plain));
    ASSERT_GE(restored.plugin->UnserializeState(plain, 0), 0);
    // A state that mentions no closed offer must clear the one held, or the previous project's
    // offer would stay behind in this one.
    EXPECT_EQ(restored.plugin->KeyLink().Closed(), "");
    IByteChunk plainAgain;
    ASSERT_TRUE(restored.plugin->SerializeState(plainAgain));
    // Shows that clearing leaves no trace: the state matches that of an instance that has not had
    // an offer closed.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plainAgain.GetData()), size_t(plainAgain.Size())),
              std::string(reinterpret_cast<const char*>(plain.GetData()), size_t(plain.Size())));
}

} // namespace
} // namespace nuvel::morret::test
