// IRVOLT's parameter table as the host sees it, the value texts, the settings the engine is given and the three
// macros as they move their targets.
#include <string>

#include "dsp/fx/FxCommon.h"
#include "tests/irvolt/IrvoltTestKit.h"
#include "tests/support/PluginTableKit.h"

namespace nuvel::irvolt::test {
namespace {

using nuvel::test::ExpectCutEndsMeanOff;
using nuvel::test::ExpectListTexts;
using nuvel::test::ExpectMacroSteps;
using nuvel::test::ExpectParamRows;
using nuvel::test::ExpectShownValues;
using nuvel::test::MacroStep;
using nuvel::test::ParamRowExpected;

TEST(IrvoltParams, TableAsDeclared)
{
    using T = IParam;
    constexpr auto D = T::kTypeDouble, B = T::kTypeBool, E = T::kTypeEnum;
    NuvelIrvolt plugin;
    const ParamRowExpected rows[] = {
        {"Algorithm", E, 0, 2, 0, 1, false, ""},          {"Pre-Delay", D, 0, 250, 20, 0.1, false, "ms"},
        {"Pre-Delay Sync", B, 0, 1, 0, 1, false, ""},     {"Pre-Delay Note", E, 0, 10, 5, 1, false, ""},
        {"Decay", D, 0.2, 20, 1.8, 0.01, true, "s"},      {"Size", D, 0, 100, 50, 1, false, "%"},
        {"Damping", D, 0, 100, 40, 1, false, "%"},        {"Low Damp", D, 0, 100, 20, 1, false, "%"},
        {"Diffusion", D, 0, 100, 70, 1, false, "%"},      {"Modulation", D, 0, 100, 30, 1, false, "%"},
        {"Early/Late", D, 0, 100, 60, 1, false, "%"},     {"Low Cut", D, 20, 1000, 120, 1, true, ""},
        {"High Cut", D, 1000, 20000, 10000, 1, true, ""}, {"Width", D, 0, 100, 100, 1, false, "%"},
        {"Duck", D, 0, 100, 0, 1, false, "%"},            {"Duck Release", D, 50, 2000, 300, 1, true, "ms"},
        {"Mix", D, 0, 100, 25, 1, false, "%"},            {"In", B, 0, 1, 1, 1, false, ""},
        {"Track", B, 0, 1, 0, 1, false, ""},              {"Distance", D, 0, 100, 30, 1, false, "%"},
        {"Irvolt", D, 0, 100, 45, 1, false, "%"},         {"Bright", D, 0, 100, 50, 1, false, "%"},
        {"Send", B, 0, 1, 0, 1, false, ""},
    };
    ExpectParamRows(plugin, rows);

    std::vector<std::string> notes;
    for (const NoteValue& note : kPreDelayNotes)
        notes.push_back(note.name);
    const std::vector<std::string> offOn = {"off", "on"};
    ExpectListTexts(plugin, {
        {kAlgorithm, {"Plate", "Hall", "Room"}},
        {kPreDelaySync, offOn},
        {kPreDelayNote, notes},
        {kIn, offOn},
        {kTrack, offOn},
        {kSend, offOn},
    });
}

TEST(IrvoltParams, CutsShowOffAtTheirEnds)
{
    NuvelIrvolt plugin;
    ExpectShownValues(plugin, {
        {kLowCut, 20.0, "Off"},          {kLowCut, 20.000001, "Off"},    {kLowCut, 20.6, "21 Hz"},
        {kLowCut, 120.0, "120 Hz"},      {kLowCut, 1000.0, "1000 Hz"},   {kHighCut, 20000.0, "Off"},
        {kHighCut, 19999.999, "Off"},    {kHighCut, 10000.0, "10.0 kHz"},
        {kHighCut, 1000.0, "1.0 kHz"},   {kHighCut, 4550.0, "4.5 kHz"},
        // Where the number shown would be the end's ("20.0 kHz", "20 Hz"), which typed in would set the end.
        {kHighCut, 19990.0, "Off"},      {kHighCut, 19940.0, "19.9 kHz"}, {kLowCut, 20.4, "Off"},
    });
    // A host that types the text back gets the end of the range.
    double value = 0.0;
    ASSERT_TRUE(plugin.GetParam(kLowCut)->StringToValue("Off", value));
    EXPECT_EQ(value, 20.0);
    ASSERT_TRUE(plugin.GetParam(kHighCut)->StringToValue("Off", value));
    EXPECT_EQ(value, 20000.0);
}

// The settings the engine gets, field by field, from values that are not the defaults. A macro engine of its
// own anchors on these values, so the macro targets read as they are.
TEST(IrvoltParams, SettingsFromTheParameters)
{
    NuvelIrvolt plugin;
    const std::pair<int, double> values[] = {
        {kAlgorithm, 2},  {kPreDelay, 42.5}, {kPreDelaySync, 1}, {kPreDelayNote, 9}, {kDecay, 3.25},
        {kSize, 64},      {kDamping, 12},    {kLowDamp, 33},     {kDiffusion, 81},   {kModulation, 7},
        {kBalance, 44},   {kLowCut, 300},    {kHighCut, 6000},   {kWidth, 55},       {kDuck, 25},
        {kDuckRelease, 700}, {kMix, 38},     {kIn, 0},           {kTrack, 1},        {kSend, 1},
    };
    nuvel::test::SetParams(plugin, values);
    MacroEngine macros(kMacroTable, kNumMacros);
    const ReverbSettings s = readIrvoltSettings(plugin.MacroAccess(), macros, 97.0);
    EXPECT_EQ(s.algorithm, 2);
    EXPECT_DOUBLE_EQ(s.preDelayMs, 42.5);
    EXPECT_TRUE(s.preDelaySync);
    EXPECT_EQ(s.preDelayNote, 9);
    EXPECT_EQ(s.tempoBpm, 97.0);
    const std::pair<double ReverbSettings::*, double> fields[] = {
        {&ReverbSettings::decaySeconds, 3.25},   {&ReverbSettings::sizeNorm, 0.64},
        {&ReverbSettings::dampingNorm, 0.12},    {&ReverbSettings::lowDampNorm, 0.33},
        {&ReverbSettings::diffusionNorm, 0.81},  {&ReverbSettings::modulationNorm, 0.07},
        {&ReverbSettings::earlyLateNorm, 0.44},  {&ReverbSettings::lowCutHz, 300.0},
        {&ReverbSettings::highCutHz, 6000.0},    {&ReverbSettings::widthNorm, 0.55},
        {&ReverbSettings::duckNorm, 0.25},       {&ReverbSettings::duckReleaseMs, 700.0},
        {&ReverbSettings::mixNorm, 0.38},
    };
    // Values through the exponential shapes' normalised round trip keep about 1e-12 of their size.
    for (const auto& [field, want] : fields)
        EXPECT_NEAR(s.*field, want, 1e-9 * want) << want;
    EXPECT_FALSE(s.isOn);
    EXPECT_TRUE(s.track);
    EXPECT_TRUE(s.isSend);

    // The cuts' ends mean off, also a hair inside after a host's normalised round trip.
    ExpectCutEndsMeanOff(plugin, kLowCut, kHighCut,
                         [&](auto& q) { return readIrvoltSettings(q.MacroAccess(), macros, 120.0); });
}

// The dials drive their targets on the idle tick, relative to where the preset put them: Default sits on every
// curve, so each target follows its curve exactly.
TEST(IrvoltParams, MacrosMoveTheirTargets)
{
    NuvelIrvolt plugin;
    // The first tick anchors the macros on the preset; then each dial move and the next tick.
    plugin.OnIdleTick();
    const MacroStep steps[] = {
        {kIrvolt, 0, kSize, 20},
        {kIrvolt, 0, kDecay, 0.5},
        {kIrvolt, 100, kSize, 90},
        {kIrvolt, 100, kDecay, 5},
        {kIrvolt, 45, kSize, 48},
        {kIrvolt, 45, kDecay, 1.6},
        {kDistance, 0, kMix, 5},
        {kDistance, 0, kPreDelay, 35},
        {kDistance, 90, kMix, 50},
        {kDistance, 90, kPreDelay, 10.43},
        {kDistance, 100, kMix, 55},
        {kDistance, 100, kPreDelay, 8},
        {kBright, 0, kDamping, 80},
        {kBright, 100, kDamping, 10},
        {kBright, 75, kDamping, 25},
        {kBright, 33, kDamping, 53.6},  // kept to hundredths, not whole
    };
    ExpectMacroSteps(plugin, steps);
}

} // namespace
} // namespace nuvel::irvolt::test
