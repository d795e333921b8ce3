// `nuvel-host render` through the built NuvelKethra.vst3, measured from outside: at Mix 0 the voice comes back
// unchanged, aligned by the latency the plug-in reports on each path, and with Limit on a hard-driven voice never
// passes the ceiling.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/HostRender.h"
#include "tools/nuvel-host/TestVoice.h"

namespace nuvel::host {
namespace {

const test::VoiceRender Render{NUVEL_KETHRA_BUNDLE, "kethra-"};

// A latency reported one sample wrong would leave errors of the size of the voice's sample-to-sample steps.
TEST(KethraRender, MixZeroIsTheVoiceDelayedByTheReportedLatency)
{
    test::ExpectRendersAreTheVoice(Render, {
        {"fir", {"Mix=0", "Limit=off", "Track=off"}},
        {"limit", {"Mix=0", "Limit=on", "Track=off", "Auto Level=off"}},
        {"track", {"Mix=0", "Limit=on", "Track=on"}},
    });
}

TEST(KethraRender, LimitHoldsTheCeilingOfAHardDrivenVoice)
{
    const auto out = Render("ceiling", {"Drive=18", "Kethra=100", "Ceiling=-3", "Limit=on", "Track=off",
                                        "Auto Level=off", "Mix=100"});
    ASSERT_EQ(out.size(), 2u);
    const auto voice = MakeTestVoice();
    const double ceiling = std::pow(10.0, -3.0 / 20.0);
    double worst = 0.0, outEnergy = 0.0, inEnergy = 0.0;
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < out[ch].size(); ++i) {
            worst = std::max(worst, std::fabs(out[ch][i]));
            outEnergy += out[ch][i] * out[ch][i];
            inEnergy += voice[ch][i] * voice[ch][i];
        }
    EXPECT_LE(worst, ceiling * (1.0 + 1e-6));
    EXPECT_GT(worst, 0.9 * ceiling);
    EXPECT_GT(10.0 * std::log10(outEnergy / inEnergy), 6.0); // much louder than the voice
}

} // namespace
} // namespace nuvel::host
