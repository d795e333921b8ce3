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
    void Open()
    {
        plugin->OpenWindow(nullptr);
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

} // namespace nuvel::test
