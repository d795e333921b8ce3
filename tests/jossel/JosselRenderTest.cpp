// `nuvel-host render` through the built NuvelJossel.vst3, measured from outside: a steady 1 kHz sine comes out
// lowered by the settled reduction of the feedback curve, and the dry signal (Mix 0) comes back aligned by the
// latency the plug-in reports, with and without Track.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/SaturationTestSupport.h"
#include "tests/support/RenderTestKit.h"

namespace nuvel::host {
namespace {

constexpr double kRate = 48000.0;

std::vector<double> Render(const std::string& name, const std::vector<double>& input, const std::vector<std::string>& params)
{
    return rendertest::RenderMono(NUVEL_JOSSEL_BUNDLE, "jossel-render", name, input, kRate, params);
}

// Every processing parameter stated: a fresh instance holds "Default", with Auto Level on.
const std::vector<std::string> kPlain = {"Input=0",  "Output=0",      "Attack=3",         "Release=5",
                                         "Ratio=4:1", "SC HPF=Off",   "Mix=100",          "Make-up=0",
                                         "On=on",     "Headroom=0",   "Wide Gain=off",    "Voicing=Open",
                                         "Auto Level=off"};

using rendertest::With;

// Full scale driven 22 dB: 40 dB over the -18 dB threshold, (R - 1) 40 / R dB of reduction, so the fundamental
// leaves at 22 - 30 = -8 dB at 4:1 and 22 - 38 = -16 dB at 20:1.
TEST(JosselRender, SteadySineIsLoweredByTheSettledReduction)
{
    struct Case {
        const char* ratio;
        const char* track;
        double levelDb;
    };
    const Case cases[] = {{"4:1", "off", -8.0}, {"20:1", "off", -16.0}, {"4:1", "on", -8.0}};
    const std::vector<double> input = test::sine(int(2 * kRate), 1000.0, kRate, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ratio << ", Track " << c.track);
        const auto out = Render(std::string("ratio") + (c.ratio[0] == '4' ? "4" : "20") + c.track, input,
                                With(kPlain, {"Input=22", std::string("Ratio=") + c.ratio, std::string("Track=") + c.track}));
        ASSERT_EQ(out.size(), input.size());
        const int tail = int(kRate / 10);
        const double amplitude = test::amplitudeAt(out.data() + out.size() - size_t(tail), tail, 1000.0, kRate);
        // The colour stage, fully driven at this level, moves the fundamental by a few tenths of a dB.
        EXPECT_NEAR(test::toDb(amplitude), c.levelDb, 0.5);
    }
}

TEST(JosselRender, DryOnlyComesBackAligned)
{
    rendertest::ExpectDryRendersAligned(Render, kRate, With(kPlain, {"Mix=0"}));
}

} // namespace
} // namespace nuvel::host
