// `nuvel-host render` through the built NuvelSeldro.vst3, measured from outside: a gate at -45 dB with range -40
// lowers a -60 dBFS sine by 40.0 dB, Range at Mute silences it, and a sine over the threshold comes back
// unchanged once the render has taken off the latency the plug-in reports (1 ms, none with Track).
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/PluginTestKit.h"
#include "tests/support/RenderTestKit.h"

namespace nuvel::host {
namespace {

constexpr double kRate = 48000.0;
using Channels = std::vector<std::vector<double>>;

// Every processing parameter stated: a fresh instance holds "Default", with Auto Level on.
const std::vector<std::string> kPlain = {
    "Threshold=-45", "Range=-40",       "Attack=1",        "Hold=50",      "Release=150", "Hysteresis=4",
    "Mode=Gate",     "Focus Low=80",    "Focus High=16000", "Track=off",   "On=on",       "Mix=100",
    "Long Release=off", "Auto Level=off",
};

Channels Render(const std::string& name, const std::vector<double>& sine, std::vector<std::string> params)
{
    params.insert(params.begin(), kPlain.begin(), kPlain.end());
    return rendertest::RenderSignal(NUVEL_SELDRO_BUNDLE, "seldro-render", name, {sine, sine}, kRate, params);
}

std::vector<double> SineAtPeak(double peakDb, size_t frames)
{
    return test::Sine(1000, std::pow(10.0, peakDb / 20.0), kRate, frames);
}

TEST(SeldroRender, GateLowersAQuietSineByTheRange)
{
    const std::vector<double> sine = SineAtPeak(-60, 48000);
    const Channels out = Render("gate", sine, {});
    ASSERT_EQ(out.size(), 2u);
    for (const auto& channel : out)
        EXPECT_NEAR(test::RmsDb(sine, 4800) - test::RmsDb(channel, 4800), 40.0, 0.005);

    const Channels muted = Render("mute", sine, {"Range=Mute"});
    ASSERT_EQ(muted.size(), 2u);
    for (const auto& channel : muted)
        for (size_t i = 0; i < channel.size(); ++i)
            ASSERT_EQ(channel[i], 0.0) << "frame " << i;
}

// Open, the gate's gain settles on exactly 1 within a few attack times: the sine comes back sample for sample (a
// latency reported wrong would shift it by whole samples).
TEST(SeldroRender, OpenGatePassesTheSineAlignedByTheReportedLatency)
{
    const std::vector<double> sine = SineAtPeak(-20, 24000);
    for (const char* track : {"Track=off", "Track=on"}) {
        SCOPED_TRACE(track);
        const Channels out = Render("open", sine, {track});
        ASSERT_EQ(out.size(), 2u);
        for (const auto& channel : out) {
            ASSERT_EQ(channel.size(), sine.size());
            double worst = 0.0;
            for (size_t i = 960; i < sine.size(); ++i)
                worst = std::max(worst, std::fabs(channel[i] - double(float(sine[i]))));
            EXPECT_LT(worst, 1e-7);
        }
    }
}

} // namespace
} // namespace nuvel::host
