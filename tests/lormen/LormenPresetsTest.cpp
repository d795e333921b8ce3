// LORMEN's factory presets as an instance holds them: the 13 names in order, each preset's values, every other
// parameter at its default, Track kept across a load, a fresh instance on "Default", and the macro columns on the
// macro curves.
#include <map>

#include "frame/NuvelMacros.h"
#include "plugins/lormen/LormenPresets.h"
#include "tests/lormen/LormenTestKit.h"

namespace nuvel::lormen::test {
namespace {

struct Expected {
    const char* name;
    double lormen, color, peakReduction, gainDb, emphasisDb, mode, scHpf, mix;
};

const Expected kPresets[] = {
    {"Default", 30, 25, 44.5, 2.37, -3, 0, 0, 100},
    {"Gentle Hold", 15, 25, 34.75, 0.71, -3, 0, 0, 100},
    {"Smooth Leveler", 50, 25, 57.5, 5.91, -3, 0, 1, 100},
    {"Second In Line", 35, 15, 47.75, 3.18, -4.2, 0, 1, 100},
    {"Soft Singer Even", 40, 10, 51, 3.98, -4.8, 0, 0, 100},
    {"Rap Body", 55, 40, 60.75, 6.96, -1.2, 0, 1, 100},
    {"Ballad Warmth", 45, 60, 54.25, 4.95, 1.2, 0, 0, 100},
    {"Thick And Slow", 64, 50, 66.6, 8.88, 0, 0, 0, 100},
    {"Intimate Close", 35, 50, 47.75, 3.18, 0, 0, 2, 100},
    {"Backing Vocal Bed", 65, 40, 67.25, 9.11, -1.2, 0, 2, 100},
    {"Stack Hold", 56, 0, 61.4, 7.16, -6, 0, 2, 100},
    {"Heavy Lormen", 85, 30, 80.25, 13.83, -2.4, 0, 1, 100},
    {"Parallel Thicken", 100, 50, 90, 17.56, 0, 0, 1, 50},
};

std::map<int, double> ListedValues(const Expected& e)
{
    return {{kLormen, e.lormen}, {kLormenColor, e.color}, {kPeakReduction, e.peakReduction}, {kGain, e.gainDb},
            {kEmphasis, e.emphasisDb}, {kMode, e.mode}, {kScHpf, e.scHpf}, {kMix, e.mix}, {kPower, 1},
            {kAutoLevel, 1}};
}

void ExpectHolds(const NuvelLormen& plugin, const Expected& e, const std::map<int, double>& kept = {})
{
    std::map<int, double> values = ListedValues(e);
    for (const auto& [index, value] : kept)
        values[index] = value;
    nuvel::test::ExpectHoldsValues(plugin, e.name, values);
}

TEST(LormenPresets, EveryPresetLoadsItsValues)
{
    auto plugin = MakeLormen();
    nuvel::test::ExpectPresetRows(*plugin, kTrack, kPresets, ListedValues);
}

TEST(LormenPresets, FreshInstanceHoldsDefault)
{
    auto plugin = MakeLormen();
    ExpectHolds(*plugin, kPresets[0]);
}

// Track keeps its value; Voicing, Fast Catch and Meter return to their defaults.
TEST(LormenPresets, ParallelThickenKeepsTrack)
{
    for (const double track : {0.0, 1.0}) {
        auto plugin = MakeLormen();
        SetParam(*plugin, kTrack, track);
        SetParam(*plugin, kVoicing, 1);
        SetParam(*plugin, kCatch, 1);
        SetParam(*plugin, kMeterMode, 2);
        ASSERT_TRUE(plugin->RestorePreset(12));
        ExpectHolds(*plugin, kPresets[12], {{kTrack, track}});
    }
}

// The Peak Reduction, Gain and Emphasis columns are what the macro curves give at the columns Lormen and Color.
TEST(LormenPresets, MacroColumnsLieOnTheCurves)
{
    for (const Expected& e : kPresets) {
        SCOPED_TRACE(e.name);
        const MacroDef& lormen = kMacroTable[0];
        const MacroDef& color = kMacroTable[1];
        ASSERT_EQ(lormen.paramIdx, kLormen);
        ASSERT_EQ(color.paramIdx, kLormenColor);
        EXPECT_NEAR(MacroCurveValue(lormen.targets[0], e.lormen / 100.0), e.peakReduction, 1e-9);
        EXPECT_NEAR(MacroCurveValue(lormen.targets[1], e.lormen / 100.0), e.gainDb, 1e-9);
        EXPECT_NEAR(MacroCurveValue(color.targets[0], e.color / 100.0), e.emphasisDb, 1e-9);
    }
}

} // namespace
} // namespace nuvel::lormen::test
