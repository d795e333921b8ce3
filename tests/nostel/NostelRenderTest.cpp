// `nuvel-host render` through the built NuvelNostel.vst3, measured from outside: Nostel 0 and In off give the
// voice back aligned by the latency the plug-in reports (a look-ahead reported wrong would leave it shifted), and
// the balancer at its defaults keeps the voice about as loud as it came in.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/HostRender.h"
#include "tools/nuvel-host/TestVoice.h"

namespace nuvel::host {
namespace {

const test::VoiceRender Render{NUVEL_NOSTEL_BUNDLE, "nostel-"};

TEST(NostelRender, PassThroughsAreTheVoiceDelayedByTheReportedLatency)
{
    test::ExpectRendersAreTheVoice(Render, {
        {"zero", {"Nostel=0", "Look Ahead=On", "Track=off", "Output=0"}},
        {"zero-track", {"Nostel=0", "Look Ahead=On", "Track=on", "Output=0"}},
        {"off", {"In=off", "Look Ahead=On", "Output=6"}},
    });
}

TEST(NostelRender, DefaultsKeepTheVoiceLevel)
{
    const auto out = Render("default", {"Nostel=50", "In=on", "Mix=100", "Output=0", "Look Ahead=On", "Track=off"});
    const auto voice = MakeTestVoice();
    ASSERT_EQ(out.size(), voice.size());
    double outEnergy = 0.0, inEnergy = 0.0;
    for (size_t ch = 0; ch < voice.size(); ++ch)
        for (size_t i = 0; i < voice[ch].size(); ++i) {
            outEnergy += out[ch][i] * out[ch][i];
            inEnergy += voice[ch][i] * voice[ch][i];
        }
    EXPECT_NEAR(10.0 * std::log10(outEnergy / inEnergy), 0.0, 1.5);
}

} // namespace
} // namespace nuvel::host
