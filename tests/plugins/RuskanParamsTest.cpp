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
    NuvelRuskan plugin;
    ASSERT_EQ(plugin.NParams(), kNumParams);
    ExpectRealParams(plugin, {
        {kRate, "Rate", 0.05, 10, 0.8, "Hz", true},       {kDepth, "Depth", 0, 100, 35, "%", false},
        {kSpread, "Spread", 0, 100, 70, "%", false},      {kTone, "Tone", 0, 100, 40, "", false},
        {kMix, "Mix", 0, 100, 35, "%", false},            {kRuskan, "Ruskan", 0, 100, 60, "%", false},
        {kMotion, "Motion", 0, 100, 30, "%", false},
    });
    EXPECT_EQ(plugin.GetParam(kRate)->GetStep(), 0.001);
    EXPECT_EQ(plugin.GetParam(kTone)->GetStep(), 0.1);
    ExpectListParams(plugin, {
        {kMode, "Mode", 0, {"Chorus", "Ensemble", "Vibrato"}},
        {kVoices, "Voices", 1, {"1", "2", "3"}},
        {kIn, "In", 1, {"off", "on"}},
        {kTrack, "Track", 0, {"off", "on"}},
    });
    EXPECT_EQ(plugin.GetLatency(), 144) << "the look-ahead at 48 kHz before the first reset";
}

// "Off" at 0; else the value and the tone filter's cutoff, 16 kHz x 0.15625^tone: 2.5 kHz at 100.
TEST(RuskanParams, ToneShowsItsCutoff)
{
    const std::pair<double, const char*> rows[] = {
        {0.0, "Off"}, {100.0, "100 % (2.5 kHz)"}, {40.0, "40 % (7.6 kHz)"}, {0.1, "0 % (16.0 kHz)"}};
    NuvelRuskan plugin;
    for (const auto& [value, text] : rows)
        EXPECT_EQ(plugin.GetParam(kTone)->GetDisplay(value), text) << value;
    double value = 1.0;
    ASSERT_TRUE(plugin.GetParam(kTone)->StringToValue("Off", value));
    EXPECT_EQ(value, 0.0);
}

// The settings the engine gets from values that are not the defaults. MOTION adds up to 15 points of depth on top
// of Depth, never past 100 %. A macro engine of its own anchors on these values, so the targets read as they are.
TEST(RuskanParams, SettingsFromTheParameters)
{
    struct Row {
        double depth, motion, wantDepth;
    };
    const Row depths[] = {{40, 0, 0.40}, {40, 100, 0.55}, {40, 30, 0.445}, {90, 100, 1.0}, {100, 50, 1.0}};
    for (const Row& r : depths) {
        NuvelRuskan plugin;
        const std::pair<int, double> values[] = {
            {kMode, 1},   {kRate, 2.5}, {kDepth, r.depth}, {kVoices, 2}, {kSpread, 45}, {kTone, 62.5},
            {kMix, 48},   {kIn, 0},     {kTrack, 1},       {kMotion, r.motion}};
        for (const auto& [index, value] : values)
            SetParam(plugin, index, value);
        MacroEngine macros(kMacroTable, kNumMacros);
        const ChorusSettings s = readRuskanSettings(plugin.MacroAccess(), macros);
        SCOPED_TRACE(testing::Message() << "Depth " << r.depth << ", Motion " << r.motion);
        EXPECT_NEAR(s.depthNorm, r.wantDepth, 1e-12);
        EXPECT_EQ(s.mode, 1);
        EXPECT_EQ(s.numVoices, 3) << "the third choice is three voices";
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
    ExpectMacroMoves(plugin, {
        {kRuskan, 0, {{kDepth, 10}, {kSpread, 20}}},
        {kRuskan, 100, {{kDepth, 70}, {kSpread, 100}}},
        {kRuskan, 35, {{kDepth, 24.58}, {kSpread, 49.17}}},
        {kMotion, 0, {{kRate, 0.12}}},
        {kMotion, 100, {{kRate, 3}}},
        {kMotion, 75, {{kRate, 2.21}}},
    });
}

} // namespace
} // namespace nuvel::ruskan::test
