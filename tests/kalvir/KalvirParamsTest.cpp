// KALVIR's parameter list and presets as hosts see them: 15 parameters in a fixed order with their ranges,
// defaults, shapes, units and texts; the Kalvir macro moving Threshold and Range from the anchor; the 16 factory
// presets with their formulas, a fresh instance on "Default" and Track kept across loads.
#include <map>

#include "tests/kalvir/KalvirTestKit.h"

namespace nuvel::kalvir::test {
namespace {

TEST(KalvirParams, EveryParameterAsTheHostSeesIt)
{
    using T = IParam;
    using F = nuvel::test::ParamFacts;
    nuvel::test::ExpectParamFacts(*MakeKalvir(), {
        {kFrequency, "Frequency", 2000, 12000, 6300, "Hz", true, 6300, "6300", T::kTypeDouble, 1, F::kExponential},
        {kWidth, "Width", 0.5, 3, 1.3, "oct", true, 1.3, "1.30", T::kTypeDouble, 0.01, F::kLinear},
        {kThreshold, "Threshold", -30, 10, 2, "dB", true, -1.2, "-1.2", T::kTypeDouble, 0.1, F::kLinear},
        {kAuto, "Legacy (unused)", 0, 1, 1, "", true, 1, "Auto", T::kTypeEnum, 1, F::kLinear},
        {kRange, "Range", 0, 24, 10, "dB", true, 8.8, "8.8", T::kTypeDouble, 0.1, F::kLinear},
        {kMode, "Mode", 0, 1, 0, "", true, 1, "Split", T::kTypeEnum, 1, F::kLinear},
        {kListen, "Listen", 0, 1, 0, "", true, 1, "on", T::kTypeBool, 1, F::kLinear},
        {kTrack, "Track", 0, 1, 0, "", true, 0, "off", T::kTypeBool, 1, F::kLinear},
        {kDetection, "Detection", 0, 1, 0, "", true, 1, "Allround", T::kTypeEnum, 1, F::kLinear},
        {kAudition, "Audition", 0, 1, 0, "", true, 0, "off", T::kTypeBool, 1, F::kLinear},
        {kKalvir, "Kalvir", 0, 100, 40, "%", true, 40, "40", T::kTypeDouble, 1, F::kLinear},
        {kPower, "On", 0, 1, 1, "", true, 1, "on", T::kTypeBool, 1, F::kLinear},
        {kMix, "Mix", 0, 100, 100, "%", true, 100, "100", T::kTypeDouble, 1, F::kLinear},
        {kSLevel, "S Level", -61, 0, -61, "", true, -61, "Off", T::kTypeDouble, 0.1, F::kLinear},
        {kAutoLevel, "Auto Level", 0, 1, 0, "", true, 1, "on", T::kTypeBool, 1, F::kLinear},
    });
}

TEST(KalvirParams, ValuesShowTheirTexts)
{
    auto plugin = MakeKalvir();
    nuvel::test::ExpectShownValues(*plugin, {
        {kSLevel, -61, "Off"},          {kSLevel, -60.5, "Off"},         {kSLevel, -60.4, "-60.4 dBFS"},
        {kSLevel, -20, "-20.0 dBFS"},   {kSLevel, 0, "0.0 dBFS"},        {kAuto, 0, "Absolute"},
        {kAuto, 1, "Auto"},             {kMode, 0, "Wide"},              {kMode, 1, "Split"},
        {kMode, 0.6, "Split"},          {kDetection, 0, "Single Vocal"}, {kDetection, 1, "Allround"},
        {kListen, 1, "on"},             {kTrack, 0, "off"},              {kAudition, 0.5, "on"},
        {kPower, 0.49, "off"},          {kAutoLevel, 1, "on"},
    });
    double value = 0.0;
    ASSERT_TRUE(plugin->GetParam(kSLevel)->StringToValue("Off", value));
    EXPECT_EQ(value, -61.0);
}

// A fresh instance holds "Default" (Kalvir 40 %: -1.2 dB and 8.8 dB). The macro moves its targets by the lines'
// difference from where it was anchored; a hand edit of a target becomes the new anchor.
TEST(KalvirParams, MacroMovesThresholdAndRangeFromTheAnchor)
{
    struct Step {
        int index;
        double value;
        double thresholdDb, rangeDb; // after the next idle tick
    };
    const Step steps[] = {
        {kKalvir, 100, -12, 16},
        {kKalvir, 0, 6, 4},
        {kKalvir, 40, -1.2, 8.8},
        // By hand at 40 %: the value stays, and the macro moves it on by the line's difference, 0.1 x -18 dB.
        {kThreshold, 3, 3, 8.8},
        {kKalvir, 50, 1.2, 10},
        {kRange, 5, 1.2, 5},
        {kKalvir, 40, 3, 3.8},
    };
    auto plugin = MakeKalvir();
    plugin->OnIdleTick();
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << plugin->GetParam(s.index)->GetName() << " = " << s.value);
        SetParam(*plugin, s.index, s.value);
        plugin->OnIdleTick();
        // Line values are kept to hundredths.
        EXPECT_NEAR(plugin->GetParam(kThreshold)->Value(), s.thresholdDb, 1e-9);
        EXPECT_NEAR(plugin->GetParam(kRange)->Value(), s.rangeDb, 1e-9);
    }
}

