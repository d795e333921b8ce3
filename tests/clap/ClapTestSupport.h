/*
 * Gives tests both sides of a CLAP connection. Each host-side object fills a C table with
 * captureless lambdas and stores its own address in host_data or ctx, from which a callback finds
 * the object again. A test sets the public switches, hands the table to the plug-in, and
 * afterwards reads what the callbacks recorded. ClapTestPlugin works the same way from the other
 * end, logging the calls it receives in public fields. SizingTestPlugin passes its Gui calls on to
 * a ClapEditorSizing, which is given FakeEditorWindows in place of real windows.
 */
#pragma once
// Host-side objects for driving a CLAP plug-in in-process: a scripted host that records what the plug-in asks
// of it, input and output event lists, and streams that split, shorten or fail their transfers. Plus a small
// plug-in on the kit (ClapTestPlugin) and a variant that runs the editor's size handshake.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clap/ClapEditorSizing.h"
#include "kit/clap/ClapAbi.h"
#include "kit/clap/IPlugCLAP.h"

namespace nuvel::clap::testing {

// ---- Host ------------------------------------------------------------------------------------------------

struct HostOptions {
    // Except for paramsRescan, these flags are read at every extension query, so a test may change
    // them on ScriptedHost::options later. A false flag makes the query return null, as from a
    // host without that extension.
    bool params = true;
    bool paramsRescan = true; // the params table's rescan entry is set
    bool latency = true;
    bool gui = true;
    bool timers = true;
    bool threadCheck = false;
    bool log = true;
};

// Requests are counted or stored and nothing is carried out: after a callback or flush request the
// test has to make the matching call itself. The thread that constructs the object becomes the
// main thread in the thread check.
class ScriptedHost {
public:
    explicit ScriptedHost(HostOptions options = {}) : options(options), mMainThread(std::this_thread::get_id())
    {
        host.clap_version = kClapVersion;
        host.host_data = this;
        host.name = "nuvel-host";
        host.vendor = "NUVEL";
        host.url = "";
        host.version = "2.5.1";
        host.get_extension = &GetExtension;
        host.request_restart = [](const clap_host* h) { Self(h).restarts++; };
        host.request_process = [](const clap_host* h) { Self(h).processRequests++; };
        host.request_callback = [](const clap_host* h) { Self(h).callbacks++; };

        mParams.rescan = [](const clap_host* h, uint32_t flags) { Self(h).rescans.push_back(flags); };
        mParams.clear = [](const clap_host*, clap_id, uint32_t) {};
        mParams.request_flush = [](const clap_host* h) { Self(h).flushRequests++; };
        // Evaluated once, at construction, so changing options.paramsRescan afterwards has no
        // effect. The params table itself is still offered, with this one entry null.
        if (!options.paramsRescan)
            mParams.rescan = nullptr;
        mLatency.changed = [](const clap_host* h) { Self(h).latencyChanged++; };
        mGui.resize_hints_changed = [](const clap_host*) {};
        // The size is recorded before the answer is given, so a request refused through
        // acceptResize = false still shows up in resizeRequests.
        mGui.request_resize = [](const clap_host* h, uint32_t w, uint32_t hh) {
            Self(h).resizeRequests.emplace_back(w, hh);
            return Self(h).acceptResize;
        };
        mGui.request_show = [](const clap_host*) { return false; };
        mGui.request_hide = [](const clap_host*) { return false; };
        mGui.closed = [](const clap_host*, bool) {};
        // Ids count up from nextTimerId, so the first timer gets 7 and the second 8. No timer ever
        // fires here; the test plays the tick using the id.
        mTimers.register_timer = [](const clap_host* h, uint32_t periodMs, clap_id* id) {
            ScriptedHost& self = Self(h);
            self.timerPeriods.push_back(periodMs);
            *id = self.nextTimerId++;
            return true;
        };
        mTimers.unregister_timer = [](const clap_host* h, clap_id id) {
            Self(h).unregisteredTimers.push_back(id);
            return true;
        };
        mThreadCheck.is_main_thread = [](const clap_host* h) {
            return std::this_thread::get_id() == Self(h).mMainThread;
        };
        // Every thread other than the constructing one counts as an audio thread, so exactly one
        // of the two checks is true on any thread.
        mThreadCheck.is_audio_thread = [](const clap_host* h) {
            return std::this_thread::get_id() != Self(h).mMainThread;
        };
        mLog.log = [](const clap_host* h, clap_log_severity, const char* msg) { Self(h).logLines.emplace_back(msg); };
    }
    // host.host_data points at this object, so a copy's table would still report to the original.
    // Deleting the copy also rules out moves.
    ScriptedHost(const ScriptedHost&) = delete;
    ScriptedHost& operator=(const ScriptedHost&) = delete;

