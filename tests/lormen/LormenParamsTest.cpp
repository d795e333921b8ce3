// LORMEN's parameters as a host sees them (names, ranges, defaults, units, automation, display texts) and the two
// macros moving their targets at the idle tick.
#include <string>

#include "tests/lormen/LormenTestKit.h"

namespace nuvel::lormen::test {
namespace {

TEST(LormenParams, EveryParameterAsTheHostSeesIt)
{
    nuvel::test::ExpectParamFacts(*MakeLormen(), {
        {kPeakReduction, "Peak Reduction", 0, 100, 40, "", true, 44.5, "44.5"},
        {kGain, "Gain", -20, 30, 0, "dB", true, -12.3, "-12.3"},
        {kMode, "Mode", 0, 1, 0, "", true, 1, "Limit"},
        {kEmphasis, "Emphasis", -6, 6, -3, "dB", true, 1.2, "1.2"},
        {kScHpf, "SC HPF", 0, 2, 0, "", true, 2, "120 Hz"},
        {kMeterMode, "Meter", 0, 2, 0, "", false, 1, "+4"},
        {kMix, "Mix", 0, 100, 100, "%", true, 50, "50"},
        {kTrack, "Track", 0, 1, 0, "", true, 1, "on"},
        {kLormen, "Lormen", 0, 100, 35, "%", true, 35, "35"},
        {kLormenColor, "Color", 0, 100, 25, "%", true, 25, "25"},
        {kPower, "On", 0, 1, 1, "", true, 0, "off"},
        {kVoicing, "Voicing", 0, 1, 0, "", true, 1, "Open"},
        {kCatch, "Fast Catch", 0, 1, 0, "", true, 0, "off"},
        {kAutoLevel, "Auto Level", 0, 1, 0, "", true, 1, "on"},
    });
}

// The lists show the text of every item; a value between items shows the nearer one.
TEST(LormenParams, ListTextsOfEveryItem)
{
    nuvel::test::ExpectListTexts(*MakeLormen(), {
        {kMode, {"Compress", "Limit"}},       {kScHpf, {"Off", "60 Hz", "120 Hz"}}, {kMeterMode, {"GR", "+4", "+10"}},
        {kTrack, {"off", "on"}},              {kPower, {"off", "on"}},              {kVoicing, {"Warm", "Open"}},
        {kCatch, {"off", "on"}},              {kAutoLevel, {"off", "on"}},
    });
}

// A macro moves its targets by its curves from where they stood at the last anchor: from "Default" (Lormen 30,
// Color 25) straight to the curves' values, after a host edit of Peak Reduction from that edit on.
TEST(LormenParams, MacrosMoveTheirTargetsAtTheIdleTick)
{
    struct Case {
        const char* what;
        double editedPeakReduction; // NaN: no edit before the macro moves
        double lormen, color;
        double peakReduction, gainDb, emphasisDb;
    };
    const double kNoEdit = std::nan("");
    const Case cases[] = {
        {"Lormen up", kNoEdit, 100, 25, 90, 17.56, -3},
        {"Lormen down", kNoEdit, 0, 25, 25, 0.08, -3},
        {"Lormen between breakpoints", kNoEdit, 64, 25, 66.6, 8.88, -3},
        {"Lormen in the first segment", kNoEdit, 5, 25, 28.25, 0.21, -3},
        {"Color up", kNoEdit, 30, 50, 44.5, 2.37, 0},
        {"Color down", kNoEdit, 30, 0, 44.5, 2.37, -6},
        // 60 + (curve at 0.4 - curve at 0.3) = 60 + 6.5.
        {"Lormen after a Peak Reduction edit", 60, 40, 25, 66.5, 3.98, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugin = MakeLormen();
        plugin->OnIdleTick();
        if (!std::isnan(c.editedPeakReduction)) {
            SetParam(*plugin, kPeakReduction, c.editedPeakReduction);
            plugin->OnIdleTick();
        }
        SetParam(*plugin, kLormen, c.lormen);
        SetParam(*plugin, kLormenColor, c.color);
        plugin->OnIdleTick();
        EXPECT_NEAR(plugin->GetParam(kPeakReduction)->Value(), c.peakReduction, 1e-9);
        EXPECT_NEAR(plugin->GetParam(kGain)->Value(), c.gainDb, 1e-9);
        EXPECT_NEAR(plugin->GetParam(kEmphasis)->Value(), c.emphasisDb, 1e-9);
    }
}

// The engine's settings in its own units: Mix as a share (none while the power is off) and the Voicing list's
// "Open" as the Open voicing.
TEST(LormenParams, SettingsTakeTheEnginesUnits)
{
    struct Case {
        const char* what;
        double voicing, mixPercent, power;
        bool isOpen;
        double mix;
    };
    const Case cases[] = {
        {"Warm", 0, 40, 1, false, 0.4},
        {"Open", 1, 75, 1, true, 0.75},
        {"power off", 1, 75, 0, true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugin = MakeLormen();
        SetParam(*plugin, kVoicing, c.voicing);
        SetParam(*plugin, kMix, c.mixPercent);
        SetParam(*plugin, kPower, c.power);
        MacroEngine macros(kMacroTable, kNumMacros);
        const LormenSettings s = readLormenSettings(plugin->MacroAccess(), macros);
        EXPECT_EQ(s.openVoicing, c.isOpen);
        EXPECT_DOUBLE_EQ(s.mix, c.mix);
    }
}

} // namespace
} // namespace nuvel::lormen::test
