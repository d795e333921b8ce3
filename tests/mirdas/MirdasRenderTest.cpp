// `nuvel-host render` through the built NuvelMirdas.vst3, measured from outside: a steady sine 20 dB over the
// second compressor's effective threshold comes out 19.33 dB lower at ratio 30; no amount gives the input back;
// In off and Mix 0 give it back aligned (the plug-in reports no latency).
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/PluginTestKit.h"
#include "tests/support/RenderTestKit.h"

namespace nuvel::host {
namespace {

constexpr double kRate = 48000.0;

std::vector<double> Render(const std::string& name, const std::vector<double>& input, const std::vector<std::string>& params)
{
    return rendertest::RenderMono(NUVEL_MIRDAS_BUNDLE, "mirdas-render", name, input, kRate, params);
}

// No EQ, both blends 0, 0 dB out, full mix, In on: a fresh instance holds "Default", with Auto Level on.
const std::vector<std::string> kPlain = {"EQ Amount=0",   "Comp 1 Blend=0", "Comp 2 Blend=0", "Output=0",
                                         "Mix=100",       "In=on",          "Auto Level=off"};

using rendertest::With;

using test::RmsDb;

std::vector<double> Sine(double hz, double amplitude, size_t frames) { return test::Sine(hz, amplitude, kRate, frames); }

TEST(MirdasRender, NoAmountGivesTheInputBack)
{
    const std::vector<double> input = Sine(440.0, 0.5, size_t(kRate / 2));
    const auto out = Render("plain", input, kPlain);
    ASSERT_EQ(out.size(), input.size());
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(float(out[i]), float(input[i])) << "frame " << i;
}

TEST(MirdasRender, SecondCompressorAtRatio30Takes19Point33Db)
{
    // Mean power -40 + 8.35837 + 20 dB: 20 dB over the effective threshold of a -40 dB setting.
    const double amplitude = std::sqrt(2.0 * std::pow(10.0, (-40.0 + 8.35837 + 20.0) / 10.0));
    const std::vector<double> input = Sine(1000.0, amplitude, size_t(kRate));
    const auto out = Render("comp2", input,
                            With(kPlain, {"Comp 2 Threshold=-40", "Comp 2 Ratio=30", "Comp 2 Blend=100"}));
    ASSERT_EQ(out.size(), input.size());
    const size_t from = size_t(0.8 * kRate);
    EXPECT_NEAR(RmsDb(input, from) - RmsDb(out, from), 20.0 * 29.0 / 30.0, 0.03);
}

TEST(MirdasRender, DryPathsComeBackAligned)
{
    rendertest::ExpectDryRendersAligned(Render, kRate, {"In=off"});
    rendertest::ExpectDryRendersAligned(Render, kRate, {"Mix=0"});
}

} // namespace
} // namespace nuvel::host
