// RUSKAN's factory presets as the host and the page see them: the names in order, the values a preset stores
// (Voices as its choice's index), and the first preset in force on a fresh instance.
#include <iterator>
#include <vector>

#include "plugins/ruskan/NuvelRuskan.h"
#include "plugins/ruskan/RuskanPresets.h"
#include "tests/support/PluginTableKit.h"

namespace nuvel::ruskan::test {
namespace {

using namespace nuvel::test;

TEST(RuskanPresets, NamesInOrder)
{
    const char* names[] = {"Default", "Subtle Width", "Micro Spread", "Mono-Safe Ruskan", "Ruskan Hook",
                           "Backing Vocals Ruskan", "Ad-lib Ruskan", "Thick Chorus", "Slow Swirl", "Shimmer Motion",
                           "Eighties Chorus", "Extreme Ruskan"};
    NuvelRuskan plugin;
    ASSERT_EQ(plugin.NPresets(), int(std::size(names)));
    for (int k = 0; k < plugin.NPresets(); ++k)
        EXPECT_STREQ(plugin.GetPresetName(k), names[k]);
}

// Whole presets as stored, every parameter; the macro targets are the curves at the dials, to two decimals, and
// Voices is the index of the count's choice (1, 2, 3 voices: 0, 1, 2).
TEST(RuskanPresets, StoredValues)
{
    struct Row {
        int preset;
        std::vector<std::pair<int, double>> values; // the rest are the defaults
    };
    const Row rows[] = {
        {0, {{kRuskan, 60}, {kDepth, 35}, {kSpread, 70}, {kMotion, 30}, {kRate, 0.8}, {kMode, 0}, {kVoices, 1},
             {kTone, 40}, {kMix, 35}, {kIn, 1}}},
        {2, {{kRuskan, 15}, {kDepth, 16.25}, {kSpread, 32.5}, {kMotion, 0}, {kRate, 0.12}, {kVoices, 0},
             {kTone, 30}, {kMix, 30}}},
        {5, {{kRuskan, 85}, {kDepth, 56.88}, {kSpread, 88.75}, {kMotion, 40}, {kRate, 1.11}, {kVoices, 2},
             {kTone, 50}, {kMix, 50}}},
        {8, {{kRuskan, 75}, {kDepth, 48.13}, {kSpread, 81.25}, {kMotion, 2}, {kRate, 0.17}, {kVoices, 2},
             {kMix, 36}}},
        {9, {{kRuskan, 65}, {kDepth, 39.38}, {kSpread, 73.75}, {kMotion, 75}, {kRate, 2.21}, {kTone, 0}}},
        {11, {{kRuskan, 100}, {kDepth, 70}, {kSpread, 100}, {kMotion, 50}, {kRate, 1.43}, {kMode, 1}, {kVoices, 2},
              {kMix, 60}}},
    };
    NuvelRuskan plugin;
    for (const Row& row : rows)
        ExpectPresetValues(plugin, row.preset, row.values);
}

TEST(RuskanPresets, TargetsLieOnTheMacroCurves)
{
    NuvelRuskan plugin;
    ExpectPresetsOnMacroCurves(plugin, kMacroTable, kNumMacros);
}

TEST(RuskanPresets, FreshInstanceHoldsTheFirstPreset) { ExpectFreshInstanceHoldsTheFirstPreset<NuvelRuskan>(); }

} // namespace
} // namespace nuvel::ruskan::test
