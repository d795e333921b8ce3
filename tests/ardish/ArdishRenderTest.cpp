// ARDISH through its built bundle, measured from outside with `nuvel-host render`: In off gives the voice back
// aligned by the reported latency on every delay (look-ahead, linear phase), and a zone held far down lowers
// the voice.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/HostRender.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::host {
namespace {

const test::VoiceRender Render{NUVEL_ARDISH_BUNDLE, "ardish-"};

// A latency reported one sample wrong would leave errors of the size of the voice's sample-to-sample steps.
TEST(ArdishRender, InOffIsTheVoiceDelayedByTheReportedLatency)
{
    test::ExpectRendersAreTheVoice(Render, {
        {"off", {"In=off"}},
        {"off-lookahead", {"In=off", "Look Ahead=On"}},
        {"off-linear", {"In=off", "Look Ahead=On", "Phase=Linear"}},
        {"off-linear-track", {"In=off", "Phase=Linear", "Track=on"}},
    });
}

TEST(ArdishRender, AZoneHeldFarDownLowersTheVoice)
{
    const std::vector<std::string> wide = {"Auto Level=off", "R1 Freq=1000", "R1 Width=6", "R2 On=off"};
    std::vector<std::string> held = wide;
    held.insert(held.end(), {"R1 Line=-60", "R1 Range=-12", "R1 Strength=20"});
    const auto dry = Render("dry", {"In=off"});
    const auto down = Render("down", held);
    ASSERT_EQ(dry.size(), 2u);
    ASSERT_EQ(down.size(), 2u);
    EXPECT_LT(test::RmsDb(down[0], 0) - test::RmsDb(dry[0], 0), -6.0);
}

} // namespace
} // namespace nuvel::host
