#pragma once
// What the KETHRA and LUVIAN suites share: host-style parameter writes, stereo and mono block processing, test
// signals, and an instance with its editor open on a recording page.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "kit/IWebView.h"
#include "tests/support/Noise.h"
#include "tests/support/PageMessages.h"
#include "tests/support/PeakIndex.h"

namespace nuvel::test {

// As the host sets a value: normalised through the parameter, change hook with the host as source.
template <class Plugin>
void SetParam(Plugin& plugin, int index, double value)
{
    plugin.SetParameterValueFromHost(index, plugin.GetParam(index)->ToNormalized(value));
}

// Stereo in, stereo out, in blocks of blockFrames (the last one shorter). Buffers are processed in place.
template <class Plugin>
void ProcessStereo(Plugin& plugin, std::vector<double>& left, std::vector<double>& right, int blockFrames)
{
    const size_t total = left.size();
    for (size_t pos = 0; pos < total; pos += size_t(blockFrames)) {
        const int n = int(std::min(total - pos, size_t(blockFrames)));
        double* io[2] = {left.data() + pos, right.data() + pos};
        ASSERT_TRUE(plugin.ProcessBuffers(io, 2, io, 2, n));
    }
}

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

inline std::vector<double> Sine(double hz, double amplitude, double rate, size_t frames)
{
    std::vector<double> out(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate);
    return out;
}

// An instance prepared at rate with its editor open on a recording page (or closed, for the closed cases).
template <class Plugin>
struct OpenPage {
    std::unique_ptr<Plugin> plugin = std::make_unique<Plugin>();
    std::shared_ptr<RecordingWebView> view = std::make_shared<RecordingWebView>();

    explicit OpenPage(double rate = 48000, bool isOpen = true)
    {
        EXPECT_TRUE(plugin->PrepareProcessing(rate, 512));
        plugin->AttachWebView(view);
        if (isOpen)
            Open();
    }
    // Closing detaches the page: opening attaches it again.
    void Open()
    {
        plugin->OpenWindow(nullptr);
        plugin->AttachWebView(view);
        plugin->OnUIOpen();
    }
    // One idle tick; the control messages it sent.
    std::vector<ControlMessage> Tick()
    {
        view->scripts.clear();
        plugin->OnIdleTick();
        return ControlMessages(*view);
    }
    void Play(const std::vector<double>& mono, int blockFrames = 512)
    {
        std::vector<double> left = mono, right = mono;
        ProcessStereo(*plugin, left, right, blockFrames);
    }
};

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
ControlMessage MeterMessageAfterOpening(OpenPage<Plugin>& page, const std::vector<double>& signal, int ctrlTag)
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
ControlMessage MeterMessageOfSilenceThenTone(OpenPage<Plugin>& page, const std::vector<double>& tone, int ctrlTag)
{
    std::vector<double> signal(24000, 0.0);
    signal.insert(signal.end(), tone.begin(), tone.begin() + 24000);
    page.Play(signal);
    const auto meters = WithTag(page.Tick(), ctrlTag);
    EXPECT_EQ(meters.size(), 1u);
    return meters.empty() ? ControlMessage{} : meters[0];
}

} // namespace nuvel::test
