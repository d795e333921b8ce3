#pragma once
// What the KETHRA, LUVIAN, LORMEN and JOSSEL suites share beyond every plug-in's kit: mono block processing, a
// prepared instance on a recording page, and the checks of the mono layout, the latency, the dry path and the meter
// messages; and the lines of the multiband plug-ins' band blocks.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Noise.h"
#include "tests/support/PeakIndex.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::test {

// An instance prepared at rate on a recording page that is not open yet.
template <class Plugin>
std::unique_ptr<RecordedPage<Plugin>> PreparedPage(double rate = 48000)
{
    auto page = std::make_unique<RecordedPage<Plugin>>(std::make_unique<Plugin>());
    EXPECT_TRUE(page->plugin->PrepareProcessing(rate, 512));
    return page;
}

// An impulse of 0.5 at frame 100 comes out at 100 + latency on both channels (the plug-in prepared).
template <class Plugin>
void ExpectImpulseAtLatency(Plugin& plugin, int latency)
{
    std::vector<double> left(size_t(latency) + 4096, 0.0), right = left;
    left[100] = right[100] = 0.5;
    ProcessStereo(plugin, left, right, 512);
    EXPECT_EQ(PeakIndex(left), size_t(100 + latency));
    EXPECT_EQ(PeakIndex(right), size_t(100 + latency));
}

// Where only the dry signal passes (Mix 0, the plug-in off): a 440 Hz sine of 0.5 comes out on both channels
// exactly, latency samples late, with zeros before it (the plug-in prepared at rate).
template <class Plugin>
void ExpectDryAtLatency(Plugin& plugin, double rate, int latency)
{
    std::vector<double> input(8000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / rate);
    std::vector<double> left = input, right = input;
    ProcessStereo(plugin, left, right, 512);
    for (int i = 0; i < latency; ++i) {
        ASSERT_EQ(left[size_t(i)], 0.0) << "frame " << i;
        ASSERT_EQ(right[size_t(i)], 0.0) << "frame " << i;
    }
    for (size_t i = size_t(latency); i < input.size(); ++i) {
        ASSERT_EQ(left[i], input[i - size_t(latency)]) << "frame " << i;
        ASSERT_EQ(right[i], input[i - size_t(latency)]) << "frame " << i;
    }
}

// The dry pass-throughs, Mix 0 and the plug-in off, at 44.1, 48 and 96 kHz with and without Track: the signal
// comes out exactly latency samples late, none with Track. make(mixPercent, isOn, isTrack, rate) gives an
// instance prepared at rate with its wet path far from the dry one.
template <class Make>
void ExpectDryPassThroughsAtLatency(Make make, int latency)
{
    struct Case {
        const char* what;
        double mixPercent;
        bool isOn, isTrack;
        double rate;
    };
    const Case cases[] = {
        {"Mix 0", 0, true, false, 48000},          {"On off", 100, false, false, 48000},
        {"On off at 44.1 kHz", 100, false, false, 44100}, {"Mix 0 at 96 kHz", 0, true, false, 96000},
        {"Mix 0 with Track", 0, true, true, 48000},         {"On off with Track", 100, false, true, 96000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugin = make(c.mixPercent, c.isOn, c.isTrack, c.rate);
        const int expected = c.isTrack ? 0 : latency;
        EXPECT_EQ(plugin->GetLatency(), expected);
        ExpectDryAtLatency(*plugin, c.rate, expected);
    }
}

// The same for a suite's plain setting, its mixPercent, isOn and isTrack set by the case: farWet(plain) moves the
// wet path far from the dry one, makePrepared(plain, rate) gives the instance.
template <class Plain, class FarWet, class MakePrepared>
void ExpectPlainDryPassThroughsAtLatency(FarWet farWet, MakePrepared makePrepared, int latency)
{
    ExpectDryPassThroughsAtLatency(
        [&](double mixPercent, bool isOn, bool isTrack, double rate) {
            Plain plain;
            plain.mixPercent = mixPercent;
            plain.isOn = isOn;
            plain.isTrack = isTrack;
            farWet(plain);
            return makePrepared(plain, rate);
        },
        latency);
}

// Track reaches the host at the next idle tick, without a reset, and not before it (the plug-in prepared with
// Track off).
template <class Plugin>
void ExpectLatencyFollowsTrack(Plugin& plugin, int trackIndex, int latency)
{
    ASSERT_EQ(plugin.GetLatency(), latency);
    for (const auto& [track, expected] : {std::pair{1, 0}, std::pair{0, latency}, std::pair{1, 0}}) {
        SetParam(plugin, trackIndex, track);
        EXPECT_EQ(plugin.GetLatency(), expected == 0 ? latency : 0) << "not before the tick";
        plugin.OnIdleTick();
        EXPECT_EQ(plugin.GetLatency(), expected) << "Track " << track;
    }
}

// One input, two outputs: both outputs carry, sample for sample, what a stereo pair of the input gives a second
// instance set up alike (both prepared).
template <class Plugin>
void ExpectMonoFeedsBothOutputs(Plugin& mono, Plugin& stereo, const std::vector<double>& in)
{
    std::vector<double> left, right;
    ProcessMonoToStereo(mono, in, left, right, 512);
    std::vector<double> refLeft = in, refRight = in;
    ProcessStereo(stereo, refLeft, refRight, 512);
    double energy = 0.0;
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(left[i], right[i]) << "frame " << i;
        ASSERT_EQ(left[i], refLeft[i]) << "frame " << i;
        energy += left[i] * left[i];
    }
    EXPECT_GT(energy, 100.0);
}