struct Expected {
    const char* name;
    double kalvir, thresholdDb, rangeDb, frequencyHz, widthOct;
    int mode, detection;
};

// The table as published: Threshold = 6 - 18 a and Range = 4 + 12 a for the Kalvir amount a.
const Expected kPresets[] = {
    {"Default", 40, -1.2, 8.8, 6300, 1.3, kModeWide, kDetectionSingleVocal},
    {"Male S", 50, -3, 10, 5500, 1.3, kModeSplit, kDetectionSingleVocal},
    {"Female S", 45, -2.1, 9.4, 7600, 1.2, kModeSplit, kDetectionSingleVocal},
    {"Male Sh", 55, -3.9, 10.6, 4000, 1.0, kModeSplit, kDetectionSingleVocal},
    {"Female Sh", 55, -3.9, 10.6, 4800, 1.0, kModeSplit, kDetectionSingleVocal},
    {"Gentle Wide", 20, 2.4, 6.4, 6300, 2.0, kModeWide, kDetectionSingleVocal},
    {"Soft Ballad S", 30, 0.6, 7.6, 6300, 1.3, kModeSplit, kDetectionSingleVocal},
    {"Fast Rap S", 55, -3.9, 10.6, 6000, 1.3, kModeSplit, kDetectionSingleVocal},
    {"Bright Mic S", 60, -4.8, 11.2, 7500, 1.4, kModeSplit, kDetectionSingleVocal},
    {"Low Lispy S", 50, -3, 10, 4600, 0.9, kModeSplit, kDetectionSingleVocal},
    {"High Whistle S", 50, -3, 10, 9500, 0.8, kModeSplit, kDetectionSingleVocal},
    {"Heavy Catch", 85, -9.3, 14.2, 6300, 1.5, kModeSplit, kDetectionSingleVocal},
    {"After Brightening", 55, -3.9, 10.6, 8000, 1.4, kModeSplit, kDetectionSingleVocal},
    {"T And K Softener", 45, -2.1, 9.4, 5000, 1.6, kModeSplit, kDetectionAllround},
    {"First Of Two", 30, 0.6, 7.6, 5500, 1.8, kModeWide, kDetectionSingleVocal},
    {"Second Of Two", 35, -0.3, 8.2, 7500, 1.0, kModeSplit, kDetectionSingleVocal},
};

// What the preset sets; every other parameter holds its default.
std::map<int, double> ListedValues(const Expected& e)
{
    return {{kKalvir, e.kalvir},         {kThreshold, e.thresholdDb},      {kRange, e.rangeDb},
            {kFrequency, e.frequencyHz}, {kWidth, e.widthOct},             {kMode, double(e.mode)},
            {kDetection, double(e.detection)}, {kListen, 0},               {kAudition, 0},
            {kPower, 1},                 {kMix, 100},                      {kAutoLevel, 1}};
}

TEST(KalvirPresets, EveryPresetHoldsItsValues)
{
    auto plugin = MakeKalvir();
    std::vector<std::string> names;
    for (const Expected& e : kPresets)
        names.push_back(e.name);
    nuvel::test::ExpectFactoryPresets(*plugin, kTrack, names, [](int k) { return ListedValues(kPresets[k]); });
}

TEST(KalvirPresets, AFreshInstanceHoldsDefaultAndLoadsKeepTrack)
{
    auto plugin = MakeKalvir();
    EXPECT_EQ(plugin->CurrentPresetName(), "Default");
    nuvel::test::ExpectHoldsValues(*plugin, "Default", ListedValues(kPresets[0]));
    for (const bool isTrack : {true, false}) {
        SetParam(*plugin, kTrack, isTrack ? 1 : 0);
        ASSERT_TRUE(plugin->RestorePreset(13));
        EXPECT_EQ(plugin->GetParam(kTrack)->Bool(), isTrack);
        EXPECT_EQ(plugin->GetParam(kDetection)->Value(), kDetectionAllround);
    }
}

} // namespace
} // namespace nuvel::kalvir::test
