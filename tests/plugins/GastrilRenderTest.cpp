// `nuvel-host render` of an impulse through the built NuvelGastril.vst3 and .clap, measured from outside: at the
// test host's 120 BPM a 1/4 note puts the first echo 24000 samples after the impulse at full level and, with
// feedback 50 %, the second 48000 samples after it at half level; nothing else sounds.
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

TEST(GastrilRender, ImpulseEchoesOnTheBeatOfTheHostTempo)
{
    const std::string impulse = rendertest::ImpulseFile("gastril", "impulse.wav", 1.5, kImpulseAt, kRate);
    // Only the echoes (Mix 50 with Send), the loop untouched.
    const std::vector<std::string> params = {
        "Time Mode=Sync", "Note=1/4", "Half Time=off", "Feedback=50", "Mix=50", "Send=on", "Low Cut=Off",
        "High Cut=Off", "Drive=0", "Wow=0", "Duck=0", "Width=100", "Ping-Pong=off", "In=on"};
    std::vector<std::string> bundles = {NUVEL_GASTRIL_BUNDLE};
#ifdef NUVEL_GASTRIL_CLAP
    bundles.push_back(NUVEL_GASTRIL_CLAP);
#endif
    for (const std::string& bundle : bundles) {
        SCOPED_TRACE(bundle);
        const auto out = RenderThroughHost(bundle, impulse, "gastril-echoes", params);
        ASSERT_EQ(out.size(), 2u);
        ASSERT_EQ(out[0].size(), size_t(1.5 * kRate));
        for (size_t ch = 0; ch < 2; ++ch) {
            for (size_t i = 0; i < out[ch].size(); ++i) {
                const double want = i == kImpulseAt + 24000 ? 1.0 : i == kImpulseAt + 48000 ? 0.5 : 0.0;
                if (want != 0.0)
                    EXPECT_EQ(out[ch][i], want) << "channel " << ch << ", " << i - kImpulseAt << " after the impulse";
                else
                    ASSERT_LT(std::fabs(out[ch][i]), 1e-9) << "channel " << ch << " frame " << i;
            }
        }
    }
    std::filesystem::remove(impulse);
}

} // namespace
} // namespace nuvel::test
