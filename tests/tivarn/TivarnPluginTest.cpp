// The TIVARN plug-in driven as a host drives it: the added singers of an impulse at their delays, the latency
// with and without Track at two rates, Doubles off, the meter message and the mono layout.
#include <cmath>
#include <memory>
#include <vector>

#include "plugins/tivarn/NuvelTivarn.h"
#include "tests/support/PluginTableKit.h"

namespace nuvel::tivarn::test {
namespace {

using namespace nuvel::test;

constexpr double kRate = 48000;
constexpr int kLookAhead = 144; // 3 ms at 48 kHz

// Send, two voices, Time 20 ms and the rest at 0: each voice alone, in the centre, untouched.
void SetPlainSend(NuvelTivarn& plugin)
{
    const std::pair<int, double> settings[] = {{kMode, 1},  {kVoices, 0}, {kTime, 20}, {kDetune, 0}, {kHumanize, 0},
                                               {kWidth, 0}, {kTone, 0},   {kDoubles, 0}, {kMix, 100}, {kTivarnIn, 1},
                                               {kTrack, 0}};
    nuvel::test::SetParams(plugin, settings);
}

// The voices sit at 0.75 and 1.25 x Time, each 7 ms later for its shifter's window, and the guard's look-ahead
// delays them all: 15 + 7 + 3 = 25 ms and 25 + 7 + 3 = 35 ms. In the centre each side carries 1 / sqrt 2.
TEST(TivarnPlugin, SendImpulseComesOutAtTheVoiceDelays)
{
    NuvelTivarn plugin;
    SetPlainSend(plugin);
    ASSERT_TRUE(plugin.PrepareProcessing(kRate, 512));
    std::vector<double> left(4000, 0.0), right = left;
    left[0] = right[0] = 1.0;
    ProcessStereo(plugin, left, right, 512);
    for (const std::vector<double>* side : {&left, &right}) {
        for (size_t i = 0; i < side->size(); ++i) {
            if (i == 1200 || i == 1680)
                EXPECT_NEAR((*side)[i], 0.7071067811865476, 1e-12) << i;
            else
                ASSERT_LT(std::fabs((*side)[i]), 1e-9) << i;
        }
    }
}

// round(0.003 x rate): 144 at 48 kHz, 288 at 96 kHz; none with Track, reported at the next idle tick.
TEST(TivarnPlugin, LatencyIsTheLookAheadUnlessTrack)
{
    ExpectLatencyIsTheLookAheadUnlessTrack<NuvelTivarn>(kTrack);
}

// Doubles at -36 dB ("Off") silences the doubles: in Insert the output is the voice, late by the look-ahead.
TEST(TivarnPlugin, DoublesOffLeavesTheVoiceAlone)
{
    NuvelTivarn plugin;
    SetParam(plugin, kDoubles, -36);
    EXPECT_EQ(plugin.GetParam(kDoubles)->GetDisplay(), "Off");
    ASSERT_TRUE(plugin.PrepareProcessing(kRate, 512));
    const std::vector<double> voice = Sine(330, 0.4, kRate, 9600);
    std::vector<double> left = voice, right = voice;
    ProcessStereo(plugin, left, right, 512);
    for (size_t i = kLookAhead; i < voice.size(); ++i) {
        ASSERT_NEAR(left[i], voice[i - kLookAhead], 1e-12) << i;
        ASSERT_NEAR(right[i], voice[i - kLookAhead], 1e-12) << i;
    }
}

// The meter message: [4, n, then n records {input, output, correlation, energy dB}], 8 + 16 n bytes, sent while
// the page is open.
TEST(TivarnPlugin, MeterMessageCarriesLevelsAndCorrelation)
{
    RecordedPage<NuvelTivarn> page(std::make_unique<NuvelTivarn>(), 480);
    ASSERT_TRUE(page.plugin->PrepareProcessing(kRate, 480));
    SetParam(*page.plugin, kWidth, 0); // every voice in the centre: the sides stay alike
    ControlMessage m;
    ASSERT_NO_FATAL_FAILURE(SineMeterMessage(page, 4, m));
    // From the second record on the delayed input is the sine (-9.03 dB RMS); the sides are one signal.
    for (int r = 2; r < 50; ++r) {
        EXPECT_NEAR(m.floats[size_t(2 + 4 * r)], -9.03, 0.1) << r;
        EXPECT_GT(m.floats[size_t(2 + 4 * r + 1)], -20.0f) << r;
        EXPECT_NEAR(m.floats[size_t(2 + 4 * r + 2)], 1.0, 1e-4) << r;
    }
    ExpectNoMetersWhileClosed(page);
}

// A mono input is the stereo pair of two identical channels, into a stereo output; the doubles spread it.
TEST(TivarnPlugin, MonoInputIsAnIdenticalStereoPair)
{
    NuvelTivarn mono, stereo;
    for (NuvelTivarn* plugin : {&mono, &stereo})
        ASSERT_TRUE(plugin->PrepareProcessing(kRate, 480));
    const double sideEnergy = ExpectMonoIsAnIdenticalStereoPair(mono, stereo, Sine(330, 0.4, kRate, 24000), 480);
    EXPECT_GT(sideEnergy, 0.1) << "the doubles sit left and right";
}

} // namespace
} // namespace nuvel::tivarn::test
