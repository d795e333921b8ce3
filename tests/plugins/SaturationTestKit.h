#pragma once
// What the KETHRA and LUVIAN suites share beyond every plug-in's kit: mono block processing, a prepared instance on
// a recording page, and the checks of the mono layout, the latency and the meter messages.
#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Noise.h"
#include "tests/support/PeakIndex.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::test {

// One input, two outputs (a mono track in a stereo host).
template <class Plugin>
void ProcessMonoToStereo(Plugin& plugin, const std::vector<double>& in, std::vector<double>& left,
                         std::vector<double>& right, int blockFrames)
{
    left.assign(in.size(), 0.0);
    right.assign(in.size(), 0.0);
    std::vector<double> source = in;
    for (size_t pos = 0; pos < in.size(); pos += size_t(blockFrames)) {
        const int n = int(std::min(in.size() - pos, size_t(blockFrames)));
        double* ins[1] = {source.data() + pos};
        double* outs[2] = {left.data() + pos, right.data() + pos};
        ASSERT_TRUE(plugin.ProcessBuffers(ins, 1, outs, 2, n));
    }
}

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

} // namespace nuvel::test
