// PARVEL's parameter list as hosts and presets see it: 24 parameters in a fixed order with their ranges,
// defaults, shapes, units and texts, and the Parvel and Speed macros moving their targets from the anchor.
#include "tests/parvel/ParvelTestKit.h"

namespace nuvel::parvel::test {
namespace {

TEST(ParvelParams, RowsStandAtTheirIndices)
{
    auto plugin = MakeParvel();
    ASSERT_EQ(plugin->NParams(), 24);
    using T = IParam;
    // In index order.
    const ::nuvel::test::ParamRowExpected rows[] = {
        {"Threshold", T::kTypeDouble, -60, 0, -20, 0.1, false, "dB"},
        {"Ratio", T::kTypeDouble, 1, 100, 4, 0.01, true, ""},
        {"Knee", T::kTypeDouble, 0, 24, 6, 0.1, false, "dB"},
        {"Attack", T::kTypeDouble, 0.1, 300, 10, 0.01, true, "ms"},
        {"Release", T::kTypeDouble, 10, 3000, 200, 0.1, true, "ms"},
        {"Auto Release", T::kTypeBool, 0, 1, 0, 1, false, ""},
        {"Makeup", T::kTypeDouble, -12, 24, 0, 0.1, false, "dB"},
        {"Auto Makeup", T::kTypeBool, 0, 1, 0, 1, false, ""},
        {"Detector", T::kTypeEnum, 0, 1, 1, 1, false, ""},
        {"RMS Window", T::kTypeDouble, 1, 50, 10, 0.1, true, "ms"},
        {"SC HPF", T::kTypeEnum, 0, 3, 0, 1, false, ""},
        {"Mix", T::kTypeDouble, 0, 100, 100, 1, false, "%"},
        {"Lookahead", T::kTypeBool, 0, 1, 0, 1, false, ""},
        {"In", T::kTypeBool, 0, 1, 1, 1, false, ""},
        {"Track", T::kTypeBool, 0, 1, 0, 1, false, ""},
        {"Parvel", T::kTypeDouble, 0, 100, 35, 1, false, "%"},
        {"Speed", T::kTypeDouble, 0, 100, 50, 1, false, "%"},
        {"Adaptive Makeup", T::kTypeBool, 0, 1, 0, 1, false, ""},
        {"Longer RMS", T::kTypeDouble, 0, 450, 0, 0.1, false, "ms"},
        {"Wider Knee", T::kTypeDouble, 0, 48, 0, 0.1, false, "dB"},
        {"Limiter", T::kTypeBool, 0, 1, 0, 1, false, ""},
        {"Ceiling", T::kTypeDouble, -30, 0, -0.5, 0.1, false, "dB"},
        {"Limiter Release", T::kTypeDouble, 1, 1000, 50, 0.1, true, "ms"},
        {"Auto Level", T::kTypeBool, 0, 1, 0, 1, false, ""},
    };
    ::nuvel::test::ExpectParamRows(*plugin, rows);
}

TEST(ParvelParams, ValuesShowTheirTexts)
{
    auto plugin = MakeParvel();
    ::nuvel::test::ExpectShownValues(*plugin, {
        {kRatio, 4, "4.00:1"},        {kRatio, 1, "1.00:1"},          {kRatio, 12.345, "12.35:1"},
        {kRatio, 99.99, "99.99:1"},   {kRatio, 99.995, "inf:1"},      {kRatio, 100, "inf:1"},
        {kDetector, 0, "Peak"},       {kDetector, 1, "RMS"},          {kScHpf, 0, "Off"},
        {kScHpf, 1, "60 Hz"},         {kScHpf, 2, "120 Hz"},          {kScHpf, 3, "250 Hz"},
        {kScHpf, 2.4, "120 Hz"},      {kLookahead, 0, "off"},         {kLookahead, 1, "on"},
        {kIn, 0.5, "on"},             {kIn, 0.49, "off"},             {kAutoLevel, 1, "on"},
        {kAutoRelease, 0, "off"},     {kAutoMakeup, 1, "on"},         {kTrack, 1, "on"},
        {kAdaptiveMakeup, 0, "off"},  {kLimiter, 1, "on"},
    });
    // The host's text for the top of the range reads back as that value.
    double value = 0.0;
    ASSERT_TRUE(plugin->GetParam(kRatio)->StringToValue("inf:1", value));
    EXPECT_EQ(value, 100.0);
}

// A fresh instance holds "Default" (Parvel 47 %, Speed 60 %) with its targets on the curves. A macro moves its
// targets by the curves' difference from where it was anchored; a hand edit of a target becomes the new anchor.
TEST(ParvelParams, MacrosMoveTheirTargetsFromTheAnchor)
{
    // After the next idle tick; curve values are kept to hundredths.
    const int targets[] = {kThreshold, kRatio, kAttack, kRelease};
    const ::nuvel::test::MacroMove<4> steps[] = {
        {kParvel, 100, -40, 12, 6.6, 156},
        {kParvel, 0, -8, 1.5, 6.6, 156},
        {kSpeed, 0, -8, 1.5, 30, 400},
        {kSpeed, 100, -8, 1.5, 1, 60},
        {kParvel, 47, -21.16, 3.85, 1, 60},
        // By hand at Parvel 47: the value stays, and Parvel moves it on by -24.52 - (-21.16).
        {kThreshold, -10, -10, 3.85, 1, 60},
        {kParvel, 57, -13.36, 5.12, 1, 60},
        {kRatio, 6, -13.36, 6, 1, 60},
        {kParvel, 47, -10, 4.73, 1, 60},
        // Between breakpoints: the Speed curve's hundredths, not whole numbers.
        {kSpeed, 33, -10, 4.73, 15.48, 254.8},
    };
    auto plugin = MakeParvel();
    plugin->OnIdleTick();
    ::nuvel::test::ExpectMacroMoves(*plugin, targets, steps);
}

// The engine takes Mix as a share of one.
TEST(ParvelParams, MixReachesTheEngineAsAShare)
{
    auto plugin = MakeParvel();
    SetParam(*plugin, kMix, 40);
    MacroEngine macros(kMacroTable, kNumMacros);
    EXPECT_DOUBLE_EQ(readParvelSettings(plugin->MacroAccess(), macros).mix, 0.4);
}

} // namespace
} // namespace nuvel::parvel::test
