// OPHRAN's parameter list and presets as hosts see them: 12 parameters in a fixed order with their ranges,
// defaults, shapes, units and texts; the Ophran and Keep Air macros moving their targets from the anchor; the 12
// factory presets with their macro values unrounded by the parameters' steps, a fresh instance on "Default" and
// Track kept across loads.
#include <map>

#include "tests/ophran/OphranTestKit.h"

namespace nuvel::ophran::test {
namespace {

TEST(OphranParams, EveryParameterAsTheHostSeesIt)
{
    using T = IParam;
    using F = nuvel::test::ParamFacts;
    auto plugin = MakeOphran();
    nuvel::test::ExpectParamFacts(*plugin, {
        {kOphran, "Ophran", 0, 100, 50, "%", true, 50, "50", T::kTypeDouble, 1, F::kLinear},
        {kKeepAir, "Keep Air", 0, 100, 40, "%", true, 40, "40", T::kTypeDouble, 1, F::kLinear},
        {kReduction, "Reduction", 0, 30, 20, "dB", true, 12, "12.0", T::kTypeDouble, 0.1, F::kLinear},
        {kThreshold, "Threshold", 3, 24, 12, "dB", true, 11, "11.0", T::kTypeDouble, 0.1, F::kLinear},
        {kRoom, "Room", 10, 60, 18, "dB", true, 22, "22.0", T::kTypeDouble, 0.1, F::kLinear},
        {kRelease, "Release", 10, 500, 20, "ms", true, 41.67, "41.7", T::kTypeDouble, 0.1, F::kExponential},
        {kTop, "Top", 0, 100, 60, "%", true, 53.33, "53", T::kTypeDouble, 1, F::kLinear},
        {kLearn, "Learning", 0, 2, 1, "", true, 0, "Fast", T::kTypeEnum, 1, F::kLinear},
        {kKeepLearning, "Keep Learning", 0, 1, 1, "", true, 1, "on", T::kTypeBool, 1, F::kLinear},
        {kMix, "Mix", 0, 100, 100, "%", true, 100, "100", T::kTypeDouble, 1, F::kLinear},
        {kPower, "On", 0, 1, 1, "", true, 0, "off", T::kTypeBool, 1, F::kLinear},
        {kTrack, "Track", 0, 1, 0, "", true, 1, "on", T::kTypeBool, 1, F::kLinear},
    });
    // Release's normalised position n stands for 10 x 50^n ms.
    for (const double n : {0.0, 0.25, 0.5, 1.0})
        EXPECT_NEAR(plugin->GetParam(kRelease)->FromNormalized(n), 10.0 * std::pow(50.0, n), 1e-9) << n;
}

TEST(OphranParams, ChoicesShowTheirTexts)
{
    nuvel::test::ExpectShownValues(*MakeOphran(), {
        {kLearn, 0, "Fast"},   {kLearn, 1, "Normal"},        {kLearn, 2, "Slow"},         {kLearn, 1.6, "Slow"},
        {kKeepLearning, 0, "off"}, {kKeepLearning, 1, "on"}, {kPower, 0.5, "on"},         {kTrack, 0.2, "off"},
    });
}

// A fresh instance holds "Default" (Ophran 50 %, Keep Air 40 %), the macros' targets on their lines. A macro
// moves its targets by the lines' difference from where it was anchored; a hand edit becomes the new anchor.
TEST(OphranParams, MacrosMoveTheirTargetsFromTheAnchor)
{
    struct Step {
        int index;
        double value;
        double reductionDb, thresholdDb, roomDb, releaseMs, topPercent; // after the next idle tick
    };
    const Step steps[] = {
        {kOphran, 100, 30, 12, 18, 20, 60},
        {kOphran, 67, 23.4, 12, 18, 20, 60},  // Reduction keeps hundredths of a dB
        {kOphran, 0, 0, 12, 18, 20, 60},
        {kKeepAir, 0, 0, 16, 14, 15, 80},
        {kKeepAir, 70, 0, 9, 30, 85, 40},
        {kKeepAir, 100, 0, 6, 60, 150, 20},
        {kOphran, 50, 20, 6, 60, 150, 20},
        // By hand at Ophran 50 %: the value stays, and Ophran moves it on by the line's difference.
        {kReduction, 10, 10, 6, 60, 150, 20},
        {kOphran, 100, 20, 6, 60, 150, 20},
        {kRoom, 40, 20, 6, 40, 150, 20},
        {kKeepAir, 40, 20, 12, -2, 20, 60},
    };
    auto plugin = MakeOphran();
    plugin->OnIdleTick();
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << plugin->GetParam(s.index)->GetName() << " = " << s.value);
        SetParam(*plugin, s.index, s.value);
        plugin->OnIdleTick();
        EXPECT_NEAR(plugin->GetParam(kReduction)->Value(), s.reductionDb, 1e-9);
        EXPECT_NEAR(plugin->GetParam(kThreshold)->Value(), s.thresholdDb, 1e-9);
        // Room cannot go under its range's 10 dB.
        EXPECT_NEAR(plugin->GetParam(kRoom)->Value(), std::max(10.0, s.roomDb), 1e-9);
        EXPECT_NEAR(plugin->GetParam(kRelease)->Value(), s.releaseMs, 1e-9);
        EXPECT_NEAR(plugin->GetParam(kTop)->Value(), s.topPercent, 1e-9);
    }
}

