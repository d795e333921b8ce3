// `nuvel-host render` of an impulse through the built NuvelTivarn.vst3 and .clap, measured from outside: in Send
// mode with two voices, Time 20 ms and the rest at 0 the two added singers come out on both sides as 1 / sqrt 2,
// 1200 and 1680 samples after the impulse less the look-ahead the host compensates (144 reported); with Track
// there is no look-ahead and nothing to compensate, so the file is the same.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/HostRender.h"
#include "tests/support/RenderTestKit.h"

namespace nuvel::test {
namespace {

constexpr double kRate = 48000;
constexpr size_t kImpulseAt = 4800;
constexpr size_t kLookAhead = 144;

TEST(TivarnRender, SendImpulseComesOutAtTheVoiceDelays)
{
    const std::string impulse = rendertest::ImpulseFile("tivarn", "impulse.wav", 0.5, kImpulseAt, kRate);
    const std::vector<std::string> plain = {"Mode=Send", "Voices=2", "Time=20", "Detune=0", "Humanize=0", "Width=0",
                                            "Tone=0", "Doubles=0", "Mix=100", "Tivarn In=In"};
    std::vector<std::string> bundles = {NUVEL_TIVARN_BUNDLE};
#ifdef NUVEL_TIVARN_CLAP
    bundles.push_back(NUVEL_TIVARN_CLAP);
#endif
    for (const std::string& bundle : bundles) {
        for (const char* track : {"Track=off", "Track=on"}) {
            SCOPED_TRACE(bundle + " " + track);
            std::vector<std::string> params = plain;
            params.push_back(track);
            const auto out = RenderThroughHost(bundle, impulse, "tivarn-send", params);
            ASSERT_EQ(out.size(), 2u);
            for (size_t ch = 0; ch < 2; ++ch) {
                for (size_t i = 0; i < out[ch].size(); ++i) {
                    const bool isTap = i == kImpulseAt + 1200 - kLookAhead || i == kImpulseAt + 1680 - kLookAhead;
                    if (isTap)
                        EXPECT_FLOAT_EQ(float(out[ch][i]), 0.70710678f) << "channel " << ch << " frame " << i;
                    else
                        ASSERT_LT(std::fabs(out[ch][i]), 1e-9) << "channel " << ch << " frame " << i;
                }
            }
        }
    }
    std::filesystem::remove(impulse);
}

} // namespace
} // namespace nuvel::test
