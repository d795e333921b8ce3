#pragma once
// What the suites of every plug-in share: host-style parameter writes, block processing, test signals and their
// levels, and the page messages a recording web view caught.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Base64.h"
#include "kit/IParam.h"
#include "kit/IWebView.h"
#include "kit/KitTypes.h"

namespace nuvel::test {

// A plug-in class that also tells the name of its current preset (the frame keeps it under a lock).
template <class Plugin>
class WithPresetName : public Plugin {
public:
    std::string CurrentPresetName()
    {
        std::lock_guard<std::mutex> lock(this->currentPreset.mutex);
        return this->currentPreset.name;
    }
};

// As the host sets a value: normalised through the parameter, change hook with the host as source.
template <class Plugin>
void SetParam(Plugin& plugin, int index, double value)
{
    plugin.SetParameterValueFromHost(index, plugin.GetParam(index)->ToNormalized(value));
}

// The same for each of a list of settings (index and value), in order.
template <class Plugin, class Settings>
void SetParams(Plugin& plugin, const Settings& settings)
{
    for (const auto& [index, value] : settings)
        SetParam(plugin, index, value);
}

// One parameter as a host sees it, and the text of a value of it.
struct ParamFacts {
    int index;
    const char* name;
    double minValue, maxValue, defaultValue;
    const char* unit;
    bool isAutomatable;
    double shown;        // a value to display
    const char* display; // its text
    // Checked where a row gives them: the kind, the display step, and the shape (exponential or linear).
    IParam::EParamType type = IParam::kTypeNone;
    double step = 0.0;
    int shape = kShapeUnchecked;
    static constexpr int kShapeUnchecked = 0, kLinear = 1, kExponential = 2;
};

// Every parameter of the plug-in, one row each.
template <class Plugin>
void ExpectParamFacts(const Plugin& plugin, const std::vector<ParamFacts>& rows)
{
    ASSERT_EQ(plugin.NParams(), int(rows.size()));
    for (const ParamFacts& r : rows) {
        const auto& p = *plugin.GetParam(r.index);
        SCOPED_TRACE(r.name);
        EXPECT_EQ(std::string(p.GetName()), r.name);
        EXPECT_EQ(p.GetMin(), r.minValue);
        EXPECT_EQ(p.GetMax(), r.maxValue);
        EXPECT_EQ(p.GetDefault(), r.defaultValue);
        EXPECT_EQ(std::string(p.GetLabel()), r.unit);
        EXPECT_EQ(p.GetCanAutomate(), r.isAutomatable);
        EXPECT_EQ(p.GetDisplay(r.shown), r.display);
        if (r.type != IParam::kTypeNone) {
            EXPECT_EQ(p.Type(), r.type);
        }
        if (r.step > 0.0) {
            EXPECT_EQ(p.GetStep(), r.step);
        }
        if (r.shape != ParamFacts::kShapeUnchecked) {
            EXPECT_EQ(p.IsExponential(), r.shape == ParamFacts::kExponential);
        }
    }
}

// The rows of a parameter group that repeats (zone or band n = 1 .. count at first + stride (n - 1) + k), from the
// rows of its fields (index k, the field's name): named "<letter><n> <field>", the names kept in `names`.
inline void AppendGroupFacts(std::vector<ParamFacts>& rows, std::deque<std::string>& names, char letter, int count,
                             int first, const std::vector<ParamFacts>& fields)
{
    const int stride = int(fields.size());
    for (int n = 1; n <= count; ++n)
        for (const ParamFacts& field : fields) {
            ParamFacts row = field;
            row.index = first + stride * (n - 1) + field.index;
            row.name = names.emplace_back(letter + std::to_string(n) + " " + field.name).c_str();
            rows.push_back(row);
        }
}

struct ListTexts {
    int index;
    std::vector<std::string> texts;
};

// A list shows the text of every item, and a value between the first two items the nearer one.
template <class Plugin>
void ExpectListTexts(const Plugin& plugin, const std::vector<ListTexts>& rows)
{
    for (const ListTexts& r : rows) {
        const auto& p = *plugin.GetParam(r.index);
        SCOPED_TRACE(p.GetName());
        for (size_t k = 0; k < r.texts.size(); ++k)
            EXPECT_EQ(p.GetDisplay(double(k)), r.texts[k]);
        EXPECT_EQ(p.GetDisplay(0.6), r.texts[1]);
    }
}

// Every parameter but kept moved off its default, so that a value a preset leaves out shows after a load.
template <class Plugin>
void MoveOffDefaults(Plugin& plugin, int kept)
{
    for (int i = 0; i < plugin.NParams(); ++i)
        if (i != kept)
            plugin.SetParameterValueFromHost(i, plugin.GetParam(i)->GetDefaultNormalized() > 0.5 ? 0.0 : 1.0);
}

// The plug-in holds the listed values (parameter index to value) and every other parameter at its default.
template <class Plugin>
void ExpectHoldsValues(const Plugin& plugin, const std::string& what, const std::map<int, double>& values)
{
    for (int i = 0; i < plugin.NParams(); ++i) {
        const auto& p = *plugin.GetParam(i);
        const auto it = values.find(i);
        EXPECT_NEAR(p.Value(), it != values.end() ? it->second : p.GetDefault(), 1e-9) << what << ": " << p.GetName();
    }
}

// A value of a parameter and the text the plug-in shows for it.
struct ShownValue {
    int index;
    double value;
    const char* text;
};

template <class Plugin>
void ExpectShownValues(const Plugin& plugin, const std::vector<ShownValue>& rows)
{
    for (const ShownValue& r : rows)
        EXPECT_EQ(plugin.GetParam(r.index)->GetDisplay(r.value), r.text) << r.index << " at " << r.value;
}

// The factory presets are these, in order, and each, loaded over values moved off their defaults (kept stays),
// holds listed(k) and every other parameter at its default.
template <class Plugin, class Listed>
void ExpectFactoryPresets(Plugin& plugin, int kept, const std::vector<std::string>& names, Listed listed)
{
    ASSERT_EQ(plugin.NPresets(), int(names.size()));
    for (int k = 0; k < plugin.NPresets(); ++k) {
        SCOPED_TRACE(names[size_t(k)]);
        EXPECT_EQ(plugin.GetPresetName(k), names[size_t(k)]);
        MoveOffDefaults(plugin, kept);
        ASSERT_TRUE(plugin.RestorePreset(k));
        ExpectHoldsValues(plugin, names[size_t(k)], listed(k));
    }
}

// The factory presets are the rows of a table, in order (each row's name), each holding values(row).
template <class Plugin, class Row, size_t N, class Values>
void ExpectPresetRows(Plugin& plugin, int kept, const Row (&rows)[N], Values values)
{
    std::vector<std::string> names;
    for (const Row& r : rows)
        names.push_back(r.name);
    ExpectFactoryPresets(plugin, kept, names, [&](int k) { return values(rows[k]); });
}

// The factory presets in turn on one instance, the first as a fresh instance holds it and the others loaded: each
// named as its row, and every parameter expected(row) lists (index and value pairs) at its value.
template <class Plugin, class Row, size_t N, class Expected>
void ExpectPresetsInTurn(Plugin& plugin, const Row (&rows)[N], Expected expected)
{
    for (int k = 0; k < plugin.NPresets(); ++k) {
        const Row& r = rows[k];
        SCOPED_TRACE(r.name);
        if (k > 0) {
            ASSERT_TRUE(plugin.RestorePreset(k));
        }
        EXPECT_EQ(std::string(plugin.GetPresetName(k)), r.name);
        for (const auto& [index, value] : expected(r))
            EXPECT_NEAR(plugin.GetParam(index)->Value(), value, 1e-9) << plugin.GetParam(index)->GetName();
    }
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

// One host write of a macro (or of a target) and the idle tick's macro step after it, then the value the target
// holds: the steps run in order on one instance.
struct MacroStep {
    int index;
    double value;
    int target;
    double expected;
};

template <class Plugin, size_t N>
void ExpectMacroSteps(Plugin& plugin, const MacroStep (&steps)[N])
{
    for (const MacroStep& s : steps) {
        SetParam(plugin, s.index, s.value);
        plugin.OnIdleTick();
        EXPECT_NEAR(plugin.GetParam(s.target)->Value(), s.expected, 1e-9)
            << plugin.GetParam(s.index)->GetName() << " = " << s.value;
    }
}

// The same with several targets: after each write and idle tick, targets[t] holds expected[t].
template <size_t K>
struct MacroMove {
    int index;
    double value;
    double expected[K];
};

template <class Plugin, size_t K, size_t N>
void ExpectMacroMoves(Plugin& plugin, const int (&targets)[K], const MacroMove<K> (&steps)[N])
{
    for (const MacroMove<K>& s : steps) {
        SCOPED_TRACE(testing::Message() << plugin.GetParam(s.index)->GetName() << " = " << s.value);
        SetParam(plugin, s.index, s.value);
        plugin.OnIdleTick();
        for (size_t t = 0; t < K; ++t)
            EXPECT_NEAR(plugin.GetParam(targets[t])->Value(), s.expected[t], 1e-9);
    }
}

// A fresh instance with a suite's setting applied (the suite's own Apply(plugin, setting)), prepared and past its
// first idle tick.
template <class Plugin, class Setting>
std::unique_ptr<Plugin> MakePreparedWith(const Setting& setting, double rate, int blockSize)
{
    auto plugin = std::make_unique<Plugin>();
    Apply(*plugin, setting);
    EXPECT_TRUE(plugin->PrepareProcessing(rate, blockSize));
    plugin->OnIdleTick();
    return plugin;
}

// The latency a fresh instance reports, prepared at a rate after two list parameters and Track are set.
struct LatencyCase {
    double rate;
    int first, second; // the two list parameters' values
    bool isTrackOn;
    int latency;
};

// A parameter, and the name a failure calls it by.
struct NamedParam {
    int index;
    const char* name;
};

template <class Make, size_t N>
void ExpectLatencies(Make make, NamedParam first, NamedParam second, int trackIndex, const LatencyCase (&cases)[N])
{
    for (const LatencyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << first.name << " " << c.first << " " << second.name << " " << c.second
                                        << " track " << c.isTrackOn << " at " << c.rate);
        auto plugin = make();
        SetParam(*plugin, first.index, c.first);
        SetParam(*plugin, second.index, c.second);
        SetParam(*plugin, trackIndex, c.isTrackOn ? 1 : 0);
        ASSERT_TRUE(plugin->PrepareProcessing(c.rate, 512));
        EXPECT_EQ(plugin->GetLatency(), c.latency);
    }
}

// A size a host asks the editor for and the size it snaps to (the same where the asked one is valid).
struct EditorSnap {
    int width, height, snappedWidth, snappedHeight;
};

template <class Plugin, size_t N>
void ExpectEditorSnaps(Plugin& plugin, const EditorSnap (&rows)[N])
{
    for (const EditorSnap& r : rows) {
        int w = r.width, h = r.height;
        const bool wasValid = plugin.ConstrainEditorResize(w, h);
        EXPECT_EQ(w, r.snappedWidth) << r.width << " x " << r.height;
        EXPECT_EQ(h, r.snappedHeight) << r.width << " x " << r.height;
        EXPECT_EQ(wasValid, r.width == r.snappedWidth && r.height == r.snappedHeight) << r.width << " x " << r.height;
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

// A parameter as a host sees it, for a table in index order.
struct ParamRowExpected {
    const char* name;
    IParam::EParamType type;
    double minValue, maxValue, defaultValue, step;
    bool isExp;
    const char* unit;
};

// Every parameter of the plug-in against its row: as many rows as parameters, each automatable and in no group.
template <class Plugin, size_t N>
void ExpectParamRows(const Plugin& plugin, const ParamRowExpected (&rows)[N])
{
    ASSERT_EQ(plugin.NParams(), int(N));
    for (int i = 0; i < int(N); ++i) {
        const ParamRowExpected& r = rows[i];
        SCOPED_TRACE(testing::Message() << i << " " << r.name);
        const IParam& p = *plugin.GetParam(i);
        EXPECT_STREQ(p.GetName(), r.name);
        EXPECT_EQ(p.Type(), r.type);
        EXPECT_EQ(p.GetMin(), r.minValue);
        EXPECT_EQ(p.GetMax(), r.maxValue);
        EXPECT_EQ(p.GetDefault(), r.defaultValue);
        EXPECT_EQ(p.GetStep(), r.step);
        EXPECT_EQ(p.IsExponential(), r.isExp);
        EXPECT_STREQ(p.GetLabel(), r.unit);
        EXPECT_TRUE(p.GetCanAutomate());
        EXPECT_STREQ(p.GetGroup(), "");
    }
}

// Stereo in place in blocks of blockFrames (the last one shorter), the host's transport playing at tempoBpm
// (0 or less: the host gives no tempo).
template <class Plugin>
void ProcessStereoAtTempo(Plugin& plugin, std::vector<double>& left, std::vector<double>& right, int blockFrames,
                          double tempoBpm)
{
    ITimeInfo time;
    time.tempo = tempoBpm;
    time.transportIsRunning = true;
    for (size_t pos = 0; pos < left.size(); pos += size_t(blockFrames)) {
        const int n = int(std::min(left.size() - pos, size_t(blockFrames)));
        double* io[2] = {left.data() + pos, right.data() + pos};
        plugin.SetTimeInfo(time);
        ASSERT_TRUE(plugin.ProcessBuffers(io, 2, io, 2, n));
    }
}

// The same voice through two prepared instances set alike, the host's transport playing at 120 BPM: on one input
// channel into two outputs, and on both input channels. A mono input is the stereo pair of two identical channels,
// so the outputs match sample for sample; returns the energy of the difference between the two sides, how far
// apart they came out.
template <class Plugin>
double ExpectMonoIsAnIdenticalStereoPair(Plugin& mono, Plugin& stereo, std::vector<double> voice, int blockFrames)
{
    std::vector<double> left = voice, right = voice;
    ProcessStereoAtTempo(stereo, left, right, blockFrames, 120.0);
    std::vector<double> outLeft(voice.size(), 0.0), outRight(voice.size(), 0.0);
    ITimeInfo time;
    time.tempo = 120.0;
    time.transportIsRunning = true;
    for (size_t pos = 0; pos < voice.size(); pos += size_t(blockFrames)) {
        const int n = int(std::min(voice.size() - pos, size_t(blockFrames)));
        double* in[1] = {voice.data() + pos};
        double* out[2] = {outLeft.data() + pos, outRight.data() + pos};
        mono.SetTimeInfo(time);
        EXPECT_TRUE(mono.ProcessBuffers(in, 1, out, 2, n));
    }
    double sideEnergy = 0.0;
    for (size_t i = 0; i < voice.size(); ++i) {
        if (std::fabs(outLeft[i] - left[i]) > 1e-12 || std::fabs(outRight[i] - right[i]) > 1e-12) {
            ADD_FAILURE() << "mono and stereo differ at sample " << i << ": " << outLeft[i] << ", " << outRight[i]
                          << " against " << left[i] << ", " << right[i];
            return 0.0;
        }
        sideEnergy += (outLeft[i] - outRight[i]) * (outLeft[i] - outRight[i]);
    }
    return sideEnergy;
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

// The texts of the "SAMFD(msgTag, size, 'base64')" calls of one message tag (-1: the page's JSON messages), oldest
// first.
inline std::vector<std::string> ArbitraryMessages(const RecordingWebView& view, int msgTag = -1)
{
    std::vector<std::string> texts;
    for (const std::string& script : view.scripts) {
        int tag = 0, size = 0, textStart = 0;
        if (std::sscanf(script.c_str(), "SAMFD(%d, %d, '%n", &tag, &size, &textStart) != 2 || textStart == 0 ||
            tag != msgTag)
            continue;
        const size_t textEnd = script.rfind('\'');
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(Base64Decode(std::string_view(script).substr(size_t(textStart), textEnd - size_t(textStart)), bytes));
        texts.emplace_back(bytes.begin(), bytes.end());
    }
    return texts;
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

// The one meter message of the tick after signal played on the page, opened and past its first tick: frames of
// 4 ms, the newest 128 of them, five floats each after three.
template <class Plugin>
void FullMeterMessage(RecordedPage<Plugin>& page, const std::vector<double>& signal, ControlMessage& m)
{
    page.Open();
    page.Tick();
    page.Play(signal);
    const auto meters = WithTag(page.Tick(), Plugin::kMeterCtrlTag);
    ASSERT_EQ(meters.size(), 1u);
    m = meters[0];
    EXPECT_EQ(m.msgTag, Plugin::kMeterMsgTag);
    ASSERT_GE(m.floats.size(), 3u);
    EXPECT_EQ(m.floats[0], 4.0f); // frame length in ms
    const int numFrames = int(m.floats[1]);
    EXPECT_EQ(numFrames, 128);
    ASSERT_EQ(m.floats.size(), size_t(3 + 5 * numFrames));
}

} // namespace nuvel::test