struct Expected {
    const char* name;
    double ophran, keepAir, reductionDb, thresholdDb, roomDb, releaseMs, topPercent;
};

// The table as published: the lines' values for the two macro positions, kept to hundredths.
const Expected kPresets[] = {
    {"Default", 50, 40, 20, 12, 18, 20, 60},
    {"Light Room Tone", 30, 50, 12, 11, 22, 41.67, 53.33},
    {"Gentle Always-On", 25, 70, 10, 9, 30, 85, 40},
    {"Keep The Air", 50, 90, 20, 7, 50, 128.33, 26.67},
    {"Hiss Remover", 60, 30, 22, 13, 17, 18.75, 65},
    {"Laptop Fan", 60, 35, 22, 12.5, 17.5, 19.38, 62.5},
    {"Rumble And Hum", 65, 30, 23, 13, 17, 18.75, 65},
    {"Noisy Preamp", 70, 30, 24, 13, 17, 18.75, 65},
    {"Spoken Voice Clean", 65, 25, 23, 13.5, 16.5, 18.13, 67.5},
    {"Before Heavy Brightening", 60, 25, 22, 13.5, 16.5, 18.13, 67.5},
    {"Phone Recording Rescue", 65, 50, 23, 11, 22, 41.67, 53.33},
    {"Heavy Clean", 100, 35, 30, 12.5, 17.5, 19.38, 62.5},
};

// What the preset sets; Track holds its default.
std::map<int, double> ListedValues(const Expected& e)
{
    return {{kOphran, e.ophran}, {kKeepAir, e.keepAir},   {kReduction, e.reductionDb}, {kThreshold, e.thresholdDb},
            {kRoom, e.roomDb},   {kRelease, e.releaseMs}, {kTop, e.topPercent},        {kLearn, kLearnNormal},
            {kKeepLearning, 1},  {kMix, 100},             {kPower, 1}};
}

TEST(OphranPresets, EveryPresetHoldsItsValues)
{
    auto plugin = MakeOphran();
    std::vector<std::string> names;
    for (const Expected& e : kPresets)
        names.push_back(e.name);
    // Exactly the lines' hundredths: Release 41.67 and Top 53.33 are not rounded to the 0.1 ms and 1 % steps.
    nuvel::test::ExpectFactoryPresets(*plugin, kTrack, names, [](int k) { return ListedValues(kPresets[k]); });
}

TEST(OphranPresets, AFreshInstanceHoldsDefaultAndLoadsKeepTrack)
{
    auto plugin = MakeOphran();
    EXPECT_EQ(plugin->CurrentPresetName(), "Default");
    nuvel::test::ExpectHoldsValues(*plugin, "Default", ListedValues(kPresets[0]));
    for (const bool isTrack : {true, false}) {
        SetParam(*plugin, kTrack, isTrack ? 1 : 0);
        ASSERT_TRUE(plugin->RestorePreset(1));
        EXPECT_EQ(plugin->GetParam(kTrack)->Bool(), isTrack);
        EXPECT_NEAR(plugin->GetParam(kRelease)->Value(), 41.67, 1e-9);
    }
}

} // namespace
} // namespace nuvel::ophran::test
