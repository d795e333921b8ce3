// PARVEL's factory presets as an instance holds them: the 13 names in order, each preset's values with every other
// parameter at its default, a fresh instance on "Default", and Track kept across loads.
#include <map>

#include "tests/parvel/ParvelTestKit.h"

namespace nuvel::parvel::test {
namespace {

struct Expected {
    const char* name;
    double parvel, speed, thresholdDb, ratio, attackMs, releaseMs, kneeDb, makeupDb, mix;
    int scHpf;
};

const Expected kPresets[] = {
    {"Default", 47, 60, -21.16, 3.85, 6.6, 156, 6, 1.37, 100, kScHpfOff},
    {"Barely There", 27, 60, -15.56, 2.85, 6.6, 156, 6, 1.11, 100, kScHpfOff},
    {"Clean Leveler", 57, 55, -24.52, 5.12, 7.3, 168, 12, 0.68, 100, kScHpfOff},
    {"Peak Guard", 32, 100, -16.96, 3.1, 1, 60, 0, 2.2, 100, kScHpfOff},
    {"Word Evener", 62, 65, -26.32, 5.92, 5.9, 144, 12, 0.42, 100, kScHpfOff},
    {"Shout Tamer", 52, 75, -22.72, 4.32, 4.5, 120, 3, 1.23, 100, kScHpfOff},
    {"Slow Ride", 47, 15, -21.16, 3.85, 23.4, 334, 12, 0.46, 100, kScHpfOff},
    {"Punch Through", 72, 30, -29.92, 7.52, 16.8, 268, 6, -0.69, 60, kScHpfOff},
    {"Tight Rap", 77, 100, -31.72, 8.32, 1, 60, 6, 0.53, 100, kScHpf60},
    {"Fast Clamp", 87, 100, -35.32, 9.92, 1, 60, 0, 0.13, 100, kScHpfOff},
    {"Hook Lock", 87, 95, -35.32, 9.92, 1.7, 72, 12, -0.19, 100, kScHpfOff},
    {"Broadcast Voice", 87, 100, -35.32, 9.92, 1, 60, 6, 0.08, 100, kScHpf120},
    {"Parallel Slam", 100, 100, -40, 12, 1, 60, 6, 1.43, 45, kScHpfOff},
};

// What the preset sets, the common settings included; every other parameter takes its default.
std::map<int, double> ValuesOf(const Expected& e)
{
    return {
        {kParvel, e.parvel},   {kSpeed, e.speed},     {kThreshold, e.thresholdDb}, {kRatio, e.ratio},
        {kAttack, e.attackMs}, {kRelease, e.releaseMs}, {kKnee, e.kneeDb},       {kMakeup, e.makeupDb},
        {kMix, e.mix},         {kScHpf, double(e.scHpf)}, {kAutoMakeup, 1},       {kDetector, kDetectorPeak},
        {kRmsWindow, 10},      {kAutoRelease, 0},     {kLookahead, 1},             {kIn, 1},
        {kAutoLevel, 1},
    };
}

TEST(ParvelPresets, EveryPresetHoldsItsValues)
{
    auto plugin = MakeParvel();
    // Each loaded over every other parameter moved off its default, so that a value the preset leaves out shows.
    // The macro targets are the curves' values to hundredths, exactly as listed.
    ::nuvel::test::ExpectPresetRows(*plugin, kTrack, kPresets, ValuesOf);
}

TEST(ParvelPresets, AFreshInstanceHoldsDefault)
{
    auto plugin = MakeParvel();
    EXPECT_EQ(plugin->CurrentPresetName(), "Default");
    ::nuvel::test::ExpectHoldsValues(*plugin, kPresets[0].name, ValuesOf(kPresets[0]));
}

// The side-chain filter comes with the preset; Track stays as the user set it.
TEST(ParvelPresets, LoadsSetTheFilterAndKeepTrack)
{
    struct Case {
        int preset;
        bool isTrack;
        int scHpf;
    };
    const Case cases[] = {{8, true, kScHpf60}, {11, true, kScHpf120}, {0, true, kScHpfOff}, {11, false, kScHpf120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(kPresets[c.preset].name);
        auto plugin = MakeParvel();
        SetParam(*plugin, kTrack, c.isTrack ? 1 : 0);
        ASSERT_TRUE(plugin->RestorePreset(c.preset));
        EXPECT_EQ(plugin->GetParam(kScHpf)->Value(), c.scHpf);
        EXPECT_EQ(plugin->GetParam(kTrack)->Bool(), c.isTrack);
    }
}

} // namespace
} // namespace nuvel::parvel::test
