// The tail GASTRIL reports to its host, against the ring measured at its output (tests/support/TailKit.h): the
// repeats end within the reported tail and the report is not far beyond them; a feedback that holds reports an
// infinite tail. The idle tick takes up a new feedback.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/gastril/NuvelGastril.h"
#include "tests/support/PluginTestKit.h"
#include "tests/support/TailKit.h"

namespace nuvel::gastril::test {
namespace {

using nuvel::test::ExpectTailsCoverTheRing;
using nuvel::test::SetParam;

constexpr double kRate = 48000;
// The report counts repeats from a loop at its limit (twice full scale) down to -120 dBFS at the cuts' best
// gain, and the drive stage's ring after the last one; the measured ring (a full-scale 1 kHz sine or full-scale
// noise, the repeats' level set by the mix) ends a few repeats sooner: 1.1 to 2 times sooner over the cases below,
// the most where the time is short and the drive stage's ring is most of the tail. Within this factor the
// report stays a useful size.
constexpr double kMaxOverFactor = 2.5;

struct TailCase {
    const char* what;
    double timeMs; // free time
    double feedbackPercent;
    double lowCutHz;  // 20: off
    double highCutHz; // 20000: off
    double mixPercent;
};

std::unique_ptr<NuvelGastril> Prepared(const TailCase& c)
{
    auto plugin = std::make_unique<NuvelGastril>();
    const std::pair<int, double> settings[] = {
        {kTimeMode, 0},        {kTime, c.timeMs},         {kFeedback, c.feedbackPercent},
        {kLowCut, c.lowCutHz}, {kHighCut, c.highCutHz},   {kMix, c.mixPercent},
        {kHalfTime, 0},        {kIn, 1}};
    nuvel::test::SetParams(*plugin, settings);
    EXPECT_TRUE(plugin->PrepareProcessing(kRate, 512));
    return plugin;
}

TEST(GastrilTail, ReportedTailCoversTheRingAndIsNotFarBeyondIt)
{
    const TailCase cases[] = {
        {"one repeat", 250, 0, 200, 6000, 25},
        {"the defaults' loop", 375, 35, 200, 6000, 25},
        {"a long loop, full wet, no cuts", 600, 80, 20, 20000, 100},
        {"above 100 %: the loop swells, then falls to 2 - feedback", 300, 105, 200, 6000, 50},
        {"the shortest time", 5, 90, 200, 6000, 50},
    };
    ExpectTailsCoverTheRing(cases, Prepared, kRate, kMaxOverFactor);
}

TEST(GastrilTail, FeedbackThatHoldsIsAnInfiniteTail)
{
    // The loop without cuts at exactly 100 % repeats for ever.
    EXPECT_TRUE(Prepared({"held", 375, 100, 20, 20000, 25})->GetTailIsInfinite());
    EXPECT_FALSE(Prepared({"cut", 375, 99, 20, 20000, 25})->GetTailIsInfinite());
}

TEST(GastrilTail, IdleTickTakesUpANewFeedback)
{
    auto plugin = Prepared({"short", 375, 10, 200, 6000, 25});
    const int before = plugin->GetTailSize();
    SetParam(*plugin, kFeedback, 100.0);
    SetParam(*plugin, kLowCut, 20.0);
    SetParam(*plugin, kHighCut, 20000.0);
    EXPECT_EQ(plugin->GetTailSize(), before);
    plugin->OnIdleTick();
    EXPECT_TRUE(plugin->GetTailIsInfinite());
    SetParam(*plugin, kFeedback, 10.0);
    SetParam(*plugin, kLowCut, 200.0);
    SetParam(*plugin, kHighCut, 6000.0);
    plugin->OnIdleTick();
    EXPECT_EQ(plugin->GetTailSize(), before);
}

} // namespace
} // namespace nuvel::gastril::test