    const clap_host* Host() const { return &host; }

    HostOptions options;
    clap_host host{};
    std::vector<uint32_t> rescans;
    int flushRequests = 0;
    int latencyChanged = 0;
    int restarts = 0;
    int processRequests = 0;
    int callbacks = 0;
    bool acceptResize = true;
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    std::vector<uint32_t> timerPeriods;
    std::vector<clap_id> unregisteredTimers;
    clap_id nextTimerId = 7;
    std::vector<std::string> logLines;
    std::vector<std::string> extensionQueries;

private:
    static ScriptedHost& Self(const clap_host* h) { return *static_cast<ScriptedHost*>(h->host_data); }

    static const void* GetExtension(const clap_host* h, const char* id)
    {
        ScriptedHost& self = Self(h);
        // Logged before the lookup, so ids the host turns down are listed too.
        self.extensionQueries.emplace_back(id);
        const HostOptions& o = self.options;
        // Compares the text and not the pointer, because a plug-in in its own library has its own
        // copy of the id string. The returned tables are members and stay valid as long as this
        // object lives.
        if (o.params && std::strcmp(id, CLAP_EXT_PARAMS) == 0)
            return &self.mParams;
        if (o.latency && std::strcmp(id, CLAP_EXT_LATENCY) == 0)
            return &self.mLatency;
        if (o.gui && std::strcmp(id, CLAP_EXT_GUI) == 0)
            return &self.mGui;
        if (o.timers && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
            return &self.mTimers;
        if (o.threadCheck && std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0)
            return &self.mThreadCheck;
        if (o.log && std::strcmp(id, CLAP_EXT_LOG) == 0)
            return &self.mLog;
        return nullptr;
    }

    std::thread::id mMainThread;
    clap_host_params mParams{};
    clap_host_latency mLatency{};
    clap_host_gui mGui{};
    clap_host_timer_support mTimers{};
    clap_host_thread_check mThreadCheck{};
    clap_host_log mLog{};
};

// ---- Event lists -----------------------------------------------------------------------------------------

class InputEvents {
public:
    InputEvents()
    {
        list.ctx = this;
        // Size and get read the live vector, so events added between two process calls are seen
        // without rebuilding the list. Events come out in the order they were added; nothing sorts
        // them, and CLAP expects ascending times, so add them that way.
        list.size = [](const clap_input_events* l) { return uint32_t(static_cast<InputEvents*>(l->ctx)->mEvents.size()); };
        list.get = [](const clap_input_events* l, uint32_t i) -> const clap_event_header* {
            auto& events = static_cast<InputEvents*>(l->ctx)->mEvents;
            return i < events.size() ? reinterpret_cast<const clap_event_header*>(events[i].data()) : nullptr;
        };
    }
    InputEvents(const InputEvents&) = delete;

