// TOLVEN through its built bundle, measured from outside with `nuvel-host render`: In off and Tolven 0 give the
// voice back aligned by the reported latency, with and without the look-ahead and in both splits; the Full Squeeze
// holds the voice down.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/HostRender.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::host {
namespace {

const test::VoiceRender Render{NUVEL_TOLVEN_BUNDLE, "tolven-"};

// A latency reported one sample wrong would leave errors of the size of the voice's sample-to-sample steps.
TEST(TolvenRender, OffPathsAreTheVoiceDelayedByTheReportedLatency)
{
    test::ExpectRendersAreTheVoice(Render, {
        {"off", {"In=off"}},
        {"off-nolookahead", {"In=off", "Look Ahead=Off"}},
        {"off-classic", {"In=off", "Split=Classic"}},
        {"zero", {"Tolven=0"}},
        {"zero-track", {"Tolven=0", "Track=on"}},
    });
}

TEST(TolvenRender, HeldBandsLowerTheVoice)
{
    std::vector<std::string> held = {"Auto Level=off", "Output=0"};
    for (int band = 1; band <= 4; ++band) {
        held.push_back("B" + std::to_string(band) + " Line=-60");
        held.push_back("B" + std::to_string(band) + " Range=-12");
    }
    const auto dry = Render("dry", {"In=off"});
    const auto down = Render("down", held);
    ASSERT_EQ(dry.size(), 2u);
    ASSERT_EQ(down.size(), 2u);
    EXPECT_LT(test::RmsDb(down[0], 0) - test::RmsDb(dry[0], 0), -6.0);
}

} // namespace
} // namespace nuvel::host
