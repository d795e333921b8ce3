// `nuvel-host render` through the built NuvelFarnic.vst3, measured from outside: In off and Depth 0 give the voice
// back aligned by the latency the plug-in reports (the 5 ms look-ahead reported wrong would leave it shifted), and
// a deep squash makes the voice denser: its quiet moments come up against its loud ones.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/HostRender.h"
#include "tools/nuvel-host/TestVoice.h"

namespace nuvel::host {
namespace {

const test::VoiceRender Render{NUVEL_FARNIC_BUNDLE, "farnic-"};

TEST(FarnicRender, PassThroughsAreTheVoiceDelayedByTheReportedLatency)
{
    test::ExpectRendersAreTheVoice(Render, {
        {"off-lookahead", {"In=off", "Look Ahead=On", "Track=off", "Output=6"}},
        {"depth-zero", {"Depth=0", "Look Ahead=On", "Track=off"}},
        {"off-track", {"In=off", "Look Ahead=On", "Track=on"}},
    });
}

// The spread between the loud and the quiet 10 ms pieces of the voice (their RMS in dB, 90th against 30th
// percentile among the pieces that are not silence).
double SpreadDb(const std::vector<double>& x)
{
    std::vector<double> pieces;
    for (size_t i = 0; i + 480 <= x.size(); i += 480) {
        double sum = 0.0;
        for (size_t k = i; k < i + 480; ++k)
            sum += x[k] * x[k];
        const double db = 10.0 * std::log10(sum / 480.0 + 1e-30);
        if (db > -70.0)
            pieces.push_back(db);
    }
    if (pieces.size() < 10)
        return 0.0;
    std::sort(pieces.begin(), pieces.end());
    return pieces[pieces.size() * 9 / 10] - pieces[pieces.size() * 3 / 10];
}

TEST(FarnicRender, ADeepSquashNarrowsTheVoiceDynamics)
{
    const auto out = Render("deep", {"Depth=80", "Depth Mode=Squeeze", "In=on", "Mix=100", "Auto Level=off",
                                     "Low Upper Line=-30", "Mid Upper Line=-30", "High Upper Line=-32",
                                     "Low Lower Line=-50", "Mid Lower Line=-50", "High Lower Line=-50"});
    const auto voice = MakeTestVoice();
    ASSERT_EQ(out.size(), voice.size());
    EXPECT_LT(SpreadDb(out[0]), SpreadDb(voice[0]) - 3.0);
}

} // namespace
} // namespace nuvel::host
