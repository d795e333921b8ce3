// TIVARN's parameter table as the host sees it, the value texts, the settings the engine is given and the two
// macros as they move their targets.
#include <string>
#include <vector>

#include "plugins/tivarn/NuvelTivarn.h"
#include "tests/support/PluginTableKit.h"

namespace nuvel::tivarn::test {
namespace {

using namespace nuvel::test;

TEST(TivarnParams, TableAsDeclared)
{
    using T = IParam;
    constexpr auto D = T::kTypeDouble, B = T::kTypeBool, E = T::kTypeEnum;
    NuvelTivarn plugin;
    const ParamRowExpected rows[] = {
        {"Mode", E, 0, 1, 0, 1, false, ""},               {"Voices", E, 0, 1, 0, 1, false, ""},
        {"Detune", D, 0, 30, 10, 0.1, false, "cents"},    {"Time", D, 5, 40, 18, 0.1, false, "ms"},
        {"Humanize", D, 0, 100, 30, 1, false, "%"},       {"Width", D, 0, 100, 80, 1, false, "%"},
        {"Tone", D, -6, 0, -2, 0.1, false, "dB"},         {"Doubles", D, -36, 6, -6, 0.1, false, ""},
        {"Mix", D, 0, 100, 100, 1, false, "%"},           {"Tivarn In", B, 0, 1, 1, 1, false, ""},
        {"Track", B, 0, 1, 0, 1, false, ""},              {"Tivarn", D, 0, 100, 60, 1, false, "%"},
        {"Apart", D, 0, 100, 35, 1, false, "%"},
    };
    ExpectParamRows(plugin, rows);
    ExpectListTexts(plugin, {
        {kMode, {"Insert", "Send"}},
        {kVoices, {"2", "4"}},
        {kTivarnIn, {"Out", "In"}},
        {kTrack, {"off", "on"}},
    });
    EXPECT_EQ(plugin.GetLatency(), 144) << "the look-ahead at 48 kHz before the first reset";
}

TEST(TivarnParams, DoublesShowsOffAtTheBottom)
{
    const std::pair<double, const char*> rows[] = {
        {-36.0, "Off"},   {-35.95, "Off"},   {-35.949, "-35.9 dB"}, // just above the bottom the doubles still play
        {-35.9, "-35.9 dB"}, {-6.0, "-6.0 dB"}, {0.0, "0.0 dB"},        {6.0, "6.0 dB"}};
    NuvelTivarn plugin;
    for (const auto& [value, text] : rows)
        EXPECT_EQ(plugin.GetParam(kDoubles)->GetDisplay(value), text) << value;
    double value = 0.0;
    ASSERT_TRUE(plugin.GetParam(kDoubles)->StringToValue("Off", value));
    EXPECT_EQ(value, -36.0);
}

// The settings the engine gets, field by field, from values that are not the defaults. A macro engine of its
// own anchors on these values, so the macro targets read as they are.
TEST(TivarnParams, SettingsFromTheParameters)
{
    NuvelTivarn plugin;
    const std::pair<int, double> values[] = {
        {kMode, 1},  {kVoices, 1}, {kDetune, 17.5}, {kTime, 27.5}, {kHumanize, 45}, {kWidth, 35},
        {kTone, -4.5}, {kDoubles, -12.5}, {kMix, 62}, {kTivarnIn, 0}, {kTrack, 1},
    };
    nuvel::test::SetParams(plugin, values);
    MacroEngine macros(kMacroTable, kNumMacros);
    const DoublerSettings s = readTivarnSettings(plugin.MacroAccess(), macros);
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.numVoices, 4) << "the second choice is four voices";
    const std::pair<double DoublerSettings::*, double> fields[] = {
        {&DoublerSettings::detuneCents, 17.5}, {&DoublerSettings::timeMs, 27.5},
        {&DoublerSettings::humanizeNorm, 0.45}, {&DoublerSettings::widthNorm, 0.35},
        {&DoublerSettings::toneDb, -4.5},       {&DoublerSettings::doublesDb, -12.5},
        {&DoublerSettings::mixNorm, 0.62},
    };
    for (const auto& [field, want] : fields)
        EXPECT_NEAR(s.*field, want, 1e-9) << want;
    EXPECT_FALSE(s.isOn);
    EXPECT_TRUE(s.track);

    SetParam(plugin, kVoices, 0);
    SetParam(plugin, kMode, 0);
    // Doubles a hair above the bottom still counts as off.
    for (const double doubles : {-36.0, -35.95}) {
        SetParam(plugin, kDoubles, doubles);
        MacroEngine anchored(kMacroTable, kNumMacros);
        const DoublerSettings t = readTivarnSettings(plugin.MacroAccess(), anchored);
        EXPECT_EQ(t.doublesDb, -36.0) << doubles;
        EXPECT_EQ(t.numVoices, 2);
        EXPECT_EQ(t.mode, 0);
    }
}

// The dials drive their targets on the idle tick: the TIVARN dial at 0 gives Doubles -30 dB, at 100 +2 dB.
TEST(TivarnParams, MacrosMoveTheirTargets)
{
    NuvelTivarn plugin;
    // The first tick anchors the macros on the preset; then each dial move and the next tick.
    plugin.OnIdleTick();
    const MacroStep steps[] = {
        {kTivarn, 0, kDoubles, -30},
        {kTivarn, 100, kDoubles, 2},
        {kTivarn, 30, kDoubles, -18},
        {kApart, 0, kDetune, 3},
        {kApart, 0, kTime, 8},
        {kApart, 0, kHumanize, 10},
        {kApart, 100, kDetune, 25},
        {kApart, 100, kTime, 32},
        {kApart, 100, kHumanize, 70},
        {kApart, 85, kDetune, 21.54},
        {kApart, 85, kTime, 28.77},
        {kApart, 85, kHumanize, 60.77},
    };
    ExpectMacroSteps(plugin, steps);
}

} // namespace
} // namespace nuvel::tivarn::test
