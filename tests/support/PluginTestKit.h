#pragma once
// What the suites of every plug-in share: host-style parameter writes, block processing, test signals and their
// levels, and the page messages a recording web view caught.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Base64.h"
#include "kit/IWebView.h"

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
        double* ins[2] = {left.data() + pos, right.data() + pos};
        double* outs[2] = {left.data() + pos, right.data() + pos};
        ASSERT_TRUE(plugin.ProcessBuffers(ins, 2, outs, 2, n));
    }
}

inline std::vector<double> Sine(double hz, double amplitude, double rate, size_t frames)
{
    std::vector<double> out(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate);
    return out;
}

inline double RmsDb(const std::vector<double>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += x[i] * x[i];
    return 10.0 * std::log10(sum / double(x.size() - from));
}

// One "SCMFD(ctrl, msg, bytes, 'base64')" call, decoded into floats.
struct ControlMessage {
    int ctrlTag = 0;
    int msgTag = 0;
    int numBytes = 0;
    std::vector<float> floats;
};

inline std::vector<ControlMessage> ControlMessages(const RecordingWebView& view)
{
    std::vector<ControlMessage> messages;
    for (const std::string& script : view.scripts) {
        ControlMessage m;
        int textStart = 0;
        if (std::sscanf(script.c_str(), "SCMFD(%d, %d, %d, '%n", &m.ctrlTag, &m.msgTag, &m.numBytes, &textStart) != 3 ||
            textStart == 0)
            continue;
        const size_t textEnd = script.rfind('\'');
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(Base64Decode(std::string_view(script).substr(size_t(textStart), textEnd - size_t(textStart)), bytes));
        EXPECT_EQ(bytes.size(), size_t(m.numBytes));
        m.floats.resize(bytes.size() / sizeof(float));
        std::memcpy(m.floats.data(), bytes.data(), m.floats.size() * sizeof(float));
        messages.push_back(std::move(m));
    }
    return messages;
}

// The messages of one control tag, oldest first.
inline std::vector<ControlMessage> WithTag(const std::vector<ControlMessage>& all, int ctrlTag)
{
    std::vector<ControlMessage> out;
    for (const ControlMessage& m : all)
        if (m.ctrlTag == ctrlTag)
            out.push_back(m);
    return out;
}

// An instance with a recording page: the editor opened on it, the control messages one idle tick sends, and mono
// played through both channels in blocks of blockFrames.
template <class Plugin>
struct RecordedPage {
    std::unique_ptr<Plugin> plugin;
    std::shared_ptr<RecordingWebView> view = std::make_shared<RecordingWebView>();
    int blockFrames;

    explicit RecordedPage(std::unique_ptr<Plugin> instance, int blockFrames = 512)
        : plugin(std::move(instance)), blockFrames(blockFrames)
    {
        plugin->AttachWebView(view);
    }
    // Closing the editor detaches the page: opening attaches it again.
    void Open()
    {
        plugin->OpenWindow(nullptr);
        plugin->AttachWebView(view);
        plugin->OnUIOpen();
    }
    std::vector<ControlMessage> Tick()
    {
        view->scripts.clear();
        plugin->OnIdleTick();
        return ControlMessages(*view);
    }
    void Play(const std::vector<double>& mono)
    {
        std::vector<double> left = mono, right = mono;
        ProcessStereo(*plugin, left, right, blockFrames);
    }
};

} // namespace nuvel::test
