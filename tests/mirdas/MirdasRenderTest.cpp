// `nuvel-host render` through the built NuvelMirdas.vst3, measured from outside: a steady sine 20 dB over a
// compressor's effective threshold comes out 20 x (1 - 1/ratio) dB lower, blended halfway at a 50% blend; no
// amount gives the input back; In off and Mix 0 give it back aligned (the plug-in reports no latency).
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

// A steady 1 kHz sine 20 dB over a compressor's effective threshold (its setting + 8.08084 dB for the first,
// + 8.35837 dB for the second), each compressor alone: 20 x (1 - 1/ratio) dB once settled, and with a blend of 50%
// the linear gain halfway to unity.
TEST(MirdasRender, EachCompressorTakesItsReduction)
{
    const double second = 20.0 * 29.0 / 30.0;
    const struct {
        const char* name;
        double offsetDb;
        std::vector<std::string> params;
        double expectedDb;
    } rows[] = {
        {"comp2", 8.35837, {"Comp 2 Threshold=-40", "Comp 2 Ratio=30", "Comp 2 Blend=100"}, second},
        {"comp2-blend", 8.35837, {"Comp 2 Threshold=-40", "Comp 2 Ratio=30", "Comp 2 Blend=50"},
         -20.0 * std::log10(0.5 * std::pow(10.0, -second / 20.0) + 0.5)},
        {"comp1", 8.08084, {"Comp 1 Threshold=-40", "Comp 1 Ratio=10", "Comp 1 Blend=100"}, 20.0 * 0.9},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Mean power 20 dB over the effective threshold of a -40 dB setting.
        const double amplitude = std::sqrt(2.0 * std::pow(10.0, (-40.0 + row.offsetDb + 20.0) / 10.0));
        const std::vector<double> input = Sine(1000.0, amplitude, size_t(kRate));
        const auto out = Render(row.name, input, With(kPlain, row.params));
        ASSERT_EQ(out.size(), input.size());
        const size_t from = size_t(0.8 * kRate);
        EXPECT_NEAR(RmsDb(input, from) - RmsDb(out, from), row.expectedDb, 0.03);
    }
}

TEST(MirdasRender, DryPathsComeBackAligned)
{
    rendertest::ExpectDryRendersAligned(Render, kRate, {"In=off"});
    rendertest::ExpectDryRendersAligned(Render, kRate, {"Mix=0"});
}

} // namespace
} // namespace nuvel::host
