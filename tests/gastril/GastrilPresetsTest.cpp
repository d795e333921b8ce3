// GASTRIL's factory presets as the host and the page see them: the names in order, the values a preset stores,
// and the first preset in force on a fresh instance.
#include <iterator>
#include <string>
#include <vector>

#include "plugins/gastril/GastrilPresets.h"
#include "plugins/gastril/NuvelGastril.h"
#include "tests/support/PluginTableKit.h"

namespace nuvel::gastril::test {
namespace {

using namespace nuvel::test;

TEST(GastrilPresets, NamesInOrder)
{
    const char* names[] = {"Default", "Slap Back", "Eighth Throw", "Quarter Throw", "Dotted Eighth",
                           "Single Repeat", "Triplet Bounce", "Wide Ping Pong", "Bright Clean Gastril",
                           "Dark Tape Gastril", "Telephone Gastril", "Ad-lib Trail", "Long Ambient",
                           "Send Quarter Full Wet", "Send Half Full Wet"};
    NuvelGastril plugin;
    ASSERT_EQ(plugin.NPresets(), int(std::size(names)));
    for (int k = 0; k < plugin.NPresets(); ++k)
        EXPECT_STREQ(plugin.GetPresetName(k), names[k]);
}

// Whole presets as stored, every parameter; the macro targets are the curves at the dials, to two decimals.
TEST(GastrilPresets, StoredValues)
{
    struct Row {
        int preset;
        std::vector<std::pair<int, double>> values; // the rest are the defaults
    };
    const Row rows[] = {
        {0, {{kRepeat, 1}, {kTimeMode, 1}, {kNote, 7}, {kRepeats, 30}, {kFeedback, 30}, {kLoudness, 30},
             {kMix, 22.14}, {kLowCut, 200}, {kHighCut, 6000}, {kDuck, 30}, {kPingPong, 0}, {kDrive, 15},
             {kWow, 10}, {kWidth, 100}, {kIn, 1}}},
        {1, {{kRepeat, 2}, {kNote, 4}, {kRepeats, 0}, {kFeedback, 0}, {kLoudness, 20}, {kMix, 16.43},
             {kLowCut, 150}, {kHighCut, 5000}, {kDrive, 25}, {kWow, 5}}},
        {4, {{kRepeat, 3}, {kNote, 8}, {kRepeats, 40}, {kFeedback, 39.55}, {kLoudness, 35}, {kMix, 25},
             {kLowCut, 250}, {kHighCut, 6500}, {kDuck, 40}}},
        {10, {{kRepeat, 1}, {kNote, 7}, {kRepeats, 40}, {kFeedback, 39.55}, {kLoudness, 35}, {kMix, 25},
              {kLowCut, 700}, {kHighCut, 2500}, {kDuck, 30}, {kDrive, 60}, {kWidth, 60}}},
        {12, {{kRepeat, 0}, {kNote, 10}, {kRepeats, 90}, {kFeedback, 85}, {kLoudness, 30}, {kMix, 22.14},
              {kLowCut, 300}, {kHighCut, 3000}, {kDuck, 50}, {kPingPong, 1}, {kDrive, 20}, {kWow, 30}}},
        {14, {{kRepeat, 0}, {kNote, 10}, {kRepeats, 35}, {kFeedback, 35}, {kLoudness, 100}, {kMix, 50},
              {kHighCut, 5000}, {kSend, 1}, {kHalfTime, 1}}},
    };
    NuvelGastril plugin;
    for (const Row& row : rows)
        ExpectPresetValues(plugin, row.preset, row.values);
}

// Every preset puts each dial's targets on the dial's curves, so the dials start from where the preset is.
TEST(GastrilPresets, TargetsLieOnTheMacroCurves)
{
    NuvelGastril plugin;
    ExpectPresetsOnMacroCurves(plugin, kMacroTable, kNumMacros);
}

TEST(GastrilPresets, FreshInstanceHoldsTheFirstPreset)
{
    ExpectFreshInstanceHoldsTheFirstPreset<NuvelGastril>();
    NuvelGastril fresh;
    EXPECT_EQ(fresh.GetParam(kMix)->Value(), 22.14) << "Default's mix, not the parameter's default";
    EXPECT_EQ(fresh.GetParam(kNote)->Value(), 7.0) << "Default's 1/8";
}

} // namespace
} // namespace nuvel::gastril::test
