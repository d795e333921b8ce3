// URVANE's parameters and presets as hosts see them: 13 parameters in a fixed order with their ranges, defaults,
// shapes, units and texts; the Urvane macro moving both ranges from the anchor; the 12 factory presets with every
// other parameter at its default, a fresh instance on "Default", and Track kept across loads.
#include <map>

#include "frame/NuvelMacros.h"
#include "plugins/urvane/UrvanePresets.h"
#include "tests/urvane/UrvaneTestKit.h"

namespace nuvel::urvane::test {
namespace {

TEST(UrvaneParams, RowsStandAtTheirIndices)
{
    auto plugin = MakeUrvane();
    ASSERT_EQ(plugin->NParams(), 13);
    using T = IParam;
    const ::nuvel::test::ParamRowExpected rows[] = {
        {"Target", T::kTypeDouble, -30, -6, -18, 0.1, false, "dB"},
        {"Range Up", T::kTypeDouble, 0, 12, 6, 0.1, false, "dB"},
        {"Range Down", T::kTypeDouble, 0, 12, 6, 0.1, false, "dB"},
        {"Speed", T::kTypeDouble, 3, 60, std::sqrt(180.0), 0.01, true, "dB/s"},
        {"Floor", T::kTypeDouble, -60, -30, -45, 0.1, false, "dB"},
        {"SC HPF", T::kTypeEnum, 0, 2, 1, 1, false, ""},
        {"Output", T::kTypeDouble, -12, 12, 0, 0.1, false, "dB"},
        {"Lookahead", T::kTypeBool, 0, 1, 1, 1, false, ""},
        {"Rider In", T::kTypeBool, 0, 1, 1, 1, false, ""},
        {"Track", T::kTypeBool, 0, 1, 0, 1, false, ""},
        {"Urvane", T::kTypeDouble, 0, 100, 40, 1, false, "%"},
        {"Mix", T::kTypeDouble, 0, 100, 100, 1, false, "%"},
        {"Auto Level", T::kTypeBool, 0, 1, 0, 1, false, ""},
    };
    ::nuvel::test::ExpectParamRows(*plugin, rows);
    ::nuvel::test::ExpectShownValues(*plugin, {{kScHpf, 0, "Off"},     {kScHpf, 1, "80 Hz"},  {kScHpf, 2, "160 Hz"},
                                               {kRiderIn, 0, "Out"},   {kRiderIn, 1, "In"},   {kLookahead, 0, "off"},
                                               {kTrack, 1, "on"},      {kAutoLevel, 0.5, "on"}});
}

// From "Default" (Urvane 25 %: both ranges 4.5 dB) the macro moves both ranges by its curve; a hand edit of Range
// Up becomes its new anchor, Range Down stays on the curve.
TEST(UrvaneParams, MacroMovesBothRangesFromTheAnchor)
{
    const int targets[] = {kRangeUp, kRangeDown}; // after the next idle tick
    const ::nuvel::test::MacroMove<2> steps[] = {
        {kUrvane, 100, 12, 12}, {kUrvane, 0, 2, 2},      {kUrvane, 25, 4.5, 4.5},
        {kRangeUp, 1, 1, 4.5},  {kUrvane, 55, 4, 7.5},   {kUrvane, 25, 1, 4.5},
    };
    auto plugin = MakeUrvane();
    plugin->OnIdleTick();
    EXPECT_NEAR(plugin->GetParam(kRangeUp)->Value(), 4.5, 1e-9);
    ::nuvel::test::ExpectMacroMoves(*plugin, targets, steps);
}

// The engine's settings in its own units: the Mix percentage as a share, every other value as the host set it.
TEST(UrvaneParams, SettingsTakeTheEnginesUnits)
{
    auto plugin = MakeUrvane();
    SetParam(*plugin, kTarget, -21);
    SetParam(*plugin, kSpeed, 30);
    SetParam(*plugin, kFloor, -40);
    SetParam(*plugin, kScHpf, kScHpf160);
    SetParam(*plugin, kOutputTrim, -3);
    SetParam(*plugin, kLookahead, 0);
    SetParam(*plugin, kTrack, 1);
    SetParam(*plugin, kMix, 40);
    MacroEngine macros(kMacroTable, kNumMacros);
    const UrvaneSettings s = readUrvaneSettings(plugin->MacroAccess(), macros);
    EXPECT_DOUBLE_EQ(s.targetDb, -21.0);
    EXPECT_DOUBLE_EQ(s.speedDbPerSecond, 30.0);
    EXPECT_DOUBLE_EQ(s.floorDb, -40.0);
    EXPECT_EQ(s.scHpf, kScHpf160);
    EXPECT_DOUBLE_EQ(s.outputDb, -3.0);
    EXPECT_FALSE(s.lookahead);
    EXPECT_TRUE(s.track);
    EXPECT_TRUE(s.riderIn);
    EXPECT_DOUBLE_EQ(s.mix, 0.4);
}

struct Expected {
    const char* name;
    double urvane, rangeDb, speed, targetDb, floorDb;
    int scHpf;
    double outputDb;
};

const Expected kPresets[] = {
    {"Default", 25, 4.5, 13.42, -26, -51, kScHpf80, 0.68},
    {"Natural Ride", 0, 2, 9.9, -26, -51, kScHpf80, 0.65},
    {"Phrase By Phrase", 20, 4, 9.9, -26, -46, kScHpf80, 0.87},
    {"Tight Ride", 60, 8, 30, -26, -51, kScHpf80, 0.57},
    {"Word By Word", 100, 12, 60, -26, -51, kScHpf80, 0.91},
    {"Before Compression", 60, 8, 22, -30, -51, kScHpf80, 3.93},
    {"Ballad Follow", 25, 4.5, 11, -26, -58, kScHpf80, 0.62},
    {"Rap Lock", 70, 9, 30, -26, -51, kScHpf80, 0.62},
    {"Quiet Phrases Up", 30, 5, 20, -30, -51, kScHpf80, 3.09},
    {"Loud Phrases Down", 10, 3, 13.42, -19, -51, kScHpf80, -2.18},
    {"Whisper To Shout", 100, 12, 20, -26, -60, kScHpf80, 0.14},
    {"Spoken Voice Level", 70, 9, 40, -26, -46, kScHpf160, 0.5},
};

// What the preset sets, the common settings included; every other parameter takes its default.
std::map<int, double> ValuesOf(const Expected& e)
{
    return {
        {kUrvane, e.urvane},   {kRangeUp, e.rangeDb},   {kRangeDown, e.rangeDb}, {kSpeed, e.speed},
        {kTarget, e.targetDb}, {kFloor, e.floorDb},     {kScHpf, double(e.scHpf)}, {kOutputTrim, e.outputDb},
        {kLookahead, 1},       {kRiderIn, 1},           {kMix, 100},             {kAutoLevel, 1},
    };
}

TEST(UrvanePresets, EveryPresetHoldsItsValues)
{
    auto plugin = MakeUrvane();
    ::nuvel::test::ExpectPresetRows(*plugin, kTrack, kPresets, ValuesOf);
    // The ranges are the macro's curve at the preset's position.
    for (const Expected& e : kPresets)
        EXPECT_NEAR(MacroCurveValue(kMacroTable[0].targets[0], e.urvane / 100.0), e.rangeDb, 1e-9) << e.name;
}

TEST(UrvanePresets, AFreshInstanceHoldsDefault)
{
    auto plugin = MakeUrvane();
    EXPECT_EQ(plugin->CurrentPresetName(), "Default");
    ::nuvel::test::ExpectHoldsValues(*plugin, kPresets[0].name, ValuesOf(kPresets[0]));
}

// "Spoken Voice Level" alone sets SC HPF to 160 Hz; Track keeps its value across every load.
TEST(UrvanePresets, LoadsSetTheFilterAndKeepTrack)
{
    for (const bool isTrack : {false, true}) {
        auto plugin = MakeUrvane();
        SetParam(*plugin, kTrack, isTrack ? 1 : 0);
        for (int k = 0; k < plugin->NPresets(); ++k) {
            SCOPED_TRACE(kPresets[k].name);
            ASSERT_TRUE(plugin->RestorePreset(k));
            EXPECT_EQ(plugin->GetParam(kScHpf)->Value() == kScHpf160, k == 11);
            EXPECT_EQ(plugin->GetParam(kTrack)->Bool(), isTrack);
        }
    }
}

} // namespace
} // namespace nuvel::urvane::test
