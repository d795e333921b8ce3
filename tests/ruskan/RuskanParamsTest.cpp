// RUSKAN's parameter table as the host sees it, the Tone text, the settings the engine is given (MOTION's own
// share of the depth among them) and the two macros as they move their targets.
#include <string>
#include <vector>

#include "plugins/ruskan/NuvelRuskan.h"
#include "tests/support/PluginTableKit.h"

namespace nuvel::ruskan::test {
namespace {

using namespace nuvel::test;

TEST(RuskanParams, TableAsDeclared)
{
    using T = IParam;
    constexpr auto D = T::kTypeDouble, B = T::kTypeBool, E = T::kTypeEnum;
    NuvelRuskan plugin;
    const ParamRowExpected rows[] = {
        {"Mode", E, 0, 2, 0, 1, false, ""},               {"Rate", D, 0.05, 10, 0.8, 0.001, true, "Hz"},
        {"Depth", D, 0, 100, 35, 1, false, "%"},          {"Voices", E, 0, 2, 1, 1, false, ""},
        {"Spread", D, 0, 100, 70, 1, false, "%"},         {"Tone", D, 0, 100, 40, 0.1, false, ""},
        {"Mix", D, 0, 100, 35, 1, false, "%"},            {"In", B, 0, 1, 1, 1, false, ""},
        {"Track", B, 0, 1, 0, 1, false, ""},              {"Ruskan", D, 0, 100, 60, 1, false, "%"},
        {"Motion", D, 0, 100, 30, 1, false, "%"},
    };
    ExpectParamRows(plugin, rows);
    ExpectListTexts(plugin, {
        {kMode, {"Chorus", "Ensemble", "Vibrato"}},
        {kVoices, {"1", "2", "3"}},
        {kIn, {"off", "on"}},
        {kTrack, {"off", "on"}},
    });
    EXPECT_EQ(plugin.GetLatency(), 144) << "the look-ahead at 48 kHz before the first reset";
}

// "Off" at 0; else the value and the tone filter's cutoff, 16 kHz x 0.15625^tone: 2.5 kHz at 100.
TEST(RuskanParams, ToneShowsItsCutoff)
{
    const std::pair<double, const char*> rows[] = {
        {0.0, "Off"}, {100.0, "100 % (2.5 kHz)"}, {40.0, "40 % (7.6 kHz)"}, {0.6, "1 % (15.7 kHz)"},
        // What would show as 0 %, which typed in is Off; the cutoff is the shown percentage's.
        {0.1, "Off"}, {40.4, "40 % (7.6 kHz)"}};
    NuvelRuskan plugin;
    for (const auto& [value, text] : rows)
        EXPECT_EQ(plugin.GetParam(kTone)->GetDisplay(value), text) << value;
    double value = 1.0;
    ASSERT_TRUE(plugin.GetParam(kTone)->StringToValue("Off", value));
    EXPECT_EQ(value, 0.0);
}

// The settings the engine gets from values that are not the defaults. MOTION adds up to 15 points of depth on top
// of Depth, never past 100 %. Every Mode and Voices choice reaches the engine as itself, the first ones too. A
// macro engine of its own anchors on these values, so the targets read as they are.
TEST(RuskanParams, SettingsFromTheParameters)
{
    struct Row {
        double depth, motion, wantDepth;
        int mode, voices; // list choices
        int wantVoices;
    };
    const Row rows[] = {{40, 0, 0.40, 0, 0, 1}, {40, 100, 0.55, 1, 2, 3}, {40, 30, 0.445, 2, 1, 2}, {90, 100, 1.0, 1, 2, 3},
                        {100, 50, 1.0, 0, 2, 3}};
    for (const Row& r : rows) {
        NuvelRuskan plugin;
        const std::pair<int, double> values[] = {
            {kMode, r.mode}, {kRate, 2.5}, {kDepth, r.depth}, {kVoices, r.voices}, {kSpread, 45}, {kTone, 62.5},
            {kMix, 48},   {kIn, 0},     {kTrack, 1},       {kMotion, r.motion}};
        nuvel::test::SetParams(plugin, values);
        MacroEngine macros(kMacroTable, kNumMacros);
        const ChorusSettings s = readRuskanSettings(plugin.MacroAccess(), macros);
        SCOPED_TRACE(testing::Message() << "Depth " << r.depth << ", Motion " << r.motion << ", Mode " << r.mode
                                        << ", Voices " << r.voices);
        EXPECT_NEAR(s.depthNorm, r.wantDepth, 1e-12);
        EXPECT_EQ(s.mode, r.mode);
        EXPECT_EQ(s.numVoices, r.wantVoices);
        EXPECT_NEAR(s.rateHz, 2.5, 1e-9);
        EXPECT_NEAR(s.spreadNorm, 0.45, 1e-12);
        EXPECT_NEAR(s.toneNorm, 0.625, 1e-12);
        EXPECT_NEAR(s.mixNorm, 0.48, 1e-12);
        EXPECT_FALSE(s.isOn);
        EXPECT_TRUE(s.track);
    }
}

TEST(RuskanParams, MacrosMoveTheirTargets)
{
    NuvelRuskan plugin;
    // The first tick anchors the macros on the preset; then each dial move and the next tick.
    plugin.OnIdleTick();
    const MacroStep steps[] = {
        {kRuskan, 0, kDepth, 10},
        {kRuskan, 0, kSpread, 20},
        {kRuskan, 100, kDepth, 70},
        {kRuskan, 100, kSpread, 100},
        {kRuskan, 35, kDepth, 24.58},
        {kRuskan, 35, kSpread, 49.17},
        {kMotion, 0, kRate, 0.12},
        {kMotion, 100, kRate, 3},
        {kMotion, 75, kRate, 2.21},
    };
    ExpectMacroSteps(plugin, steps);
}

} // namespace
} // namespace nuvel::ruskan::test
