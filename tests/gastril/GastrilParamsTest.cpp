// GASTRIL's parameter table as the host sees it, the value texts, the editor's size limits, the settings the
// engine is given and the three macros as they move their targets.
#include <string>
#include <vector>

#include "dsp/fx/FxCommon.h"
#include "plugins/gastril/NuvelGastril.h"
#include "tests/support/PluginTableKit.h"

namespace nuvel::gastril::test {
namespace {

using namespace nuvel::test;

TEST(GastrilParams, TableAsDeclared)
{
    using T = IParam;
    constexpr auto D = T::kTypeDouble, B = T::kTypeBool, E = T::kTypeEnum;
    NuvelGastril plugin;
    const ParamRowExpected rows[] = {
        {"Time Mode", E, 0, 1, 1, 1, false, ""},          {"Time", D, 5, 5000, 375, 0.01, true, "ms"},
        {"Note", E, 0, 17, 10, 1, false, ""},             {"Feedback", D, 0, 110, 35, 0.1, false, "%"},
        {"Low Cut", D, 20, 2000, 200, 1, true, ""},       {"High Cut", D, 1000, 20000, 6000, 1, true, ""},
        {"Drive", D, 0, 100, 15, 1, false, "%"},          {"Wow", D, 0, 100, 10, 1, false, "%"},
        {"Ping-Pong", B, 0, 1, 0, 1, false, ""},          {"Width", D, 0, 100, 100, 1, false, "%"},
        {"Duck", D, 0, 100, 0, 1, false, "%"},            {"Duck Release", D, 50, 2000, 300, 1, true, "ms"},
        {"Mix", D, 0, 100, 25, 1, false, "%"},            {"Time Change", E, 0, 1, 0, 1, false, ""},
        {"In", B, 0, 1, 1, 1, false, ""},                 {"Track", B, 0, 1, 0, 1, false, ""},
        {"Repeat Every", E, 0, 4, 1, 1, false, ""},       {"Repeats", D, 0, 100, 35, 1, false, "%"},
        {"Loudness", D, 0, 100, 35, 1, false, "%"},       {"Send", B, 0, 1, 0, 1, false, ""},
        {"Half Time", B, 0, 1, 0, 1, false, ""},
    };
    ExpectParamRows(plugin, rows);

    std::vector<std::string> notes;
    for (const NoteValue& note : kDelayNotes)
        notes.push_back(note.name);
    const std::vector<std::string> offOn = {"off", "on"};
    ExpectListTexts(plugin, {
        {kTimeMode, {"ms", "Sync"}},
        {kNote, notes},
        {kPingPong, offOn},
        {kTimeChange, {"Crossfade", "Tape"}},
        {kIn, offOn},
        {kTrack, offOn},
        {kRepeat, {"1 beat", "1/2 beat", "1/4 beat", "Dotted", "Triplet"}},
        {kSend, offOn},
        {kHalfTime, offOn},
    });
}

TEST(GastrilParams, CutsShowOffAtTheirEnds)
{
    NuvelGastril plugin;
    ExpectShownValues(plugin, {
        {kLowCut, 20.0, "Off"},         {kLowCut, 20.000001, "Off"},  {kLowCut, 20.6, "21 Hz"},
        {kLowCut, 2000.0, "2000 Hz"},   {kHighCut, 20000.0, "Off"},   {kHighCut, 19999.999, "Off"},
        {kHighCut, 6000.0, "6.0 kHz"},  {kHighCut, 1000.0, "1.0 kHz"},
        // Where the number shown would be the end's, which typed in would set the end.
        {kLowCut, 20.4, "Off"},         {kHighCut, 19960.0, "Off"},   {kHighCut, 19940.0, "19.9 kHz"},
    });
    // A host that types the text back gets the end of the range.
    double value = 0.0;
    ASSERT_TRUE(plugin.GetParam(kLowCut)->StringToValue("Off", value));
    EXPECT_EQ(value, 20.0);
    ASSERT_TRUE(plugin.GetParam(kHighCut)->StringToValue("Off", value));
    EXPECT_EQ(value, 20000.0);
    // The texts shown read back in their units, the cuts' values being in Hz.
    struct Typed {
        int param;
        const char* text;
        double value;
    };
    const Typed typed[] = {{kHighCut, "6.0 kHz", 6000.0}, {kHighCut, "6000", 6000.0}, {kHighCut, "6,0 kHz", 6000.0},
                           {kLowCut, "0.25 kHz", 250.0},  {kLowCut, "250 Hz", 250.0}};
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.text);
        ASSERT_TRUE(plugin.GetParam(t.param)->StringToValue(t.text, value));
        EXPECT_EQ(value, t.value);
    }
}

// The 470 / 570 layouts: heights 329 .. 1140, above the 1040 of the 420 / 520 plug-ins.
TEST(GastrilParams, EditorLimitsFollowItsLayouts)
{
    NuvelGastril plugin;
    EXPECT_EQ(plugin.GetEditorWidth(), 720);
    EXPECT_EQ(plugin.GetEditorHeight(), 470);
    EXPECT_EQ(plugin.GetMinEditorWidth(), 504);
    EXPECT_EQ(plugin.GetMinEditorHeight(), 329);
    EXPECT_EQ(plugin.GetMaxEditorWidth(), 1440);
    EXPECT_EQ(plugin.GetMaxEditorHeight(), 1140);
    int width = 1440, height = 1140;
    plugin.ConstrainEditorResize(width, height);
    EXPECT_EQ(height, 1140) << "the tallest layout at the widest size";
}

