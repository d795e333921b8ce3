// `nuvel-host render` through the built NuvelLormen.vst3, measured from outside: a steady 1 kHz sine comes out
// lowered by the cell's settled reduction, and the dry signal (Mix 0) comes back aligned by the latency the
// plug-in reports, with and without Track.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/SaturationTestSupport.h"
#include "tests/support/RenderTestKit.h"

namespace nuvel::host {
namespace {

constexpr double kRate = 48000.0;

// Renders the mono signal with the given parameters; the first output channel, or nothing when the render failed.
std::vector<double> Render(const std::string& name, const std::vector<double>& input, const std::vector<std::string>& params)
{
    return rendertest::RenderMono(NUVEL_LORMEN_BUNDLE, "lormen-render", name, input, kRate, params);
}

// Every processing parameter stated: a fresh instance holds "Default", with Auto Level on.
const std::vector<std::string> kPlain = {"Peak Reduction=50", "Gain=0", "Emphasis=0", "SC HPF=Off", "Mix=100",
                                         "On=on", "Voicing=Warm", "Fast Catch=off", "Auto Level=off"};

using rendertest::With;

TEST(LormenRender, SteadySineIsLoweredByTheSettledReduction)
{
    struct Case {
        const char* mode;
        const char* track;
        double reductionDb;
    };
    // Full scale at 0 dB of drive: 20 dB over the threshold, (R - 1) 20 / R dB of reduction.
    const Case cases[] = {{"Compress", "off", 40.0 / 3.0}, {"Limit", "off", 18.0}, {"Limit", "on", 18.0}};
    const std::vector<double> input = test::sine(int(2 * kRate), 1000.0, kRate, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << ", Track " << c.track);
        const auto out = Render(std::string(c.mode) + c.track, input,
                                With(kPlain, {std::string("Mode=") + c.mode, std::string("Track=") + c.track}));
        ASSERT_EQ(out.size(), input.size());
        const int tail = int(kRate / 10);
        const double amplitude = test::amplitudeAt(out.data() + out.size() - size_t(tail), tail, 1000.0, kRate);
        // The colour stage moves the fundamental by a few hundredths of a dB at this level.
        EXPECT_NEAR(-test::toDb(amplitude), c.reductionDb, 0.1);
    }
}

TEST(LormenRender, DryOnlyComesBackAligned)
{
    rendertest::ExpectDryRendersAligned(Render, kRate, With(kPlain, {"Mix=0"}));
}

} // namespace
} // namespace nuvel::host
