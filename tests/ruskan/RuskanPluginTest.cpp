// The RUSKAN plug-in driven as a host drives it: the latency with and without Track at two rates, the voice
// through In off and Mix 0, the meter message and the mono layout.
#include <cmath>
#include <memory>
#include <vector>

#include "plugins/ruskan/NuvelRuskan.h"
#include "tests/support/PluginTableKit.h"

namespace nuvel::ruskan::test {
namespace {

using namespace nuvel::test;

constexpr double kRate = 48000;

// round(0.003 x rate): 144 at 48 kHz, 288 at 96 kHz; none with Track, reported at the next idle tick.
TEST(RuskanPlugin, LatencyIsTheLookAheadUnlessTrack)
{
    ExpectLatencyIsTheLookAheadUnlessTrack<NuvelRuskan>(kTrack);
}

// In off and Mix 0 both give the voice back, late by the reported latency; with Track not late at all.
TEST(RuskanPlugin, VoiceComesBackLateByTheLatency)
{
    struct Row {
        const char* what;
        std::vector<std::pair<int, double>> settings;
        size_t delay;
    };
    const Row rows[] = {
        {"In off", {{kIn, 0}}, 144},
        {"Mix 0", {{kMix, 0}}, 144},
        {"In off with Track", {{kIn, 0}, {kTrack, 1}}, 0},
    };
    const std::vector<double> voice = Sine(330, 0.4, kRate, 9600);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        NuvelRuskan plugin;
        for (const auto& [index, value] : r.settings)
            SetParam(plugin, index, value);
        ASSERT_TRUE(plugin.PrepareProcessing(kRate, 512));
        plugin.OnIdleTick();
        EXPECT_EQ(size_t(plugin.GetLatency()), r.delay);
        std::vector<double> left = voice, right = voice;
        ProcessStereo(plugin, left, right, 512);
        for (size_t i = r.delay; i < voice.size(); ++i) {
            ASSERT_NEAR(left[i], voice[i - r.delay], 1e-9) << i;
            ASSERT_NEAR(right[i], voice[i - r.delay], 1e-9) << i;
        }
    }
}

// The meter message: [4, n, then n records {input, output, LFO phase}], 8 + 12 n bytes, sent while the page is
// open; the phase moves at the rate (0.8 Hz: 0.0032 a 4 ms record).
TEST(RuskanPlugin, MeterMessageCarriesLevelsAndThePhase)
{
    RecordedPage<NuvelRuskan> page(std::make_unique<NuvelRuskan>(), 480);
    ASSERT_TRUE(page.plugin->PrepareProcessing(kRate, 480));
    ControlMessage m;
    ASSERT_NO_FATAL_FAILURE(SineMeterMessage(page, 3, m));
    for (int r = 2; r < 50; ++r) {
        EXPECT_NEAR(m.floats[size_t(2 + 3 * r)], -9.03, 0.1) << r;
        EXPECT_GT(m.floats[size_t(2 + 3 * r + 1)], -20.0f) << r;
        const float phase = m.floats[size_t(2 + 3 * r + 2)];
        EXPECT_GE(phase, 0.0f);
        EXPECT_LT(phase, 1.0f);
        const double step = std::fmod(phase - m.floats[size_t(2 + 3 * (r - 1) + 2)] + 1.0, 1.0);
        EXPECT_NEAR(step, 0.8 * 0.004, 1e-5) << r;
    }
    ExpectNoMetersWhileClosed(page);
}

// A mono input is the stereo pair of two identical channels, into a stereo output; the chorus spreads it.
TEST(RuskanPlugin, MonoInputIsAnIdenticalStereoPair)
{
    NuvelRuskan mono, stereo;
    for (NuvelRuskan* plugin : {&mono, &stereo})
        ASSERT_TRUE(plugin->PrepareProcessing(kRate, 480));
    const double sideEnergy = ExpectMonoIsAnIdenticalStereoPair(mono, stereo, Sine(330, 0.4, kRate, 24000), 480);
    EXPECT_GT(sideEnergy, 0.01) << "the voices sit apart left and right";
}

} // namespace
} // namespace nuvel::ruskan::test
