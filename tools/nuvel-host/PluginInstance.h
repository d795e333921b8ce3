#pragma once
// What the host's commands know of a plug-in: a loaded module with its classes, and instances that describe their
// buses and parameters, process blocks and save and load state. The VST 3 loader (Vst3Plugin.h) and the CLAP loader
// (ClapPlugin.h) implement the same two classes, so `info`, `check` and `render`, `page` and `bridge` do not
// depend on the format.
//
// Everything here runs on the thread that created the module (the host's user-interface and audio thread are
// one and the same in this host).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nuvel::host {

class AudioBuffers;

inline constexpr char kVst3Format[] = "VST 3";
inline constexpr char kClapFormat[] = "CLAP";

struct ClassDescription {
    std::string name;
    std::string id;            // as hosts print it
    std::string category;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
    std::string cardinality;   // empty where the format has none (CLAP)
    bool isAudioProcessor = false; // what `check` and `render` instantiate
};

struct ModuleDescription {
    std::string format;  // kVst3Format or kClapFormat
    std::filesystem::path binary;
    std::vector<std::pair<std::string, std::string>> facts; // factory-level lines, in order
    std::vector<ClassDescription> classes;
};

struct BusDescription {
    std::string name;
    int numChannels = 0;
    bool isMain = true;
    bool isDefaultActive = true;
    uint64_t arrangement = 0; // VST 3 speaker arrangement
    std::string portType;     // CLAP port type ("mono", "stereo"; may be empty)
};

struct ParamDescription {
    uint32_t id = 0;
    std::string name;
    std::string shortName;
    std::string units;
    int stepCount = 0;        // 0 continuous, N: N + 1 values
    double defaultNormalized = 0;
    bool canAutomate = false;
    bool isReadOnly = false;
    bool isHidden = false;
    bool isList = false;
    bool isBypass = false;
};

struct Transport {
    bool isPlaying = true;
    double tempoBpm = 120.0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
};

// The plug-in's page side, opened through its page bridge (VST 3: INuvelPageBridge). Closed when destroyed; it must
// not outlive its instance.
class PageSide {
public:
    virtual ~PageSide() = default;
    // One message as the page posts it (JSON text). False when the plug-in dropped it.
    virtual bool Deliver(std::string_view json) = 0;
    // One tick of the host's 20 ms timer while the page is open: the edits the plug-in reported to the host go back
    // to it first, as a host forwards them to the processing side (a single-component plug-in then answers with
    // the value for the page), then the plug-in's idle tick runs.
    virtual void Tick() = 0;
};

// An edit the plug-in reported to the host: the gestures and values its page, macros and own code make.
struct ReportedEdit {
    enum class Kind { kGestureBegin, kValue, kGestureEnd };
    Kind kind = Kind::kValue;
    uint32_t id = 0;
    double normalized = 0; // kValue only
};

// Receives each script the plug-in evaluates in the page, in order.
using ScriptSink = std::function<void(std::string_view script)>;

// When a host's user-interface timers are due during processing: once per 20 ms of processed audio, and after
// every zero-frame block, so the plug-in's idle work keeps pace with the audio rather than the wall clock.
class IdlePacer {
public:
    bool Advance(int numFrames, double sampleRateHz)
    {
        mFramesSinceIdle += numFrames;
        if (numFrames != 0 && mFramesSinceIdle < static_cast<int64_t>(kIdleSeconds * sampleRateHz))
            return false;
        mFramesSinceIdle = 0;
        return true;
    }

private:
    static constexpr double kIdleSeconds = 0.02;
    int64_t mFramesSinceIdle = 0;
};

// Told immediately before and after each of the plug-in's own process calls (not the host's bookkeeping around
// them), so that a probe sees what happens inside the plug-in alone. Called on the host's audio thread.
class ProcessWatch {
public:
    virtual ~ProcessWatch() = default;
    virtual void Enter() noexcept = 0;
    virtual void Leave() noexcept = 0;
};

class PluginInstance {
public:
    virtual ~PluginInstance() = default;

    // The description, as the loader read it from the plug-in.
    const std::vector<BusDescription>& InputBuses() const noexcept { return mInputs; }
    const std::vector<BusDescription>& OutputBuses() const noexcept { return mOutputs; }
    const std::vector<ParamDescription>& Params() const noexcept { return mParams; }
    bool CanProcess64() const noexcept { return mCan64; }
    // Faults found while reading the description (duplicate ids, defaults out of range, bus layouts that
    // disagree ...), one line each.
    const std::vector<std::string>& DescriptionProblems() const noexcept { return mProblems; }

    virtual double ParamNormalized(uint32_t id) = 0;
    virtual std::string ParamText(uint32_t id, double normalized) = 0;
    virtual std::optional<double> ParamFromText(uint32_t id, std::string_view text) = 0;
    virtual double NormalizedToPlain(uint32_t id, double normalized) = 0;
    virtual double PlainToNormalized(uint32_t id, double plain) = 0;
    // As a host sets a value: on the controller side now, and to the processing side with the next block.
    virtual void SetParam(uint32_t id, double normalized) = 0;

