// `nuvel-host render` through the built NuvelNolvea.vst3, measured from outside: with In off or Mix 0 at Output 0
// the signal comes back aligned by the latency the plug-in reports, with and without Track; with the amounts up a
// 4 kHz tone comes out with its third harmonic at 12 kHz added and no second at 8 kHz.
#include <cmath>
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
    return rendertest::RenderMono(NUVEL_NOLVEA_BUNDLE, "nolvea-render", name, input, kRate, params);
}

// Every processing parameter stated: a fresh instance holds "Default", with Auto Level on.
const std::vector<std::string> kPlain = {"Mid Nolvea=25", "High Nolvea=25", "Mid From=3130", "High From=8840",
                                         "Drive=50", "Mix=100", "Output=0", "In=on", "Transients=0", "Top=0",
                                         "Snap=0", "Auto Level=off"};

using rendertest::With;

TEST(NolveaRender, DryOnlyComesBackAligned)
{
    rendertest::ExpectDryRendersAligned(Render, kRate, With(kPlain, {"In=off"}));
    rendertest::ExpectDryRendersAligned(Render, kRate, With(kPlain, {"Mix=0"}));
}

TEST(NolveaRender, AToneGetsItsThirdHarmonic)
{
    const std::vector<double> input = test::sine(int(kRate), 4000.0, kRate, 0.3);
    const auto out = Render("third", input, With(kPlain, {"Mid Nolvea=100", "High Nolvea=0"}));
    ASSERT_EQ(out.size(), input.size());
    const int tail = int(kRate / 4);
    const double* last = out.data() + out.size() - size_t(tail);
    const double third = test::amplitudeAt(last, tail, 12000.0, kRate);
    const double second = test::amplitudeAt(last, tail, 8000.0, kRate);
    EXPECT_GT(third, 1e-3);
    EXPECT_LT(second, 0.01 * third);
}

} // namespace
} // namespace nuvel::host