// The meter messages of a page that opens late: audio played while it is closed makes none, the opening tick sends
// none, and 10 ms of audio after it gives one message. Returns that message (numFrames 4 ms frames: 2).
template <class Plugin>
ControlMessage MeterMessageAfterOpening(RecordedPage<Plugin>& page, const std::vector<double>& signal, int ctrlTag)
{
    page.Play(signal);
    EXPECT_TRUE(WithTag(page.Tick(), ctrlTag).empty()) << "the page is closed";
    page.Open();
    EXPECT_TRUE(WithTag(page.Tick(), ctrlTag).empty()) << "nothing was made while it was closed";
    page.Play(std::vector<double>(480, 0.25));
    const auto meters = WithTag(page.Tick(), ctrlTag);
    EXPECT_EQ(meters.size(), 1u);
    return meters.empty() ? ControlMessage{} : meters[0];
}

// 250 frames of 4 ms between two ticks, the first 125 silent, then the tone: the one message of that tick.
template <class Plugin>
ControlMessage MeterMessageOfSilenceThenTone(RecordedPage<Plugin>& page, const std::vector<double>& tone, int ctrlTag)
{
    std::vector<double> signal(24000, 0.0);
    signal.insert(signal.end(), tone.begin(), tone.begin() + 24000);
    page.Play(signal);
    const auto meters = WithTag(page.Tick(), ctrlTag);
    EXPECT_EQ(meters.size(), 1u);
    return meters.empty() ? ControlMessage{} : meters[0];
}

// A multiband plug-in's band block (four floats a band from firstBandFloat: cut, level, line, unused) after loud
// noise, about -2 LUFS, with Auto Level on and off: each band's line is its line parameter either way, and the cuts
// of the first numCompared bands over the last half second differ, so the engine's offset on its lines was in force.
// lineParam(band) is the band's line parameter.
template <class Plugin, class LineParam>
void ExpectBlockLinesAreTheParameters(int ctrlTag, int firstBandFloat, int numBands, int numCompared,
                                      LineParam lineParam, int autoLevelParam)
{
    std::vector<float> cuts[2];
    for (const bool isAutoLevel : {true, false}) {
        SCOPED_TRACE(isAutoLevel ? "Auto Level on" : "Auto Level off");
        auto page = PreparedPage<Plugin>();
        Plugin& plugin = *page->plugin;
        SetParam(plugin, autoLevelParam, isAutoLevel ? 1 : 0);
        page->Open();
        page->Play(RealNoise(48000, 3));
        // The cuts since this tick: the learnt offset in force, not the first block's before it.
        page->Tick();
        page->Play(RealNoise(24000, 4));
        const std::vector<float> b = WithTag(page->Tick(), ctrlTag).at(0).floats;
        for (int band = 0; band < numBands; ++band) {
            EXPECT_EQ(b[size_t(firstBandFloat + 2 + 4 * band)], float(plugin.GetParam(lineParam(band))->Value())) << band;
            cuts[isAutoLevel ? 0 : 1].push_back(b[size_t(firstBandFloat + 4 * band)]);
        }
    }
    float largest = 0.0f;
    for (int band = 0; band < numCompared; ++band)
        largest = std::max(largest, std::fabs(cuts[0][size_t(band)] - cuts[1][size_t(band)]));
    EXPECT_GT(largest, 0.5f);
}

} // namespace nuvel::test