    void AddValue(clap_id id, double value, uint32_t time = 0)
    {
        clap_event_param_value event{};
        // The fields are size, time, space id, type and flags. The size covers the whole event and
        // not just the header, since a reader uses it to tell how much follows.
        event.header = {sizeof(event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        event.param_id = id;
        // In CLAP, -1 is the wildcard: the value applies to the parameter as a whole, not to one
        // note, port, channel or key.
        event.note_id = -1;
        event.port_index = event.channel = event.key = -1;
        event.value = value;
        Add(event);
    }
    template <class Event>
    void Add(const Event& event)
    {
        // Rounds up to whole 8-byte words: a 20-byte event takes (20 + 7) / 8 = 3 words, or 24
        // bytes. Event must be trivially copyable and begin with its clap_event_header, because
        // get casts the start of the block to one. Each event has its own heap block, so header
        // pointers already handed out survive later calls to Add and end with Clear.
        std::vector<uint64_t> storage((sizeof(Event) + 7) / 8);
        std::memcpy(storage.data(), &event, sizeof(Event));
        mEvents.push_back(std::move(storage));
    }
    void Clear() { mEvents.clear(); }

    clap_input_events list{};

private:
    std::vector<std::vector<uint64_t>> mEvents; // 8-byte aligned blocks
};

// A flat copy of a pushed event that tests can compare in one step. Gestures carry only a
// parameter id, so their value, note, port, channel and key stay 0. Equality on value is exact,
// with no tolerance.
struct OutEvent {
    uint16_t type = 0;
    uint32_t size = 0;
    uint32_t time = 0;
    uint16_t spaceId = 0;
    clap_id paramId = 0;
    double value = 0.0;
    int32_t noteId = 0;
    int16_t portIndex = 0, channel = 0, key = 0;
    bool operator==(const OutEvent&) const = default;
};

class OutputEvents {
public:
    OutputEvents()
    {
        list.ctx = this;
        list.try_push = [](const clap_output_events* l, const clap_event_header* header) {
            auto& self = *static_cast<OutputEvents*>(l->ctx);
            // Counts refused pushes as well, so attempts minus events.size() is the number turned
            // away while refuseAll was set.
            ++self.attempts;
            if (self.refuseAll)
                return false;
            // Copied field by field because the plug-in's event need only live for the duration of
            // the call.
            OutEvent out;
            out.type = header->type;
            out.size = header->size;
            out.time = header->time;
            out.spaceId = header->space_id;
            if (header->type == CLAP_EVENT_PARAM_VALUE) {
                clap_event_param_value event;
                std::memcpy(&event, header, sizeof(event));
                out.paramId = event.param_id;
                out.value = event.value;
                out.noteId = event.note_id;
                out.portIndex = event.port_index;
                out.channel = event.channel;
                out.key = event.key;
            } else {
                // Whatever is not a parameter value is read with the gesture layout, so this list
                // is meant for gesture begin and end events besides values.
                clap_event_param_gesture event;
                std::memcpy(&event, header, sizeof(event));
                out.paramId = event.param_id;
            }
            self.events.push_back(out);
            return true;
        };
    }
    OutputEvents(const OutputEvents&) = delete;

    clap_output_events list{};
    std::vector<OutEvent> events;
    bool refuseAll = false;
    int attempts = 0;
};

// ---- Streams ---------------------------------------------------------------------------------------------

class OutStream {
public:
    OutStream()
    {
        stream.ctx = this;
        stream.write = [](const clap_ostream* s, const void* buffer, uint64_t size) -> int64_t {
            auto& self = *static_cast<OutStream*>(s->ctx);
            self.asked.push_back(size);
            // Checked on entry, against what is already stored, so a write that crosses the limit
            // still succeeds. With failAfterBytes = 10 and maxPerWrite = 8, two writes store 16
            // bytes and the third returns -1. A limit of 0 fails the first write.
            if (self.failAfterBytes >= 0 && int64_t(self.bytes.size()) >= self.failAfterBytes)
                return -1;
            if (self.writeNothing)
                return 0;
            // Takes at most maxPerWrite bytes and reports that count, so the plug-in has to call
            // again for the rest: 20 bytes at a limit of 8 arrive as 8, 8 and 4.
            const uint64_t n = std::min<uint64_t>(size, self.maxPerWrite);
            const auto* data = static_cast<const uint8_t*>(buffer);
            self.bytes.insert(self.bytes.end(), data, data + n);
            return int64_t(n);
        };
    }
    OutStream(const OutStream&) = delete;

    clap_ostream stream{};
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> asked;
    uint64_t maxPerWrite = UINT64_MAX;
    int64_t failAfterBytes = -1; // -1: never
    bool writeNothing = false;
};

class InStream {
public:
    explicit InStream(std::vector<uint8_t> data) : bytes(std::move(data))
    {
        stream.ctx = this;
        stream.read = [](const clap_istream* s, void* buffer, uint64_t size) -> int64_t {
            auto& self = *static_cast<InStream*>(s->ctx);
            self.asked.push_back(size);
            if (self.errorAtByte >= 0 && int64_t(self.pos) >= self.errorAtByte)
                return -1;
            // Claims one byte more than was asked for, leaving the buffer and pos untouched, to
            // see whether the reader rejects an impossible count.
            if (self.overRead)
                return int64_t(size) + 1;
            // Never more than what remains, which keeps pos within bytes.size(). At the end n is
            // 0, which CLAP defines as end of file.
            uint64_t n = std::min<uint64_t>(size, self.bytes.size() - self.pos);
            // The length depends only on pos and the bytes available, so a failing run can be
            // repeated exactly. With 100 bytes, all requested, the first read gives 1 + 3 % 13 =
            // 4, the next, at pos 4, gives 1 + 31 % 13 = 6, and the one at pos 10 gives 1 + 73 %
            // 13 = 9. The result is at least 1, so a short read is never mistaken for the end.
            if (self.shortReads && n > 1)
                n = 1 + (self.pos * 7 + 3) % std::min<uint64_t>(n, 13); // 1 .. 13 bytes, varying
            // An empty vector's data() may be null, which memcpy does not accept even for zero
            // bytes.
            if (n > 0)
                std::memcpy(buffer, self.bytes.data() + self.pos, size_t(n));
            self.pos += n;
            return int64_t(n);
        };
    }
    InStream(const InStream&) = delete;

    clap_istream stream{};
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    std::vector<uint64_t> asked;
    bool shortReads = false;
    int64_t errorAtByte = -1; // -1: never
    bool overRead = false;
};

// ---- The test plug-in ------------------------------------------------------------------------------------

enum ETestParams {
    // These values are the indices passed to GetParam, and kNumTestParams becomes
    // config.numParams. A new entry goes before kNumTestParams and needs its own Init call in the
    // ClapTestPlugin constructor.
    kTestGain = 0,  // double, dB, group "Output"
    kTestFrequency, // double, exponential, Hz
    kTestActive,    // bool
    kTestMode,      // enum
    kTestSteps,     // int, not automatable
    kTestMix,       // percentage
    kNumTestParams
};

inline PluginConfig TestConfig(bool hasMidi = false, bool hasEditor = true)
{
    PluginConfig config;
    config.numParams = kNumTestParams;
    // Pairs of input and output channel counts: mono to mono, mono to stereo, stereo to stereo.
    config.channelIO = "1-1 1-2 2-2";
    config.pluginName = "CLAPTEST - NUVEL";
    config.productName = "CLAPTEST";
    config.makerName = "NUVEL";
    // The plug-in code and name also appear in the module's DescriptorText, so change both places
    // together.
    config.pluginCode = FourCC("NvCt");
    config.makerCode = FourCC("Nvel");
    config.hasMidiIn = hasMidi;
    config.hasEditor = hasEditor;
    // The opening size is the first row of the table in ConstrainEditorResize, so that function
    // accepts it unchanged.
    config.editorWidth = 720;
    config.editorHeight = 470;
    config.hostResize = true;
    return config;
}

struct ParamChange {
    int index;
    int source;
    int offset;
    double value;
    bool operator==(const ParamChange&) const = default;
};

// Output = input times the Gain parameter (mono input feeds both outputs). Its state is the parameter block
// followed by a 32-bit marker; a state without the marker fails after the parameters were already applied,
// as a reader that changes things before it finds a fault would.
class ClapTestPlugin : public IPlugCLAP {
public:
    static constexpr int32_t kStateMarker = 0x4E56;
    // Shared by all instances in the process. sConstructing counts constructor bodies running now,
    // and sMostConstructing keeps the highest count seen: 1 means no two overlapped.
    static inline std::atomic<int> sConstructing{0};
    static inline std::atomic<int> sMostConstructing{0};

    explicit ClapTestPlugin(const InstanceInfo& info, const PluginConfig& config = TestConfig())
        : IPlugCLAP(info, config)
    {
        const int now = ++sConstructing;
        int most = sMostConstructing.load();
        // Raises the maximum without a lock. A failed exchange reloads most, so the loop ends when
        // this thread has stored now or another has stored at least as much.
        while (now > most && !sMostConstructing.compare_exchange_weak(most, now)) {
        }
        GetParam(kTestGain)->InitDouble("Gain", 0.0, -24.0, 24.0, 0.1, "dB", 0, "Output");
        GetParam(kTestFrequency)->InitDouble("Frequency", 1000.0, 20.0, 20000.0, 1.0, "Hz", 0, "", IParam::kShapeExp);
        GetParam(kTestActive)->InitBool("Active", true);
        GetParam(kTestMode)->InitEnum("Mode", 0, {"Clean", "Warm", "Bright"});
        GetParam(kTestSteps)->InitInt("Steps", 4, 1, 8, "", IParam::kFlagCannotAutomate);
        GetParam(kTestMix)->InitPercentage("Mix", 100.0);
        // Give a second constructor the chance to overlap, were creation not serialised.
        for (int i = 0; i < 2000; ++i)
            std::this_thread::yield();
        --sConstructing;
    }

    void ProcessBlock(sample** inputs, sample** outputs, int nFrames) override
    {
        // Decibels to a linear factor: 0 dB gives 1, -20 dB gives 0.1. It is read once, so the
        // gain is constant within a block.
        const double gainLin = std::pow(10.0, GetParam(kTestGain)->Value() / 20.0);
        const int numIn = std::max(NInChansConnected(), 1);
        for (int ch = 0; ch < NOutChannels(); ++ch) {
            // With one input connected, numIn - 1 is 0 and both outputs read inputs[0]; with two,
            // each output reads its own channel.
            const sample* in = inputs[std::min(ch, numIn - 1)];
            for (int i = 0; i < nFrames; ++i)
                outputs[ch][i] = in[i] * gainLin;
        }
    }

    bool SerializeState(IByteChunk& chunk) override
    {
        // The marker is written only after the parameter block succeeded, and UnserializeState
        // reads the two in the same order.
        return SerializeParams(chunk) && chunk.Put(&kStateMarker) >= 0;
    }
    int UnserializeState(const IByteChunk& chunk, int startPos) override
    {
        const int pos = UnserializeParams(chunk, startPos);
        if (pos < 0)
            return -1;
        int32_t marker = 0;
        const int end = chunk.Get(&marker, pos);
        // Success returns the position just past the marker, so the caller can tell how much of
        // the chunk was used.
        return end >= 0 && marker == kStateMarker ? end : -1;
    }

    void OnParamChange(int paramIdx, EParamSource source, int sampleOffset) override
    {
        // Keeps host changes only, so edits from the editor or a state restore do not mix in. The
        // value is read back from the parameter, so it shows what the plug-in holds at the time of
        // the call.
        if (source == kHost)
            hostChanges.push_back({paramIdx, source, sampleOffset, GetParam(paramIdx)->Value()});
    }
    void OnRestoreState() override { ++restores; }
    void OnIdle() override { ++idleTicks; }
    void OnReset() override { ++resets; }
    void OnHostReset() override { ++hostResets; }
    // Creates no window; the parent handle doubles as the editor's handle.
    void* OpenWindow(void* parent) override
    {
        openedIn.push_back(parent);
        return parent;
    }
    void CloseWindow() override { ++closes; }
    void OnParentWindowResize(int width, int height) override { parentResizes.emplace_back(width, height); }

    // The editor size table 720 x 470 / 570: the height whose aspect is nearest, width within 0.7 .. 2 times.
    bool ConstrainEditorResize(int& width, int& height) override
    {
        constexpr int kWidth = 720;
        constexpr int kHeights[] = {470, 570};
        // A width of zero or less gives aspect 0, which avoids the division and picks the 470 row.
        const double aspect = width > 0 ? double(height) / width : 0.0;
        int best = kHeights[0];
        for (int h : kHeights)
            if (std::abs(double(h) / kWidth - aspect) < std::abs(double(best) / kWidth - aspect))
                best = h;
        // The limits are 504 and 1440. For 1000 x 800 the aspect 0.8 is nearest to 570 / 720, the
        // width stays, and the height becomes round(1000 * 570 / 720) = 792. The result is false
        // because 800 was changed; asking again with 1000 x 792 returns true.
        const int w = std::clamp(width, int(std::lround(0.7 * kWidth)), 2 * kWidth);
        const bool fitted = w == width && int(std::lround(double(w) * best / kWidth)) == height;
        width = w;
        height = int(std::lround(double(w) * best / kWidth));
        return fitted;
    }

    std::vector<ParamChange> hostChanges;
    int restores = 0;
    int idleTicks = 0;
    int resets = 0;
    int hostResets = 0;
    std::vector<void*> openedIn;
    int closes = 0;
    std::vector<std::pair<int, int>> parentResizes;
};

// ---- The size handshake, wired as the plug-in's CLAP build wires it ----------------------------------------

// Scripted editor windows: a container that exists while the editor is open, a parent DPI and the host log.
class FakeEditorWindows final : public ClapEditorWindows {
public:
    std::optional<double> WindowDpiScale(void* window) override
    {
        // Any non-null window reports the same scale, which the container shares.
        return window != nullptr ? parentScale : std::nullopt;
    }
    double SystemScale() override { return systemScale; }
    bool ContainerExists() override { return containerExists; }
    std::optional<double> ContainerDpiScale() override { return parentScale; }
    // Only counts the post. The test delivers the message itself by calling
    // SizingTestPlugin::ContainerFollows.
    void PostContainerFollow() override { ++followPosts; }
    void ResizeEditorWindows(int width, int height) override { resizes.emplace_back(width, height); }
    std::string DescribeWindow(void* window) override { return window != nullptr ? "host window" : "(none)"; }
    int ThreadDpiAwareness() override { return 2; }
    // The view is copied into a string because its text may be gone once the call returns.
    void HostLog(std::string_view line) override { log.emplace_back(line); }
    void LogSessionHeader(std::string_view plugin, std::string_view host, std::string_view version) override
    {
        headers.push_back(std::string(plugin) + " | " + std::string(host) + " | " + std::string(version));
    }

    std::optional<double> parentScale; // the parent's DPI / 96; nullopt: unreadable
    double systemScale = 1.0;
    bool containerExists = false;
    int followPosts = 0;
    std::vector<std::pair<int, int>> resizes;
    std::vector<std::string> log;
    std::vector<std::string> headers;
};

class SizingTestPlugin final : public ClapTestPlugin {
public:
    SizingTestPlugin(const InstanceInfo& info, FakeEditorWindows& windows, bool hasEditor = true)
        : ClapTestPlugin(info, TestConfig(false, hasEditor))
        , windows(windows)
        , sizing(*this, windows)
    {
    }

    bool GuiCreate(const char* api, bool isFloating) override { return sizing.Create(api, isFloating); }
    void GuiDestroy() override { sizing.Destroy(); }
    bool GuiSetScale(double scale) override { return sizing.SetScale(scale); }
    bool GuiShow() override { return sizing.Show(); }
    bool GuiHide() override { return sizing.Hide(); }
    bool GuiGetSize(uint32_t* w, uint32_t* h) override { return sizing.GetSize(w, h); }
    bool GuiAdjustSize(uint32_t* w, uint32_t* h) override { return sizing.AdjustSize(w, h); }
    bool GuiSetSize(uint32_t w, uint32_t h) override { return sizing.SetSize(w, h); }
    bool GuiSetParent(const clap_window* window) override { return sizing.SetParent(window); }
    bool EditorResize(int w, int h) override { return sizing.EditorResize(w, h); }

    void* OpenWindow(void* parent) override
    {
        // Keeps ContainerExists() in step with the editor: true from OpenWindow until CloseWindow.
        windows.containerExists = true;
        return ClapTestPlugin::OpenWindow(parent);
    }
    void CloseWindow() override
    {
        windows.containerExists = false;
        ClapTestPlugin::CloseWindow();
    }

    // What the container does on a posted follow message: take the host window's size and report it.
    void ContainerFollows(int hostWidth, int hostHeight) { sizing.OnHostWindowFollowed(hostWidth, hostHeight); }

    // Owned by the test and also given to sizing, so it has to outlive the plug-in.
    FakeEditorWindows& windows;
    ClapEditorSizing sizing;
};

// The extension table of an instance, typed.
template <class T>
const T* PluginExtension(const clap_plugin* plugin, const char* id)
{
    // The cast is unchecked, so T must be the table type that belongs to id. An extension the
    // plug-in does not offer comes back as null.
    return static_cast<const T*>(plugin->get_extension(plugin, id));
}

} // namespace nuvel::clap::testing
