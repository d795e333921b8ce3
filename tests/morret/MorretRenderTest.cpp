// MORRET through its built library, measured from outside: a synthetic vowel rendered by `nuvel-host render` lands
// on the scale's note (its fundamental measured by autocorrelation of the output file), on the Fast and the Studio
// chain; Morret In off gives the test voice back aligned by the reported latency.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/HostRender.h"
#include "tests/support/VoiceRenderSupport.h"

namespace nuvel::host {
namespace {

TEST(MorretRender, AVowelLandsOnTheScaleNote)
{
    struct Case {
        const char* name;
        double sungMidi;
        std::vector<std::string> params;
        double expectedHz;
    };
    // Morret 100 corrects at once, Human 0 holds the note steady; every case names its key and scale.
    const std::vector<std::string> hard = {"Morret=100", "Human=0", "Tuning=440"};
    const Case cases[] = {
        {"c-major-fast", 61.4, {"Key=C", "Scale=Major", "Quality=Fast"}, 293.66},
        {"c-major-studio", 61.4, {"Key=C", "Scale=Major", "Quality=Studio"}, 293.66},
        {"chromatic-fast", 61.4, {"Key=C", "Scale=Chromatic", "Quality=Fast"}, 277.18},
        {"chromatic-studio", 61.4, {"Key=C", "Scale=Chromatic", "Quality=Studio"}, 277.18},
        {"a-minor-fast", 56.3, {"Key=A", "Scale=Minor", "Quality=Fast"}, 220.0},
        {"e-major-studio", 67.2, {"Key=E", "Scale=Major", "Quality=Studio"}, 415.30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path input = test::VowelFile(c.name, 440.0 * std::exp2((c.sungMidi - 69.0) / 12.0));
        std::vector<std::string> params = hard;
        params.insert(params.end(), c.params.begin(), c.params.end());
        const auto out = test::RenderThroughHost(NUVEL_MORRET_BUNDLE, input.string(), "morret-" + std::string(c.name),
                                                 params);
        std::filesystem::remove(input);
        ASSERT_EQ(out.size(), 2u) << "mono in, stereo out";
        EXPECT_EQ(out[0], out[1]);
        EXPECT_NEAR(test::centsBetween(test::OutputF0(out[0]), c.expectedHz), 0.0, 3.0);
    }
}

// A latency reported one sample wrong would leave errors of the size of the voice's sample-to-sample steps.
TEST(MorretRender, OutIsTheVoiceDelayedByTheReportedLatency)
{
    for (const char* quality : {"Fast", "Studio"}) {
        SCOPED_TRACE(quality);
        const auto out = test::RenderThroughHost(NUVEL_MORRET_BUNDLE, "test-voice", std::string("morret-out-") + quality,
                                                 {"Morret In=Out", std::string("Quality=") + quality});
        EXPECT_LT(test::WorstDifferenceFromVoice(out), 1e-6);
    }
}

} // namespace
} // namespace nuvel::host