    // Sets up processing at a rate and block size and starts it. Deactivate stops it (also done on destruction).
    virtual bool Activate(double sampleRateHz, int maxBlockFrames, bool use64, std::string& error) = 0;
    virtual void Deactivate() = 0;
    virtual bool IsActive() const = 0;
    virtual uint32_t LatencySamples() = 0;
    virtual uint32_t TailSamples() = 0;
    virtual void SetTransport(const Transport& transport) = 0;
    // As a host bounces (true) or plays (false): VST 3's process mode of the next Activate and of every block,
    // CLAP's render mode from now on. False when the plug-in cannot be told.
    virtual bool SetOfflineRendering(bool offline) = 0;
    // Processes numFrames (0: only deliver pending parameter changes) from the buffers' inputs into their outputs.
    // The transport position advances by numFrames. False when the plug-in reported a failure.
    virtual bool Process(AudioBuffers& buffers, int numFrames) = 0;

    virtual bool SaveState(std::string& bytes) = 0;
    // As a host loads a project: the processor state, then the same bytes to the controller side. True when the
    // plug-in accepted the state.
    virtual bool LoadState(std::string_view bytes) = 0;

    // True once after the plug-in asked the host to re-read its latency.
    virtual bool TakeLatencyChanged() = 0;
    // True once after the plug-in told the host that its tail changed: VST 3 has no notice of its own and asks for
    // the latency restart (so this takes the same request as TakeLatencyChanged); CLAP calls tail.changed, which
    // counts only from inside a process call, the audio thread the interface allows it on.
    virtual bool TakeTailChanged() = 0;
    // One tick of the host's user-interface timers, as a host's run loop gives them every 20 ms or so. Instances
    // also idle by themselves: once created, after a state load, after a zero-frame block and every 20 ms of
    // processed audio, so the plug-in's deferred work (latency updates after a restore ...) happens in time.
    virtual void Idle() = 0;

    // Opens the page side; the sink gets the page's start ("params", then every value) before this returns. Null
    // with a reason when the plug-in has no page bridge or refuses to open one.
    virtual std::unique_ptr<PageSide> OpenPage(ScriptSink sink, std::string& error) = 0;

    // The edits the plug-in reported to the host since the last call, in order, as far as they reached the host
    // (CLAP: the output events of the process and flush calls so far). Nothing when this loader does not record
    // them.
    virtual std::optional<std::vector<ReportedEdit>> TakeReportedEdits() { return std::nullopt; }

    // The main buses' channel counts, chosen as a host does before activation (1-1, 1-2, 2-2 ...); the buses are
    // read again. False with a reason when the plug-in refuses the layout or the format cannot choose one.
    virtual bool SelectLayout(int numInputs, int numOutputs, std::string& error) = 0;

    // Probes. Null: nothing watches.
    void SetProcessWatch(ProcessWatch* watch) noexcept { mProcessWatch = watch; }
    // Process then hands the plug-in blocks longer than Activate announced, a host fault the plug-in must survive,
    // instead of refusing them.
    void AllowOversizedBlocks(bool allow) noexcept { mAllowsOversizedBlocks = allow; }
    // False: Process no longer idles by itself every 20 ms of audio, so that a probe can time the idle ticks it
    // gives (Idle, PageSide::Tick) apart from the processing.
    void PaceIdleWithAudio(bool pace) noexcept { mPacesIdleWithAudio = pace; }

protected:
    class WatchedCall {
    public:
        explicit WatchedCall(ProcessWatch* watch) noexcept : mWatch(watch)
        {
            if (mWatch) mWatch->Enter();
        }
        ~WatchedCall()
        {
            if (mWatch) mWatch->Leave();
        }
        WatchedCall(const WatchedCall&) = delete;
        WatchedCall& operator=(const WatchedCall&) = delete;

    private:
        ProcessWatch* mWatch;
    };

    // Filled by the loader.
    std::vector<BusDescription> mInputs;
    std::vector<BusDescription> mOutputs;
    std::vector<ParamDescription> mParams;
    std::vector<std::string> mProblems;
    bool mCan64 = false;

    ProcessWatch* mProcessWatch = nullptr;
    bool mAllowsOversizedBlocks = false;
    bool mPacesIdleWithAudio = true;
};

class PluginModule {
public:
    virtual ~PluginModule() = default;
    const ModuleDescription& Description() const noexcept { return mDescription; }
    // classIndex indexes Description().classes. Null with a reason when it cannot be made.
    virtual std::unique_ptr<PluginInstance> CreateInstance(size_t classIndex, std::string& error) = 0;
    // The first class that is an audio processor, or -1.
    int FirstAudioClass() const;
    // The loaded library as the system's loader knows it (dlopen handle, HMODULE).
    virtual void* NativeLibraryHandle() const = 0;

protected:
    ModuleDescription mDescription; // filled by the loader
};

// Activates at a rate and block size (32-bit) and delivers the values set so far in a zero-frame block; when they
// changed the latency, activates again, as a host does when the plug-in asks for a restart.
bool StartProcessing(PluginInstance& plugin, double rateHz, int blockFrames, std::string& error);

// Opens a plug-in by its path: a .vst3 bundle folder (or, on Windows, a single .vst3 file), or a .clap file.
std::unique_ptr<PluginModule> OpenPluginModule(const std::filesystem::path& plugin, std::string& error);

} // namespace nuvel::host
