// LUVIAN through its built libraries, measured from outside: `nuvel-host render` of the VST 3 bundle (Mix 0 and
// Luvian In off give the voice back aligned by the reported latency; a hard drive squashes its peaks), and the
// CLAP library as a host drives it (a Track change while inactive is read at the next activation).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/HostRender.h"
#include "tools/nuvel-host/AudioBuffers.h"
#include "tools/nuvel-host/PluginInstance.h"
#include "tools/nuvel-host/TestVoice.h"

namespace nuvel::host {
namespace {

const test::VoiceRender Render{NUVEL_LUVIAN_BUNDLE, "luvian-"};

// A latency reported one sample wrong would leave errors of the size of the voice's sample-to-sample steps.
TEST(LuvianRender, DryPathsAreTheVoiceDelayedByTheReportedLatency)
{
    test::ExpectRendersAreTheVoice(Render, {
        {"mix0", {"Mix=0", "Track=off"}},
        {"mix0-track", {"Mix=0", "Track=on"}},
        {"out", {"Luvian In=Out", "Drive=24"}},
    });
}

double CrestDb(const std::vector<double>& x)
{
    double peak = 0.0, sum = 0.0;
    for (double v : x) {
        peak = std::max(peak, std::fabs(v));
        sum += v * v;
    }
    return 20.0 * std::log10(peak / std::sqrt(sum / double(x.size())));
}

TEST(LuvianRender, HardDriveRoundsThePeaks)
{
    const auto clean = Render("clean", {"Luvian=0", "Drive=0", "Auto Level=off"});
    const auto driven = Render("driven", {"Drive=24", "Round=100", "Auto Level=off"});
    ASSERT_EQ(clean.size(), 2u);
    ASSERT_EQ(driven.size(), 2u);
    EXPECT_LT(CrestDb(driven[0]), CrestDb(clean[0]) - 3.0);
}

#ifdef NUVEL_LUVIAN_CLAP
TEST(LuvianClap, TrackWhileInactiveIsReadAtActivation)
{
    std::string error;
    auto module = OpenPluginModule(NUVEL_LUVIAN_CLAP, error);
    ASSERT_TRUE(module) << error;
    ASSERT_GE(module->FirstAudioClass(), 0);
    auto plugin = module->CreateInstance(size_t(module->FirstAudioClass()), error);
    ASSERT_TRUE(plugin) << error;
    uint32_t track = 0;
    bool isFound = false;
    for (const ParamDescription& p : plugin->Params())
        if (p.name == "Track") {
            track = p.id;
            isFound = true;
        }
    ASSERT_TRUE(isFound);

    ASSERT_TRUE(plugin->Activate(48000, 512, false, error)) << error;
    EXPECT_EQ(plugin->LatencySamples(), 81u);
    plugin->Deactivate();
    (void)plugin->TakeLatencyChanged();

    // Inactive: the change is only stored; the host is not asked to restart.
    plugin->SetParam(track, 1.0);
    for (int i = 0; i < 3; ++i)
        plugin->Idle();
    EXPECT_FALSE(plugin->TakeLatencyChanged());
    ASSERT_TRUE(plugin->Activate(48000, 512, false, error)) << error;
    EXPECT_EQ(plugin->LatencySamples(), 10u);

    // Active: the idle tick asks for a restart, after which the host reads the new value.
    plugin->SetParam(track, 0.0);
    AudioBuffers buffers(plugin->InputBuses(), plugin->OutputBuses(), 512);
    ASSERT_TRUE(plugin->Process(buffers, 0));
    for (int i = 0; i < 3; ++i)
        plugin->Idle();
    EXPECT_TRUE(plugin->TakeLatencyChanged());
    plugin->Deactivate();
    ASSERT_TRUE(plugin->Activate(48000, 512, false, error)) << error;
    EXPECT_EQ(plugin->LatencySamples(), 81u);
}
#endif

} // namespace
} // namespace nuvel::host
