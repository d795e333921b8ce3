// `nuvel-host render` of an impulse through the built NuvelGastril.vst3 and .clap, measured from outside: at the
// test host's 120 BPM a 1/4 note puts the first echo 24000 samples after the impulse at full level and, with
// feedback 50 %, the second 48000 samples after it at half level; nothing else sounds. And the tail as hosts learn
// it: read before activation and while active, infinite once the feedback holds, and told to the host when it
// changes (VST 3: the latency restart; CLAP: tail.changed from a process call) once the new value has held, not at
// every tick of a knob's drag.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/HostRender.h"
#include "tests/support/RenderTestKit.h"
#include "tools/nuvel-host/AudioBuffers.h"
#include "tools/nuvel-host/ParamSettings.h"
#include "tools/nuvel-host/PluginInstance.h"

namespace nuvel::test {
namespace {

constexpr double kRate = 48000;
constexpr size_t kImpulseAt = 4800;

// Both libraries where the build has the CLAP one.
std::vector<std::string> Bundles()
{
    std::vector<std::string> bundles = {NUVEL_GASTRIL_BUNDLE};
#ifdef NUVEL_GASTRIL_CLAP
    bundles.push_back(NUVEL_GASTRIL_CLAP);
#endif
    return bundles;
}

TEST(GastrilRender, ImpulseEchoesOnTheBeatOfTheHostTempo)
{
    const std::string impulse = rendertest::ImpulseFile("gastril", "impulse.wav", 1.5, kImpulseAt, kRate);
    // Only the echoes (Mix 50 with Send), the loop untouched.
    const std::vector<std::string> params = {
        "Time Mode=Sync", "Note=1/4", "Half Time=off", "Feedback=50", "Mix=50", "Send=on", "Low Cut=Off",
        "High Cut=Off", "Drive=0", "Wow=0", "Duck=0", "Width=100", "Ping-Pong=off", "In=on"};
    for (const std::string& bundle : Bundles()) {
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

// High Cut shows "6.0 kHz"; typed back it sets 6 kHz, in both formats (it used to read as 6 Hz, clamped to 1 kHz).
TEST(GastrilRender, HighCutTypedAsShownSetsItsValue)
{
    const std::vector<std::string> echoes = {"Time Mode=Sync", "Note=1/16", "Feedback=60", "Mix=100", "Low Cut=Off",
                                             "Drive=0", "Wow=0", "Duck=0", "In=on"};
    for (const std::string& bundle : Bundles()) {
        SCOPED_TRACE(bundle);
        rendertest::ExpectTypedTextSetsItsValue(
            [&](const std::string& name, const std::vector<std::string>& params) {
                return RenderThroughHost(bundle, "test-voice", "gastril-typed-" + name, params);
            },
            echoes, "High Cut", "6.0 kHz", "6000", "1000");
    }
}

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

void Set(host::PluginInstance& plugin, const std::string& setting)
{
    std::string shown, error;
    ASSERT_TRUE(host::ApplyParamSetting(plugin, "GASTRIL", setting, shown, error)) << error;
}

// Blocks of 480 frames (10 ms): the host idles the plug-in every 20 ms of audio.
void Play(host::PluginInstance& plugin, host::AudioBuffers& buffers, int numBlocks)
{
    for (int b = 0; b < numBlocks; ++b)
        ASSERT_TRUE(plugin.Process(buffers, 480));
}

TEST(GastrilRender, HostHearsOfTheTailOnceTheNewValueHeld)
{
    for (const std::string& bundle : Bundles()) {
        SCOPED_TRACE(bundle);
        std::string error;
        auto module = host::OpenPluginModule(bundle, error);
        ASSERT_TRUE(module) << error;
        auto plugin = module->CreateInstance(size_t(module->FirstAudioClass()), error);
        ASSERT_TRUE(plugin) << error;
        for (const char* s : {"Time Mode=ms", "Time=500", "Feedback=50", "Low Cut=Off", "High Cut=Off"})
            Set(*plugin, s);
        plugin->Idle();
        const uint32_t atHalf = plugin->TailSamples();
        // Half a second a repeat, -6 dB each: 21 repeats to fall 126 dB, more than ten seconds.
        EXPECT_GT(atHalf, 10u * 48000u);
        EXPECT_LT(atHalf, 20u * 48000u);

        ASSERT_TRUE(plugin->Activate(48000, 480, false, error)) << error;
        host::AudioBuffers buffers(plugin->InputBuses(), plugin->OutputBuses(), 480);
        Play(*plugin, buffers, 4);
        (void)plugin->TakeTailChanged();
        EXPECT_EQ(plugin->TailSamples(), atHalf);

        // A drag: the value moves every tick; the host reads each one but is not told until it holds.
        for (const char* s : {"Feedback=60", "Feedback=70", "Feedback=80", "Feedback=100"}) {
            Set(*plugin, s);
            Play(*plugin, buffers, 2);
            EXPECT_FALSE(plugin->TakeTailChanged()) << s;
        }
        EXPECT_EQ(plugin->TailSamples(), kInfinite);
        Play(*plugin, buffers, 30);
        EXPECT_TRUE(plugin->TakeTailChanged());
        EXPECT_EQ(plugin->TailSamples(), kInfinite);
        // Nothing further while it holds.
        Play(*plugin, buffers, 30);
        EXPECT_FALSE(plugin->TakeTailChanged());
        plugin->Deactivate();
    }
}

} // namespace
} // namespace nuvel::test
