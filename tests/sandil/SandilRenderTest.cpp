// SANDIL through its built library, measured from outside: a 196 Hz vowel rendered by `nuvel-host render` with
// Pitch +12 comes out an octave up (its fundamental measured by autocorrelation of the output file), on the Fast and
// the Studio slot; Formant In off gives the test voice back aligned by the reported latency.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/HostRender.h"
#include "tests/support/VoiceRenderSupport.h"

namespace nuvel::host {
namespace {

TEST(SandilRender, PitchMovesTheNotes)
{
    struct Case {
        const char* name;
        std::vector<std::string> params;
        double expectedHz;
    };
    const Case cases[] = {
        {"octave-up-fast", {"Pitch=12", "Quality=Fast"}, 392.0},
        {"octave-up-studio", {"Pitch=12", "Quality=Studio"}, 392.0},
        {"fifth-down-deeper", {"Pitch=-7", "Formant=-4"}, 196.0 * std::exp2(-7.0 / 12.0)},
        {"much-lighter-same-notes", {"Formant=8"}, 196.0},
    };
    const std::filesystem::path input = test::VowelFile("sandil-196", 196.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> params = {"Formant In=In", "Mix=100"};
        params.insert(params.end(), c.params.begin(), c.params.end());
        const auto out = test::RenderThroughHost(NUVEL_SANDIL_BUNDLE, input.string(), "sandil-" + std::string(c.name),
                                                 params);
        ASSERT_EQ(out.size(), 2u) << "mono in, stereo out";
        EXPECT_EQ(out[0], out[1]);
        EXPECT_NEAR(test::centsBetween(test::OutputF0(out[0]), c.expectedHz), 0.0, 5.0);
    }
    std::filesystem::remove(input);
}

// A latency reported one sample wrong would leave errors of the size of the voice's sample-to-sample steps.
TEST(SandilRender, OutIsTheVoiceDelayedByTheReportedLatency)
{
    for (const char* quality : {"Fast", "Studio"}) {
        SCOPED_TRACE(quality);
        const auto out = test::RenderThroughHost(NUVEL_SANDIL_BUNDLE, "test-voice", std::string("sandil-out-") + quality,
                                                 {"Formant In=Out", std::string("Quality=") + quality});
        EXPECT_LT(test::WorstDifferenceFromVoice(out), 1e-6);
    }
}

} // namespace
} // namespace nuvel::host
