// JOSSEL's factory presets as an instance holds them: the 14 names in order, each preset's values, every other
// parameter at its default, Track kept across a load and a fresh instance on "Default". The macro-driven columns
// come from the curves, halves of a hundredth rounded away from zero (3.045 gives 3.05, 10.895 gives 10.9).
#include <map>

#include "plugins/jossel/JosselPresets.h"
#include "tests/jossel/JosselTestKit.h"

namespace nuvel::jossel::test {
namespace {

struct Expected {
    const char* name;
    double input, output, attack, release, ratio, scHpf, mix, jossel, speed, makeup, headroom;
};

const Expected kPresets[] = {
    {"Default", -0.15, -0.14, 3.2, 4.25, 0, 0, 100, 15, 45, 5.23, 0},
    {"Gentle Touch", -5.12, -0.14, 3.4, 4, 0, 0, 100, 0, 40, 7.52, 0},
    {"Upfront Lead", 6.94, -0.3, 2.6, 5, 0, 1, 100, 45, 60, 2.71, 0},
    {"Smooth Singer", 8.01, 0.49, 4.6, 2.5, 0, 0, 100, 50, 10, 2.38, 0},
    {"Loud Singer Tamer", 10.04, 0.22, 3.8, 3.5, 1, 1, 100, 70, 30, 3.24, 0},
    {"Rap Jossel", 8.27, -0.88, 1.6, 6.25, 1, 1, 100, 60, 85, 3.65, 0},
    {"Consonant Snap", 8.01, -0.89, 1, 7, 0, 1, 100, 50, 100, 2.38, 0},
    {"Backing Vocals Tight", 12.77, 0.21, 3.8, 3.5, 2, 2, 100, 90, 30, 3.21, 0},
    {"In Your Face", 12.26, -0.17, 2.6, 5, 2, 0, 100, 85, 60, 3.05, 0},
    {"Whisper Up Close", 10.9, -0.62, 2.2, 5.5, 1, 1, 100, 75, 70, 3.06, 0},
    {"Ad-lib Bite", 10.04, -0.76, 1.8, 6, 1, 0, 100, 70, 80, 3.24, 0},
    {"Aggressive Hook", 14.36, -0.19, 3, 4.5, 2, 0, 100, 100, 50, 2.98, 0},
    {"Parallel Crush", 14.36, 0, 1, 7, 2, 1, 50, 100, 100, 2.98, 0},
    {"Peaks Only", 14.36, -15.54, 1.4, 6.5, 2, 0, 100, 100, 90, 2.98, 20},
};

std::map<int, double> ListedValues(const Expected& e)
{
    return {{kInputGain, e.input}, {kOutputGain, e.output}, {kAttack, e.attack}, {kRelease, e.release},
            {kRatio, e.ratio},     {kScHpf, e.scHpf},       {kMix, e.mix},       {kJossel, e.jossel},
            {kSpeed, e.speed},     {kMakeup, e.makeup},     {kHeadroom, e.headroom}, {kPower, 1},
            {kAutoLevel, 1}};
}

void ExpectHolds(const NuvelJossel& plugin, const Expected& e, const std::map<int, double>& kept = {})
{
    std::map<int, double> values = ListedValues(e);
    for (const auto& [index, value] : kept)
        values[index] = value;
    nuvel::test::ExpectHoldsValues(plugin, e.name, values);
}

TEST(JosselPresets, EveryPresetLoadsItsValues)
{
    auto plugin = MakeJossel();
    nuvel::test::ExpectPresetRows(*plugin, kTrack, kPresets, ListedValues);
}

TEST(JosselPresets, FreshInstanceHoldsDefault)
{
    auto plugin = MakeJossel();
    ExpectHolds(*plugin, kPresets[0]);
}

// Track keeps its value; Meter, Wide Gain and Voicing return to their defaults.
TEST(JosselPresets, LoadKeepsTrack)
{
    for (const double track : {0.0, 1.0}) {
        auto plugin = MakeJossel();
        SetParam(*plugin, kTrack, track);
        SetParam(*plugin, kMeter, 2);
        SetParam(*plugin, kWideGain, 1);
        SetParam(*plugin, kVoicing, 1);
        ASSERT_TRUE(plugin->RestorePreset(13));
        ExpectHolds(*plugin, kPresets[13], {{kTrack, track}});
    }
}

} // namespace
} // namespace nuvel::jossel::test
