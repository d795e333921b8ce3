// IRVOLT's factory presets as the host and the page see them: the names in order, the values a preset stores,
// and the first preset in force on a fresh instance.
#include <iterator>
#include <string>

#include "plugins/irvolt/IrvoltPresets.h"
#include "tests/irvolt/IrvoltTestKit.h"
#include "tests/support/PluginTableKit.h"

namespace nuvel::irvolt::test {
namespace {

TEST(IrvoltPresets, NamesInOrder)
{
    const char* names[] = {"Default", "Small Room", "Booth Air", "Short Plate", "Tight Ambience", "Medium Hall",
                           "Bright Plate", "Dark Plate", "Ducked Plate", "Dry Rap Room", "Ballad Tail",
                           "Clear Pre-delay", "Big Hall", "Far Away", "Huge Wash", "Dreamy Long",
                           "Send Plate Full Wet", "Send Hall Full Wet"};
    NuvelIrvolt plugin;
    ASSERT_EQ(plugin.NPresets(), int(std::size(names)));
    for (int k = 0; k < plugin.NPresets(); ++k)
        EXPECT_STREQ(plugin.GetPresetName(k), names[k]);
}

// Whole presets as stored, every parameter; the macro targets are the curves at the dials, to two decimals.
TEST(IrvoltPresets, StoredValues)
{
    struct Row {
        int preset;
        std::vector<std::pair<int, double>> values; // the rest are the defaults
    };
    const std::vector<std::pair<int, double>> smallRoom = {
        {kDistance, 10}, {kMix, 10},      {kPreDelay, 31.67}, {kIrvolt, 5},    {kSize, 23.11},
        {kDecay, 0.62},  {kBright, 50},   {kDamping, 40},     {kAlgorithm, 2}, {kLowCut, 200},
        {kHighCut, 10000}, {kDuck, 0},    {kPreDelaySync, 0}, {kWidth, 100},   {kIn, 1}};
    const Row rows[] = {
        {0, {{kDistance, 30}, {kMix, 20}, {kPreDelay, 25}, {kIrvolt, 45}, {kSize, 48}, {kDecay, 1.6}, {kBright, 50},
             {kDamping, 40}, {kLowCut, 150}}},
        {1, smallRoom},
        {4, {{kDistance, 3}, {kMix, 6.5}, {kPreDelay, 34}, {kIrvolt, 0}, {kSize, 20}, {kDecay, 0.5}, {kAlgorithm, 2},
             {kLowCut, 400}, {kBalance, 20}}},
        {8, {{kDistance, 40}, {kMix, 25}, {kPreDelay, 22.57}, {kLowCut, 200}, {kDuck, 50}, {kDuckRelease, 150},
             {kSize, 48}, {kDecay, 1.6}}},
        {11, {{kDistance, 35}, {kMix, 22.5}, {kPreDelay, 23.79}, {kLowCut, 200}, {kPreDelaySync, 1},
              {kPreDelayNote, 4}, {kSize, 48}, {kDecay, 1.6}}},
        {13, {{kDistance, 95}, {kMix, 52.5}, {kPreDelay, 9.21}, {kIrvolt, 80}, {kSize, 74.73}, {kDecay, 3.76},
              {kBright, 25}, {kDamping, 60}, {kAlgorithm, 1}, {kLowCut, 400}, {kHighCut, 4000}, {kBalance, 70},
              {kDiffusion, 100}}},
        {17, {{kDistance, 90}, {kMix, 50}, {kPreDelay, 10.43}, {kIrvolt, 60}, {kSize, 59.45}, {kDecay, 2.53},
              {kBright, 60}, {kDamping, 34}, {kAlgorithm, 1}, {kLowCut, 200}, {kHighCut, 12000}, {kSend, 1},
              {kDiffusion, 90}}},
    };
    NuvelIrvolt plugin;
    for (const Row& row : rows)
        nuvel::test::ExpectPresetValues(plugin, row.preset, row.values);
}

// Every preset puts each dial's targets on the dial's curves, so the dials start from where the preset is.
TEST(IrvoltPresets, TargetsLieOnTheMacroCurves)
{
    NuvelIrvolt plugin;
    nuvel::test::ExpectPresetsOnMacroCurves(plugin, kMacroTable, kNumMacros);
}

TEST(IrvoltPresets, FreshInstanceHoldsTheFirstPreset)
{
    nuvel::test::ExpectFreshInstanceHoldsTheFirstPreset<NuvelIrvolt>();
    NuvelIrvolt fresh;
    EXPECT_EQ(fresh.GetParam(kLowCut)->Value(), 150.0) << "Default's low cut, not the parameter's default";
}

} // namespace
} // namespace nuvel::irvolt::test
