// TIVARN's factory presets as the host and the page see them: the names in order, the values a preset stores
// (Voices as its choice's index), and the first preset in force on a fresh instance.
#include <iterator>
#include <vector>

#include "plugins/tivarn/NuvelTivarn.h"
#include "plugins/tivarn/TivarnPresets.h"
#include "tests/support/PluginTableKit.h"

namespace nuvel::tivarn::test {
namespace {

using namespace nuvel::test;

TEST(TivarnPresets, NamesInOrder)
{
    const char* names[] = {"Default", "Tight Tivarn", "Subtle Width", "Wide Tivarn", "Narrow Tivarn",
                           "Loose Human Tivarn", "Thick Hook", "Soft Layer", "Ad-lib Spread", "Group Stack",
                           "Backing Stack", "Send Full Wet"};
    NuvelTivarn plugin;
    ASSERT_EQ(plugin.NPresets(), int(std::size(names)));
    for (int k = 0; k < plugin.NPresets(); ++k)
        EXPECT_STREQ(plugin.GetPresetName(k), names[k]);
}

// Whole presets as stored, every parameter; the macro targets are the curves at the dials, to two decimals.
TEST(TivarnPresets, StoredValues)
{
    struct Row {
        int preset;
        std::vector<std::pair<int, double>> values; // the rest are the defaults
    };
    const Row rows[] = {
        {0, {{kTivarn, 60}, {kDoubles, -6}, {kApart, 35}, {kDetune, 10}, {kTime, 18}, {kHumanize, 30},
             {kWidth, 80}, {kVoices, 0}, {kTone, -2}, {kMode, 0}, {kMix, 100}, {kTivarnIn, 1}}},
        {1, {{kTivarn, 55}, {kDoubles, -8}, {kApart, 8}, {kDetune, 4.6}, {kTime, 10.29}, {kHumanize, 14.57},
             {kWidth, 70}}},
        {6, {{kTivarn, 80}, {kDoubles, -2}, {kApart, 45}, {kDetune, 12.31}, {kTime, 20.15}, {kHumanize, 36.15},
             {kWidth, 85}, {kVoices, 1}, {kTone, -1.5}}},
        {10, {{kTivarn, 90}, {kDoubles, 0}, {kApart, 60}, {kDetune, 15.77}, {kTime, 23.38}, {kHumanize, 45.38},
              {kWidth, 100}, {kVoices, 1}, {kTone, -3}}},
        {11, {{kTivarn, 60}, {kDoubles, -6}, {kApart, 25}, {kDetune, 8}, {kTime, 15.14}, {kHumanize, 24.29},
              {kWidth, 100}, {kVoices, 1}, {kMode, 1}}},
    };
    NuvelTivarn plugin;
    for (const Row& row : rows)
        ExpectPresetValues(plugin, row.preset, row.values);
}

TEST(TivarnPresets, TargetsLieOnTheMacroCurves)
{
    NuvelTivarn plugin;
    ExpectPresetsOnMacroCurves(plugin, kMacroTable, kNumMacros);
}

TEST(TivarnPresets, FreshInstanceHoldsTheFirstPreset) { ExpectFreshInstanceHoldsTheFirstPreset<NuvelTivarn>(); }

} // namespace
} // namespace nuvel::tivarn::test
