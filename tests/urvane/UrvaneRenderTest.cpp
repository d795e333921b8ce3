// `nuvel-host render` through the built NuvelUrvane.vst3, measured from outside: a steady sine 6 dB under or over
// the target is ridden to the target within the 0.25 dB dead band, and at Mix 0 the test voice comes back
// unchanged once the render has taken off the latency the plug-in reports (10 ms, none with Track).
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/HostRender.h"
#include "tests/support/PluginTestKit.h"
#include "tests/support/RenderTestKit.h"

namespace nuvel::host {
namespace {

constexpr double kRate = 48000.0;

// Every processing parameter stated: a fresh instance holds "Default", with Auto Level on.
const std::vector<std::string> kPlain = {
    "Target=-18", "Range Up=12", "Range Down=12", "Speed=13.42", "Floor=-45",     "SC HPF=80 Hz",
    "Output=0",   "Lookahead=on", "Rider In=In",  "Track=off",   "Mix=100",       "Auto Level=off",
};

TEST(UrvaneRender, SteadySinesAreRiddenToTheTarget)
{
    for (const double rmsDb : {-24.0, -12.0}) {
        SCOPED_TRACE(testing::Message() << rmsDb << " dBFS RMS");
        const std::vector<double> sine = test::Sine(1000, std::sqrt(2.0) * std::pow(10.0, rmsDb / 20.0), kRate,
                                                    size_t(3 * kRate));
        const auto out = rendertest::RenderSignal(NUVEL_URVANE_BUNDLE, "urvane-render", "ride", {sine, sine}, kRate,
                                                  kPlain);
        ASSERT_EQ(out.size(), 2u);
        for (const auto& channel : out) {
            // The last second: the fader has stopped inside the dead band, on the side it came from.
            const double outDb = test::RmsDb(channel, size_t(2 * kRate));
            if (rmsDb < -18.0) {
                EXPECT_GE(outDb, -18.0 - 0.26);
                EXPECT_LE(outDb, -18.0 + 0.01);
            } else {
                EXPECT_LE(outDb, -18.0 + 0.26);
                EXPECT_GE(outDb, -18.0 - 0.01);
            }
        }
    }
}

// A latency reported one sample wrong would leave errors of the size of the voice's sample-to-sample steps.
TEST(UrvaneRender, MixZeroIsTheVoiceAlignedByTheReportedLatency)
{
    for (const char* track : {"Track=off", "Track=on"}) {
        SCOPED_TRACE(track);
        std::vector<std::string> params = kPlain;
        params.insert(params.end(), {"Mix=0", "Output=6", track});
        EXPECT_LT(test::WorstDifferenceFromVoice(
                      test::RenderThroughHost(NUVEL_URVANE_BUNDLE, "test-voice", "urvane-mix0", params)),
                  1e-6);
    }
}

} // namespace
} // namespace nuvel::host