// The settings the engine gets, field by field, from values that are not the defaults. A macro engine of its
// own anchors on these values, so the macro targets read as they are.
TEST(GastrilParams, SettingsFromTheParameters)
{
    NuvelGastril plugin;
    const std::pair<int, double> values[] = {
        {kTimeMode, 0},  {kTime, 812.5},  {kNote, 13},      {kFeedback, 72.5}, {kLowCut, 330},
        {kHighCut, 4200}, {kDrive, 40},   {kWow, 25},       {kPingPong, 1},    {kWidth, 55},
        {kDuck, 35},     {kDuckRelease, 640}, {kMix, 41},   {kTimeChange, 1},  {kIn, 0},
        {kTrack, 1},     {kSend, 1},      {kHalfTime, 1},
    };
    nuvel::test::SetParams(plugin, values);
    MacroEngine macros(kMacroTable, kNumMacros);
    const DelaySettings s = readGastrilSettings(plugin.MacroAccess(), macros, 97.0);
    EXPECT_EQ(s.timeMode, 0);
    EXPECT_EQ(s.note, 13);
    EXPECT_EQ(s.tempoBpm, 97.0);
    EXPECT_EQ(s.timeChange, 1);
    const std::pair<double DelaySettings::*, double> fields[] = {
        {&DelaySettings::timeMs, 812.5},        {&DelaySettings::feedbackNorm, 0.725},
        {&DelaySettings::lowCutHz, 330.0},      {&DelaySettings::highCutHz, 4200.0},
        {&DelaySettings::driveNorm, 0.4},       {&DelaySettings::wowNorm, 0.25},
        {&DelaySettings::widthNorm, 0.55},      {&DelaySettings::duckNorm, 0.35},
        {&DelaySettings::duckReleaseMs, 640.0}, {&DelaySettings::mixNorm, 0.41},
    };
    // Values through the exponential shapes' normalised round trip keep about 1e-12 of their size.
    for (const auto& [field, want] : fields)
        EXPECT_NEAR(s.*field, want, 1e-9 * want) << want;
    EXPECT_TRUE(s.isPingPong);
    EXPECT_FALSE(s.isOn);
    EXPECT_TRUE(s.track);
    EXPECT_TRUE(s.isSend);
    EXPECT_TRUE(s.isHalfTime);

    // The cuts' ends mean off, also a hair inside after a host's normalised round trip.
    ExpectCutEndsMeanOff(plugin, kLowCut, kHighCut,
                         [&](auto& q) { return readGastrilSettings(q.MacroAccess(), macros, 120.0); });
}

// The dials drive their targets on the idle tick. REPEAT EVERY keeps sync on wherever it goes and picks its note:
// "Dotted" is 1/8D, 375 ms at 120 BPM and 750 ms with Half Time; REPEATS 100 is Feedback 100 % (the parameter
// itself reaches 110 %); LOUDNESS 100 is Mix 50 %.
TEST(GastrilParams, MacrosMoveTheirTargets)
{
    NuvelGastril plugin;
    // The first tick anchors the macros on the preset; then each dial move and the next tick.
    plugin.OnIdleTick();
    const MacroStep steps[] = {
        {kRepeat, kRepeatBeat, kTimeMode, 1},
        {kRepeat, kRepeatBeat, kNote, 10},
        {kRepeat, kRepeatQuarterBeat, kTimeMode, 1},
        {kRepeat, kRepeatQuarterBeat, kNote, 4},
        {kRepeat, kRepeatTriplet, kTimeMode, 1},
        {kRepeat, kRepeatTriplet, kNote, 6},
        {kRepeat, kRepeatDotted, kTimeMode, 1},
        {kRepeat, kRepeatDotted, kNote, 8},
        {kRepeats, 0, kFeedback, 0},
        {kRepeats, 100, kFeedback, 100},
        {kRepeats, 90, kFeedback, 85},
        {kLoudness, 0, kMix, 5},
        {kLoudness, 100, kMix, 50},
        {kLoudness, 35, kMix, 25},
    };
    ExpectMacroSteps(plugin, steps);
    // Where "Dotted" left the note: 375 ms at 120 BPM, twice that with Half Time.
    for (const auto& [isHalfTime, ms] : {std::pair{false, 375.0}, std::pair{true, 750.0}}) {
        SetParam(plugin, kHalfTime, isHalfTime ? 1 : 0);
        MacroEngine anchored(kMacroTable, kNumMacros);
        EXPECT_DOUBLE_EQ(delayTimeMs(readGastrilSettings(plugin.MacroAccess(), anchored, 120.0)), ms);
    }
    SetParam(plugin, kFeedback, 110);
    EXPECT_EQ(plugin.GetParam(kFeedback)->Value(), 110.0);
}

} // namespace
} // namespace nuvel::gastril::test
