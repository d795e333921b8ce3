// The tail IRVOLT reports to its host, against the ring measured at its output (tests/support/TailKit.h): the sound
// ends within the reported tail, and the report is not far beyond it. The idle tick takes up a new Decay, and
// every change that sets the tail.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/irvolt/NuvelIrvolt.h"
#include "tests/support/PluginTestKit.h"
#include "tests/support/TailKit.h"

namespace nuvel::irvolt::test {
namespace {

using nuvel::test::ExpectTailsCoverTheRing;
using nuvel::test::SetParam;

constexpr double kRate = 48000;
// The report covers a full-scale input at the frequency the decay is set for and above the tank's fullest level;
// the measured ring (a full-scale 1 kHz sine or full-scale noise) reaches -120 dBFS sooner, as the decay is shorter
// away from 1 kHz and the mix lowers the wet level: 1.07 to 1.46 times sooner over the cases below. Within this
// factor the report stays a useful size.
constexpr double kMaxOverFactor = 2.5;

struct TailCase {
    const char* what;
    int algorithm; // 0 Plate, 1 Hall, 2 Room
    double decaySeconds;
    double sizePercent;
    double preDelayMs;
    double mixPercent;
    double dampingPercent = 40;
    double lowDampPercent = 20;
};

std::unique_ptr<NuvelIrvolt> Prepared(const TailCase& c)
{
    auto plugin = std::make_unique<NuvelIrvolt>();
    const std::pair<int, double> settings[] = {{kAlgorithm, double(c.algorithm)}, {kDecay, c.decaySeconds},
                                               {kSize, c.sizePercent},          {kPreDelay, c.preDelayMs},
                                               {kPreDelaySync, 0},              {kMix, c.mixPercent},
                                               {kDamping, c.dampingPercent}, {kLowDamp, c.lowDampPercent},
                                               {kIn, 1}};
    nuvel::test::SetParams(*plugin, settings);
    EXPECT_TRUE(plugin->PrepareProcessing(kRate, 512));
    return plugin;
}

TEST(IrvoltTail, ReportedTailCoversTheRingAndIsNotFarBeyondIt)
{
    const TailCase cases[] = {
        {"Room at the shortest decay", 2, 0.2, 20, 0, 25},
        {"Plate at its defaults", 0, 1.8, 50, 20, 25},
        {"Hall, large, full wet, the longest pre-delay", 1, 6.0, 100, 250, 100},
        {"Hall at the longest decay, full wet", 1, 20.0, 100, 0, 100},
        // The lines' gain matched at 1 kHz under heavy damping leaves the lows ringing longer than the decay.
        {"Hall, heavy damping, no low damp", 1, 8.0, 10, 0, 100, 90, 0},
    };
    ExpectTailsCoverTheRing(cases, Prepared, kRate, kMaxOverFactor);
}

TEST(IrvoltTail, IdleTickTakesUpANewDecay)
{
    auto plugin = Prepared({"Plate", 0, 1.0, 50, 0, 25});
    const int before = plugin->GetTailSize();
    SetParam(*plugin, kDecay, 10.0);
    EXPECT_EQ(plugin->GetTailSize(), before);
    plugin->OnIdleTick();
    // Ten times the decay: the decay's part of the tail grows tenfold, the rest stays.
    EXPECT_GT(plugin->GetTailSize(), 8 * before);
    EXPECT_EQ(plugin->GetTailSize(), Prepared({"Plate", 0, 10.0, 50, 0, 25})->GetTailSize());
}

// One instance through a run of changes to what sets the tail, each taken up by the idle ticks: it tells what a
// fresh instance tells.
TEST(IrvoltTail, IdleTickFollowsEveryChangeThatSetsTheTail)
{
    using Change = nuvel::test::TailChange<NuvelIrvolt>;
    const Change changes[] = {
        {"nothing", [](NuvelIrvolt&) {}},
        {"Decay", [](NuvelIrvolt& p) { SetParam(p, kDecay, 6.0); }},
        {"the IRVOLT macro (size and decay)", [](NuvelIrvolt& p) { SetParam(p, kIrvolt, 95.0); }},
        // The shortest note, so that the pre-delay stays under its longest at both tempos.
        {"a pre-delay synced to a 1/64 note",
         [](NuvelIrvolt& p) {
             SetParam(p, kPreDelaySync, 1);
             SetParam(p, kPreDelayNote, 0);
         }},
        {"the host's tempo", [](NuvelIrvolt&) {}, 60.0},
        {"the rate", [](NuvelIrvolt& p) { ASSERT_TRUE(p.PrepareProcessing(96000.0, 512)); }, 60.0},
        {"Decay again", [](NuvelIrvolt& p) { SetParam(p, kDecay, 1.5); }, 60.0},
    };
    auto plugin = Prepared({"Plate", 0, 1.0, 50, 0, 25});
    nuvel::test::ExpectIdleTailFollows(*plugin, changes);
}

} // namespace
} // namespace nuvel::irvolt::test
