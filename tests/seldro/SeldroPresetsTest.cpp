// SELDRO's factory presets as an instance holds them: the 12 names in order, each preset's values with every
// other parameter at its default, a fresh instance on "Default", Track kept across loads, and the macro columns on
// the macro curves.
#include <map>

#include "frame/NuvelMacros.h"
#include "tests/seldro/SeldroTestKit.h"

namespace nuvel::seldro::test {
namespace {

struct Expected {
    const char* name;
    double seldro, fade, thresholdDb, hysteresisDb, releaseMs, holdMs, rangeDb;
    int mode;
    double attackMs, focusLowHz, focusHighHz;
};

const Expected kPresets[] = {
    {"Default", 65, 50, -42.6, 4.05, 150, 85, -40, kModeGate, 1, 80, 16000},
    {"Room Between Phrases", 65, 60, -42.6, 4.05, 240, 98, -24, kModeGate, 1, 80, 16000},
    {"Gentle Fade", 65, 85, -42.6, 4.05, 465, 130.5, -20, kModeGate, 1, 80, 16000},
    {"Breath Softener", 80, 60, -37.2, 3.6, 240, 98, -12, kModeExpand2, 1, 80, 16000},
    {"Keep Breaths Quiet", 75, 50, -39, 3.75, 150, 85, -10, kModeGate, 1, 80, 16000},
    {"Tight Rap Gate", 70, 15, -40.8, 3.9, 66, 39.5, -50, kModeGate, 1, 80, 16000},
    {"Ad-lib Tight", 75, 25, -39, 3.75, 90, 52.5, -60, kModeGate, 1, 80, 16000},
    {"Backing Vocal Tidy", 70, 45, -40.8, 3.9, 138, 78.5, -35, kModeGate, 1, 120, 16000},
    {"Headphone Bleed Cut", 70, 40, -40.8, 3.9, 126, 72, -50, kModeGate, 1, 150, 6000},
    {"Noisy Mic Clean", 90, 50, -33.6, 3.3, 150, 85, -30, kModeExpand4, 1, 80, 16000},
    {"Hard Cut", 65, 0, -42.6, 4.05, 30, 20, -81, kModeGate, 1, 80, 16000},
    {"Slow And Click-Free", 60, 100, -44.4, 4.2, 600, 150, -20, kModeExpand4, 10, 80, 16000},
};

// What the preset sets, the common settings included; every other parameter takes its default.
std::map<int, double> ValuesOf(const Expected& e)
{
    return {
        {kSeldro, e.seldro},         {kFade, e.fade},           {kThreshold, e.thresholdDb},
        {kHysteresis, e.hysteresisDb}, {kRelease, e.releaseMs}, {kHold, e.holdMs},
        {kRange, e.rangeDb},         {kMode, double(e.mode)},   {kAttack, e.attackMs},
        {kFocusLow, e.focusLowHz},   {kFocusHigh, e.focusHighHz}, {kListen, 0},
        {kSeldroListen, 0},          {kPower, 1},               {kMix, 100},
        {kAutoLevel, 1},
    };
}

TEST(SeldroPresets, EveryPresetHoldsItsValues)
{
    auto plugin = MakeSeldro();
    // Each loaded over every other parameter moved off its default, so that a value the preset leaves out shows.
    ::nuvel::test::ExpectPresetRows(*plugin, kTrack, kPresets, ValuesOf);
}

TEST(SeldroPresets, AFreshInstanceHoldsDefault)
{
    auto plugin = MakeSeldro();
    EXPECT_EQ(plugin->CurrentPresetName(), "Default");
    ::nuvel::test::ExpectHoldsValues(*plugin, kPresets[0].name, ValuesOf(kPresets[0]));
}

// "Hard Cut": Range at its Mute end, shown as such; Track stays as the user set it; Long Release returns to off.
TEST(SeldroPresets, HardCutMutesAndKeepsTrack)
{
    for (const bool isTrack : {false, true}) {
        SCOPED_TRACE(isTrack ? "Track on" : "Track off");
        auto plugin = MakeSeldro();
        SetParam(*plugin, kTrack, isTrack ? 1 : 0);
        SetParam(*plugin, kLongRelease, 1);
        ASSERT_TRUE(plugin->RestorePreset(10));
        EXPECT_EQ(plugin->GetParam(kRange)->GetDisplay(), "Mute");
        EXPECT_EQ(plugin->GetParam(kTrack)->Bool(), isTrack);
        EXPECT_FALSE(plugin->GetParam(kLongRelease)->Bool());
        EXPECT_EQ(plugin->GetParam(kAutoLevel)->Bool(), true);
    }
}

// The Threshold, Hysteresis, Release and Hold columns are what the macro curves give at the columns Seldro and
// Fade, so a preset leaves the macro anchor on the curves.
TEST(SeldroPresets, MacroColumnsLieOnTheCurves)
{
    const MacroDef& seldro = kMacroTable[0];
    const MacroDef& fade = kMacroTable[1];
    ASSERT_EQ(seldro.paramIdx, kSeldro);
    ASSERT_EQ(fade.paramIdx, kFade);
    for (const Expected& e : kPresets) {
        SCOPED_TRACE(e.name);
        EXPECT_NEAR(MacroCurveValue(seldro.targets[0], e.seldro / 100.0), e.thresholdDb, 1e-9);
        EXPECT_NEAR(MacroCurveValue(seldro.targets[1], e.seldro / 100.0), e.hysteresisDb, 1e-9);
        EXPECT_NEAR(MacroCurveValue(fade.targets[0], e.fade / 100.0), e.releaseMs, 1e-9);
        EXPECT_NEAR(MacroCurveValue(fade.targets[1], e.fade / 100.0), e.holdMs, 1e-9);
    }
}

} // namespace
} // namespace nuvel::seldro::test
