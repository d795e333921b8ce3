// SELDRO's parameters as hosts see them (names, ranges, defaults, shapes, units, texts), the settings the engine
// gets from them (Range's Mute end, "On" off opening the gate, the Mode list), and the Seldro and Fade macros
// moving their targets from the anchor.
#include <string>

#include "tests/seldro/SeldroTestKit.h"

namespace nuvel::seldro::test {
namespace {

TEST(SeldroParams, RowsStandAtTheirIndices)
{
    auto plugin = MakeSeldro();
    ASSERT_EQ(plugin->NParams(), 18);
    using T = IParam;
    // In index order; the two "Listen" rows are the side-chain listen (9) and the removed-signal listen (13).
    const ::nuvel::test::ParamRowExpected rows[] = {
        {"Threshold", T::kTypeDouble, -80, 0, -45, 0.1, false, "dB"},
        {"Range", T::kTypeDouble, -81, 0, -40, 0.1, false, ""},
        {"Attack", T::kTypeDouble, 0.1, 50, 1, 0.01, true, "ms"},
        {"Hold", T::kTypeDouble, 0, 500, 50, 0.1, false, "ms"},
        {"Release", T::kTypeDouble, 5, 2000, 150, 0.1, true, "ms"},
        {"Hysteresis", T::kTypeDouble, 0, 12, 4, 0.1, false, "dB"},
        {"Mode", T::kTypeEnum, 0, 2, 0, 1, false, ""},
        {"Focus Low", T::kTypeDouble, 20, 20000, 80, 1, true, "Hz"},
        {"Focus High", T::kTypeDouble, 20, 20000, 16000, 1, true, "Hz"},
        {"Listen", T::kTypeBool, 0, 1, 0, 1, false, ""},
        {"Track", T::kTypeBool, 0, 1, 0, 1, false, ""},
        {"Seldro", T::kTypeDouble, 0, 100, 40, 1, false, "%"},
        {"Fade", T::kTypeDouble, 0, 100, 50, 1, false, "%"},
        {"Listen", T::kTypeBool, 0, 1, 0, 1, false, ""},
        {"On", T::kTypeBool, 0, 1, 1, 1, false, ""},
        {"Mix", T::kTypeDouble, 0, 100, 100, 1, false, "%"},
        {"Long Release", T::kTypeBool, 0, 1, 0, 1, false, ""},
        {"Auto Level", T::kTypeBool, 0, 1, 0, 1, false, ""},
    };
    ::nuvel::test::ExpectParamRows(*plugin, rows);
}

TEST(SeldroParams, ValuesShowTheirTexts)
{
    auto plugin = MakeSeldro();
    ::nuvel::test::ExpectShownValues(*plugin, {
        {kRange, -81, "Mute"},        {kRange, -80.5, "Mute"},       {kRange, -80.4, "-80.4 dB"},
        {kRange, -80, "-80.0 dB"},    {kRange, -40, "-40.0 dB"},     {kRange, 0, "0.0 dB"},
        {kMode, 0, "Gate"},           {kMode, 1, "Exp 1:2"},         {kMode, 2, "Exp 1:4"},
        {kMode, 1.6, "Exp 1:4"},      {kListen, 1, "on"},            {kSeldroListen, 0, "off"},
        {kTrack, 1, "on"},            {kPower, 0.49, "off"},         {kPower, 0.5, "on"},
        {kLongRelease, 1, "on"},      {kAutoLevel, 0, "off"},
    });
    // The host's text for the bottom of Range reads back as that value.
    double value = 0.0;
    ASSERT_TRUE(plugin->GetParam(kRange)->StringToValue("Mute", value));
    EXPECT_EQ(value, kRangeMute);
}

// Range's bottom is the silent gate, -80 dB a level; "On" off opens the gate and turns both listens off; Mode
// maps to the engine's numbers; each "Listen" reaches its own blend.
TEST(SeldroParams, SettingsFromTheParameters)
{
    struct Case {
        const char* what;
        double range, mode;
        bool isOn, isListen9, isListen13;
        double rangeDb;
        bool isMute;
        int engineMode;
        bool isTrigger, isRemoved;
    };
    const Case cases[] = {
        {"Mute", -81, 0, true, false, false, -80, true, kModeGate, false, false},
        {"half-way to Mute", -80.5, 0, true, false, false, -80, true, kModeGate, false, false},
        {"the lowest level", -80, 0, true, false, false, -80, false, kModeGate, false, false},
        {"a level", -24.3, 1, true, false, false, -24.3, false, kModeExpand2, false, false},
        {"Exp 1:4", -40, 2, true, false, false, -40, false, kModeExpand4, false, false},
        {"side-chain listen", -40, 0, true, true, false, -40, false, kModeGate, true, false},
        {"removed listen", -40, 0, true, false, true, -40, false, kModeGate, false, true},
        {"On off", -81, 2, false, true, true, 0, false, kModeExpand4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugin = MakeSeldro();
        SetParam(*plugin, kRange, c.range);
        SetParam(*plugin, kMode, c.mode);
        SetParam(*plugin, kPower, c.isOn ? 1 : 0);
        SetParam(*plugin, kListen, c.isListen9 ? 1 : 0);
        SetParam(*plugin, kSeldroListen, c.isListen13 ? 1 : 0);
        MacroEngine macros(kMacroTable, kNumMacros);
        const SeldroSettings s = readSeldroSettings(plugin->MacroAccess(), macros);
        EXPECT_NEAR(s.rangeDb, c.rangeDb, 1e-9);
        EXPECT_EQ(s.mute, c.isMute);
        EXPECT_EQ(s.mode, c.engineMode);
        EXPECT_EQ(s.listenTrigger, c.isTrigger);
        EXPECT_EQ(s.listenRemoved, c.isRemoved);
    }
}

// A fresh instance holds "Default" (Seldro 65 %, Fade 50 %) with its targets on the curves. A macro moves its
// targets by the curves' difference from where it was anchored; a hand edit of a target becomes the new anchor.
TEST(SeldroParams, MacrosMoveTheirTargetsFromTheAnchor)
{
    const int targets[] = {kThreshold, kHysteresis, kRelease, kHold}; // after the next idle tick
    const ::nuvel::test::MacroMove<4> steps[] = {
        {kSeldro, 100, -30, 3, 150, 85},
        {kSeldro, 0, -66, 6, 150, 85},
        {kFade, 0, -66, 6, 30, 20},
        {kFade, 100, -66, 6, 600, 150},
        {kFade, 25, -66, 6, 90, 52.5},
        {kSeldro, 65, -42.6, 4.05, 90, 52.5},
        // By hand at Seldro 65: the value stays, and Seldro moves it on by the curve's difference.
        {kThreshold, -50, -50, 4.05, 90, 52.5},
        {kSeldro, 75, -46.4, 3.75, 90, 52.5},
        {kRelease, 200, -46.4, 3.75, 200, 52.5},
        {kFade, 50, -46.4, 3.75, 260, 85},
        // Between breakpoints Release's curve keeps its hundredths (118.8 ms at Fade 37), not a whole number.
        {kFade, 37, -46.4, 3.75, 228.8, 68.1},
    };
    auto plugin = MakeSeldro();
    plugin->OnIdleTick();
    ::nuvel::test::ExpectMacroMoves(*plugin, targets, steps);
}

} // namespace
} // namespace nuvel::seldro::test
