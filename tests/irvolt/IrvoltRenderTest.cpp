// `nuvel-host render` of an impulse through the built NuvelIrvolt.vst3, measured from outside: the room's energy
// falls by 60 dB in the Decay time, a longer Decay rings longer, and In off gives the impulse back untouched.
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

std::string ImpulseFile(double seconds) { return rendertest::ImpulseFile("irvolt", "impulse.wav", seconds, kImpulseAt, kRate); }

// The room alone (Mix 100, tail only), every band decaying alike, no cut, no duck, no movement.
std::vector<std::string> TailOnly(double decaySeconds)
{
    return {"Algorithm=Hall", "Decay=" + std::to_string(decaySeconds), "Mix=100", "Early/Late=100",
            "Pre-Delay=0", "Pre-Delay Sync=off", "Damping=0", "Low Damp=0", "Modulation=0", "Low Cut=Off",
            "High Cut=Off", "Duck=0", "Width=100", "Send=off", "In=on"};
}

// The decay time read off the energy decay curve (backward integral of both channels' energy after the impulse):
// three times the time it takes to fall from -5 to -25 dB.
double MeasuredDecaySeconds(const std::vector<std::vector<double>>& out)
{
    const size_t n = out[0].size();
    std::vector<double> remaining(n + 1, 0.0);
    for (size_t i = n; i-- > kImpulseAt;)
        remaining[i] = remaining[i + 1] + out[0][i] * out[0][i] + out[1][i] * out[1][i];
    const double total = remaining[kImpulseAt];
    EXPECT_GT(total, 0.0);
    auto crossing = [&](double db) {
        for (size_t i = kImpulseAt; i < n; ++i)
            if (10.0 * std::log10(remaining[i] / total) <= db)
                return double(i) / kRate;
        return double(n) / kRate;
    };
    return 3.0 * (crossing(-25.0) - crossing(-5.0));
}

TEST(IrvoltRender, ImpulseResponseFallsSixtyDecibelsInTheDecayTime)
{
    const std::string impulse = ImpulseFile(8.0);
    double previous = 0.0;
    for (const double decay : {0.5, 1.5, 4.0}) {
        const auto out = RenderThroughHost(NUVEL_IRVOLT_BUNDLE, impulse, "irvolt-decay", TailOnly(decay));
        ASSERT_EQ(out.size(), 2u);
        ASSERT_EQ(out[0].size(), size_t(8.0 * kRate));
        for (size_t i = 0; i < kImpulseAt; ++i)
            ASSERT_EQ(out[0][i], 0.0) << "nothing before the impulse, frame " << i;
        const double measured = MeasuredDecaySeconds(out);
        // From -5 dB on the lines fall at their set rate: measured 0.503, 1.496 and 3.994 s at 48 kHz; the 5 %
        // leave room for the curve's start, which the diffusers and the lines' first pass shape.
        EXPECT_NEAR(measured, decay, 0.05 * decay) << "Decay " << decay;
        EXPECT_GT(measured, previous) << "a longer Decay rings longer";
        previous = measured;
    }
    std::filesystem::remove(impulse);
}

TEST(IrvoltRender, InOffGivesTheImpulseBack)
{
    const std::string impulse = ImpulseFile(1.0);
    auto params = TailOnly(2.0);
    params.back() = "In=off";
    const auto out = RenderThroughHost(NUVEL_IRVOLT_BUNDLE, impulse, "irvolt-off", params);
    ASSERT_EQ(out.size(), 2u);
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < out[ch].size(); ++i)
            ASSERT_EQ(out[ch][i], i == kImpulseAt ? 1.0 : 0.0) << "channel " << ch << " frame " << i;
    std::filesystem::remove(impulse);
}

// High Cut shows "6.0 kHz"; typed back it sets 6 kHz, in both formats (it used to read as 6 Hz, clamped to 1 kHz).
TEST(IrvoltRender, HighCutTypedAsShownSetsItsValue)
{
    std::vector<std::string> bundles = {NUVEL_IRVOLT_BUNDLE};
#ifdef NUVEL_IRVOLT_CLAP
    bundles.push_back(NUVEL_IRVOLT_CLAP);
#endif
    for (const std::string& bundle : bundles) {
        SCOPED_TRACE(bundle);
        rendertest::ExpectTypedTextSetsItsValue(
            [&](const std::string& name, const std::vector<std::string>& params) {
                return RenderThroughHost(bundle, "test-voice", "irvolt-typed-" + name, params);
            },
            {"Mix=100", "Low Cut=Off", "Modulation=0", "In=on"}, "High Cut", "6.0 kHz", "6000", "1000");
    }
}

} // namespace
} // namespace nuvel::test
