// IRVOLT's parameter table as the host sees it, the value texts, the settings the engine is given and the three
// macros as they move their targets.
#include <string>

#include "dsp/FxCommon.h"
#include "tests/plugins/IrvoltTestKit.h"
#include "tests/support/PluginTableKit.h"

namespace nuvel::irvolt::test {
namespace {

using nuvel::test::ExpectCutEndsMeanOff;
using nuvel::test::ExpectListParams;
using nuvel::test::ExpectMacroMoves;
using nuvel::test::ExpectRealParams;

TEST(IrvoltParams, TableAsDeclared)
{
    NuvelIrvolt plugin;
    ASSERT_EQ(plugin.NParams(), kNumParams);
    ExpectRealParams(plugin, {
        {kPreDelay, "Pre-Delay", 0, 250, 20, "ms", false},   {kDecay, "Decay", 0.2, 20, 1.8, "s", true},
        {kSize, "Size", 0, 100, 50, "%", false},             {kDamping, "Damping", 0, 100, 40, "%", false},
        {kLowDamp, "Low Damp", 0, 100, 20, "%", false},      {kDiffusion, "Diffusion", 0, 100, 70, "%", false},
        {kModulation, "Modulation", 0, 100, 30, "%", false}, {kBalance, "Early/Late", 0, 100, 60, "%", false},
        {kLowCut, "Low Cut", 20, 1000, 120, "", true},       {kHighCut, "High Cut", 1000, 20000, 10000, "", true},
        {kWidth, "Width", 0, 100, 100, "%", false},          {kDuck, "Duck", 0, 100, 0, "%", false},
        {kDuckRelease, "Duck Release", 50, 2000, 300, "ms", true}, {kMix, "Mix", 0, 100, 25, "%", false},
        {kDistance, "Distance", 0, 100, 30, "%", false},     {kIrvolt, "Irvolt", 0, 100, 45, "%", false},
        {kBright, "Bright", 0, 100, 50, "%", false},
    });

    std::vector<std::string> notes;
    for (const NoteValue& note : kPreDelayNotes)
        notes.push_back(note.name);
    ExpectListParams(plugin, {
        {kAlgorithm, "Algorithm", 0, {"Plate", "Hall", "Room"}},
        {kPreDelaySync, "Pre-Delay Sync", 0, {"off", "on"}},
        {kPreDelayNote, "Pre-Delay Note", 5, notes},
        {kIn, "In", 1, {"off", "on"}},
        {kTrack, "Track", 0, {"off", "on"}},
        {kSend, "Send", 0, {"off", "on"}},
    });
}

TEST(IrvoltParams, CutsShowOffAtTheirEnds)
{
    NuvelIrvolt plugin;
    struct Row {
        int index;
        double value;
        const char* text;
    };
    const Row rows[] = {
        {kLowCut, 20.0, "Off"},          {kLowCut, 20.000001, "Off"},    {kLowCut, 20.6, "21 Hz"},
        {kLowCut, 120.0, "120 Hz"},      {kLowCut, 1000.0, "1000 Hz"},   {kHighCut, 20000.0, "Off"},
        {kHighCut, 19999.999, "Off"},    {kHighCut, 19990.0, "20.0 kHz"}, {kHighCut, 10000.0, "10.0 kHz"},
        {kHighCut, 1000.0, "1.0 kHz"},   {kHighCut, 4550.0, "4.5 kHz"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(plugin.GetParam(r.index)->GetDisplay(r.value), r.text) << r.value;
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
    for (const auto& [index, value] : values)
        SetParam(plugin, index, value);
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
    ExpectMacroMoves(plugin, {
        {kIrvolt, 0, {{kSize, 20}, {kDecay, 0.5}}},
        {kIrvolt, 100, {{kSize, 90}, {kDecay, 5}}},
        {kIrvolt, 45, {{kSize, 48}, {kDecay, 1.6}}},
        {kDistance, 0, {{kMix, 5}, {kPreDelay, 35}}},
        {kDistance, 90, {{kMix, 50}, {kPreDelay, 10.43}}},
        {kDistance, 100, {{kMix, 55}, {kPreDelay, 8}}},
        {kBright, 0, {{kDamping, 80}}},
        {kBright, 100, {{kDamping, 10}}},
        {kBright, 75, {{kDamping, 25}}},
    });
}

} // namespace
} // namespace nuvel::irvolt::test
