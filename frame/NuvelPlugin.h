#pragma once
// NuvelPlugin: the class every plug-in of the family stands on, between the kit's API class and the plug-in
// class. It owns what all plug-ins do alike:
//
//   host --(kit API class: IPlugVST3 / IPlugCLAP)--> NuvelPlugin --hooks--> Nuvel<Name>
//
//   - the driver: the reset rules (OnReset) and ProcessBlock, which runs every plug-in's engine through the same
//     steps (dry path, transport edge, settings snapshot, engine reset, channel routing, pieces, flush) and calls
//     the plug-in's three audio hooks (SnapshotSettings, AdoptSettings, ProcessEngine);
//   - the idle hook (OnIdle, every 20 ms on the user-interface thread) and the work other threads hand to it:
//     the latency the plug-in computes, reported when it changed; the macro step; the meter drain;
//   - the editor-open flag, which the page feeds and the engines' page rings follow;
//   - the page senders, which never touch the page off the user-interface thread;
//   - the saved state: the kit's parameter block, then the frame's block (frame/StateChunk.h), matched by name;
//   - factory presets, the current preset and its modified check;
//   - the shared low-latency setting applied to the parameter named "Track";
//   - the preset packs' commands and the macro engine's hand-off.
//
// Threads. The user-interface thread is the one that constructed the instance. ProcessBlock runs on the host's
// audio thread; state calls and OnReset where the host makes them. Parameter writes that change several
// parameters at once run inside a write window of the parameter sequence counter (frame/ParamSeqLock.h); the
// audio thread adopts a settings snapshot only when no window was open around it.
//
// The class is compiled once per binary interface: NUVEL_API_VST3 or NUVEL_API_CLAP selects the first base.
//
// Editor. In the Windows build (NUVEL_EDITOR_HOST: the editor host of editor/ is part of the build) the frame
// owns the instance's EditorHost and forwards the kit's editor operations and the container's reports to it;
// the VST 3 build gives the host the view of editor/vst3, the CLAP build runs the gui extension's size
// handshake (clap/ClapEditorSizing.h) over the same editor host. Elsewhere the plug-ins have no editor window:
// the kit's defaults stand, the VST 3 build reports no view and the CLAP handshake runs on no windows. The
// family row gives the editor's layouts: the frame snaps the page's resize request (OnMessage, message tag 1)
// and the host's (ConstrainEditorResize) to them, and installs LoadPageFile as the editor-init function.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dsp/core/MeterFeed.h"
#include "frame/ContainerSink.h"
#include "frame/CurrentPreset.h"
#include "frame/DryDelay.h"
#include "frame/FactoryPreset.h"
#include "frame/NuvelMacros.h"
#include "frame/NuvelPluginPacks.h"
#include "frame/ParamAccess.h"
#include "frame/ParamSeqLock.h"
#include "frame/ParamTable.h"
#include "frame/PluginSetup.h"
#include "frame/SharedSettings.h"
#include "frame/StateChunk.h"
#include "presets/PresetFolder.h"

#if NUVEL_API_CLAP
#include "clap/ClapEditorSizing.h"
#include "kit/clap/IPlugCLAP.h"
#elif NUVEL_API_VST3
#include "kit/vst3/IPlugVST3.h"
#else
#error "NuvelPlugin is built for one binary interface: define NUVEL_API_VST3 or NUVEL_API_CLAP"
#endif

#if NUVEL_EDITOR_HOST
#include "editor/EditorHost.h"
#endif

namespace nuvel {

#if NUVEL_API_CLAP
using NuvelPluginAPIBase = IPlugCLAP;
#else
using NuvelPluginAPIBase = IPlugVST3;
#endif

// A former parameter name and the name the parameter bears now: a saved value stored under the former name is
// taken for the parameter of the current name.
struct ParamAlias {
    std::string formerName;
    std::string currentName;
};

class NuvelPlugin : public NuvelPluginAPIBase, public winview::ContainerSink {
public:
    // The page's command messages (preset, low-latency and macro commands).
    static constexpr int kCommandMsgTag = 7001;
    // A gap this long after a skipped reset resets the engine; a reset this soon after audio may be skipped.
    // Measured on the wall clock in real time; while the host renders offline, in the audio's own time.
    static constexpr int64_t kResetGapUs = 200000;
    // The scratch buffer and the engine are prepared for at least this many frames.
    static constexpr int kMinPreparedFrames = 8192;
    // The meter block every plug-in sends: 4 ms frames on control tag 0, message tag 0.
    static constexpr float kMeterFrameMs = 4.0f;
    static constexpr int kMeterCtrlTag = 0;
    static constexpr int kMeterMsgTag = 0;
    // The control tag of the macro-links value for most plug-ins; the others name theirs in UseMacroEngine.
    static constexpr int kMacroLinksCtrlTag = 101;
    // The most channels one engine call carries (one connected input or output still makes two).
    static constexpr int kMaxEngineChannels = 8;
    // Output below this magnitude is written as exact zeros where the plug-in asks for it (FlushTinyOutput).
    static constexpr double kTinyOutput = 1e-30;

    // The monotonic clock in nanoseconds; tests substitute their own.
    using MonotonicClock = int64_t (*)() noexcept;

    // What the engine does after taking a snapshot (AdoptSettings): run on, reset fully, or bring its smoothed
    // values to their targets because the host transport started.
    enum class EngineStep { kRun, kReset, kTransportStart };

    // Constructing thread (it becomes the user-interface thread). The plug-in class then declares its
    // parameters, builds its engine and macro engine, and last calls InitFactoryPresets. A plug-in of the family
    // gives its row and setup: the configuration, the editor's layouts and the page loader follow from them.
    // Tests give a configuration of their own, without layouts.
#if NUVEL_API_CLAP
    NuvelPlugin(const InstanceInfo& info, const FamilyRow& row, const PluginSetup& setup);
    NuvelPlugin(const InstanceInfo& info, const PluginConfig& config);
#else
    NuvelPlugin(const FamilyRow& row, const PluginSetup& setup);
    explicit NuvelPlugin(const PluginConfig& config);
#endif
    ~NuvelPlugin() override;

    // ---- Hooks a plug-in class fills, in slot order ----
    // After UnserializeState applied the named values of a state.
    virtual void OnStateRestored() {}
    virtual std::vector<ParamAlias> GetParamAliases() { return {}; }
    // The name that names the preset folder and the preset files' "plugin" value. Default: the family row's class
    // name ("NuvelVasko"), else the kit's name.
    virtual std::string GetPresetPluginName();
    // A page command the frame does not know (and "resolve-removed" from the current-preset poll). True when
    // the plug-in knew it; reply and error are filled as the command defines. Default: the pack commands of a
    // plug-in with packs.
    virtual bool HandleExtraCommand(const std::string& cmd, const nlohmann::json& request, nlohmann::json& reply,
                                    std::string& error);
    // Adds the plug-in's own fields to the "presets" page message. Default: a plug-in with packs lists them.
    virtual void AddPresetStateFields(nlohmann::json& message);
    // The plug-in's own text in the saved state, and its restore (called only for a non-empty text).
    virtual std::string SerializeExtraState() { return {}; }
    virtual void UnserializeExtraState(const std::string& text) {}
    // The last step of every reset OnReset does not skip: prepare the engine for the host's rate and
    // PreparedCapacity() frames. The frame then sets ComputeLatency() as the latency (the kit tells the host
    // its own way: VST 3 after the activation, CLAP at the next activation).
    virtual void ResetEngine() {}
    // Reports ComputeLatency() when it differs from the latency last set: after every restore and on every idle
    // tick, on the UI thread.
    virtual void UpdateReportedLatency();
    // Stores ComputeTail() when it differs from the tail last set, and tells the host once it held. Every idle
    // tick, UI thread.
    void UpdateReportedTail();
    // The last step of every idle tick, after the latency check, the macro step and the meter drain (page
    // feeds, displays). UI thread.
    virtual void OnPluginIdle() {}
    // After the page's "load" command restored a factory preset.
    virtual void AfterFactoryPresetLoad() {}

    // ---- Kit operations the frame overrides ----
    // Reset rules; see NuvelPluginAudio.cpp. Ends with ResetEngine and the latency unless the reset is skipped.
    void OnReset() override;
    // The driver (NuvelPluginAudio.cpp); plug-ins fill the audio hooks below instead. Audio thread; allocates
    // nothing, locks nothing, never writes a buffer the host gave as input.
    void ProcessBlock(sample** inputs, sample** outputs, int nFrames) final;
    // Every 20 ms on the UI thread: deferred restore, removed-preset poll, settings poll, preset state, the
    // latency check, the macro step, the meter drain, OnPluginIdle.
    void OnIdle() override;
    // After a host state restore or a kit preset recall, on any thread: the page and the latency are updated on
    // the UI thread, at once or at the next idle tick.
    void OnRestoreState() override;
    // Parameter block, then the frame's block. Any host thread; allocates.
    bool SerializeState(IByteChunk& chunk) override;
    // Returns the position after the frame's block (after the parameter values when the state has none), or -1
    // for a state that holds neither the frame's block nor a value for every parameter; then nothing changed.
    int UnserializeState(const IByteChunk& chunk, int startPos) override;

    // Senders: off the UI thread a parameter value becomes a full resend at the next idle tick and every other
    // message is dropped. Texts are the kit's: never cut, numbers independent of the locale.
    void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) override;
    void SendControlValueFromDelegate(int ctrlTag, double value) override;
    void SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize, const void* data) override;
    void SendArbitraryMsgFromDelegate(int msgTag, int dataSize, const void* data) override;
    // Message tag kCommandMsgTag goes to the command channel, every other tag to OnMessage unchanged.
    void SendArbitraryMsgFromUI(int msgTag, int ctrlTag, int dataSize, const void* data) override;
    // The page's resize request (message tag 1), snapped to the row's layouts and applied; false for every
    // other message and without layouts. A plug-in with messages of its own handles them and then calls this.
    bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override;
    // The host's resize, snapped to the row's layouts; true when the size already fitted.
    bool ConstrainEditorResize(int& width, int& height) override;
    bool SupportsViewConfiguration(int width, int height) override { return mEditorSizes.designWidth > 0; }
    // The editor's layouts (no editor: design width 0).
    const EditorSizeTable& EditorSizes() const noexcept { return mEditorSizes; }

    // Macro-aware parameter hooks: a change of a macro target from the host or the page re-anchors the macros
    // (requests from other threads wait for the next macro step); a reset re-anchors after the kit's per-parameter
    // calls. A plug-in that overrides them calls these first. Any thread; no allocation.
    void OnParamChange(int paramIdx, EParamSource source, int sampleOffset = -1) override;
    void OnParamReset(EParamSource source) override;

    // ---- Editor (UI thread) ----
    // The editor-init function the frame installs for a plug-in with an editor: the kit runs it when the web view
    // is ready, and it loads the installed page. Nothing without an editor host.
    void LoadPageFile();
    // Open and close in the host's window (the editor host's work where there is one); they set and clear the
    // editor-open flag. A page that loaded (OnUIOpen) counts as an open editor too, until it closes (OnUIClose):
    // in a host the page only loads after OpenWindow, and a test host's page side loads it without a window, so
    // a page side that was closed must not leave the page feeds running.
    void* OpenWindow(void* parent) override;
    void CloseWindow() override;
    void OnUIOpen() override;
    void OnUIClose() override;
    // True from OpenWindow or a loaded page until CloseWindow or the page's close. Any thread.
    bool IsEditorOpen() const noexcept { return mEditorOpen.load(std::memory_order_acquire); }
    // A flag of the plug-in's engine that follows the editor-open flag from now on (engines fill their page rings
    // only while it is set). At most kMaxEditorGates; constructor only.
    static constexpr int kMaxEditorGates = 4;
    void GateWithEditor(std::atomic<bool>& flag) noexcept;
#if NUVEL_EDITOR_HOST
    // Follow the host's window, finish the web view's start: the editor host's.
    void OnParentWindowResize(int width, int height) override;
    void OnWebViewReady() override;
    void OnWebContentLoaded() override;
#endif
#if NUVEL_API_VST3 && NUVEL_EDITOR_HOST
    // The page's new size (logical pixels, snapped): asked of the host through the live view, then the editor
    // windows follow. Always true.
    bool EditorResize(int width, int height) override;
    // The host's view for "editor" (any letter case), an empty or no name; none otherwise.
    vst3::IPlugView* CreateView(const char* name) override;
#endif
#if NUVEL_API_CLAP
    // The gui extension's entries and the page's resize, through the size handshake.
    bool GuiCreate(const char* api, bool isFloating) override { return mClapSizing.Create(api, isFloating); }
    void GuiDestroy() override { mClapSizing.Destroy(); }
    bool GuiSetScale(double scale) override { return mClapSizing.SetScale(scale); }
    bool GuiShow() override { return mClapSizing.Show(); }
    bool GuiHide() override { return mClapSizing.Hide(); }
    bool GuiGetSize(uint32_t* width, uint32_t* height) override { return mClapSizing.GetSize(width, height); }
    bool GuiAdjustSize(uint32_t* width, uint32_t* height) override { return mClapSizing.AdjustSize(width, height); }
    bool GuiSetSize(uint32_t width, uint32_t height) override { return mClapSizing.SetSize(width, height); }
    bool GuiSetParent(const clap::clap_window* window) override { return mClapSizing.SetParent(window); }
    bool EditorResize(int width, int height) override { return mClapSizing.EditorResize(width, height); }
    // The host's clap_plugin.reset: the next block with frames starts from a reset engine. Audio thread.
    void OnHostReset() override;
#endif

    // The editor container's reports, for the editor host. The fourth is empty in the VST 3 build; in the CLAP
    // build it is the size handshake's check of the host's window.
    void OnContainerSize(void* container, int width, int height) override;
    void OnContainerDpiChanged(void* container) override;
    void OnContainerTimer(void* container) override;
    void OnHostWindowFollowed(void* container, int width, int height) override;

#if NUVEL_EDITOR_HOST
    // The instance's editor host (tests give it a browser panel of their own).
    winview::EditorHost& Editor() noexcept { return mEditor; }
#endif

    // ---- Audio frame ----
    // Dry path: records the input; under the host's bypass writes it delayed by the reported latency and
    // returns true. The driver's first step; public for the tests of the dry path.
    bool DryDelay(sample** inputs, sample** outputs, int nFrames) noexcept;
    // The host transport runs in the current block. Audio thread.
    bool HostTransportRunning() const noexcept { return GetTransportIsRunning(); }
    // The transport ran in the last processed block. Any thread.
    bool TransportWasRunning() const noexcept { return mTransportWasRunning.load(std::memory_order_relaxed); }

    ParamSeqLock& SeqLock() noexcept { return mParamSeqLock; }
    int PreparedCapacity() const noexcept { return mPreparedCapacity; }
    double PreparedSampleRate() const noexcept { return mPreparedSampleRate; }

    // The kit's latency report with host notice, and the plain form that only stores it (informHost false).
    using NuvelPluginAPIBase::SetLatency;
    void SetLatency(int latencySamples, bool informHost);

    // Tells the host of a value the plug-in itself set: begin, value, end. UI thread.
    void NotifyHostParamChange(int paramIdx, double normalizedValue);

    // ---- Page ----
    // Every parameter's normalised value to the page, in index order. UI thread.
    void SendAllParamValues();
    // A message of floats (little-endian 32-bit, as the page's feed readers take them) on control tag ctrlTag,
    // message tag msgTag. UI thread only, like every sender.
    void SendFloats(int ctrlTag, int msgTag, const float* floats, int count);
    void SendFloats(int ctrlTag, int msgTag, const std::vector<float>& floats)
    {
        SendFloats(ctrlTag, msgTag, floats.data(), int(floats.size()));
    }
    // The engine's meter feed, drained into the page on every idle tick; it must outlive every hook call.
    void UseMeterFeed(MeterFeed& feed) noexcept { mMeterFeed = &feed; }
    // Drains the feed and sends the newest frames as one MeterBlock (4 ms frames, control tag 0, message
    // tag 0, the transport state of the last block). UI thread; returns the frames sent.
    int SendMeterFrames(MeterFeed& feed);

    // ---- Macros ----
    // The plug-in's macro engine, built in its constructor; it must outlive every hook call. Every idle tick runs
    // its step, which reports the macro links on linksCtrlTag.
    void UseMacroEngine(MacroEngine& engine, int linksCtrlTag = kMacroLinksCtrlTag) noexcept
    {
        mMacroEngine = &engine;
        mMacroLinksCtrlTag = linksCtrlTag;
    }
    // The macro engine in use, or null.
    const MacroEngine* MacroEngineInUse() const noexcept { return mMacroEngine; }
    // The plug-in as the macro engine and the frame's modules see it.
    MacroHost& MacroAccess() noexcept { return mAccess; }
    const ParamAccess& Params() const noexcept { return mAccess; }

    // ---- Presets ----
    // Called once, last in the plug-in constructor: one kit preset slot per record, the four factory lists,
    // and the first preset in force as the current preset.
    void InitFactoryPresets(const FactoryPresetTable& table);
    bool FactoryPresetsInstalled() const noexcept { return mFactoryPresetsInstalled; }
    // The preset pack list of a plug-in with packs (the family's, unless its setup says otherwise).
    PluginPacks& Packs() noexcept { return mPacks; }
    bool HasPresetPacks() const noexcept { return mHasPresetPacks; }
    // The parameters no preset changes (global settings); set in the constructor before InitFactoryPresets.
    void KeptParams(std::vector<int32_t> paramIndices) { presetKeptParams = std::move(paramIndices); }
    const std::vector<int32_t>& KeptParams() const noexcept { return presetKeptParams; }
    // The parameters have moved away from the current preset. The caller holds currentPreset.mutex.
    bool IsPresetModified() const;
    bool ParamValuesMatch(const std::vector<double>& current, const std::vector<double>& reference,
                          const std::vector<int32_t>& excluded) const;
    std::vector<double> GetParamValues() const;
    std::vector<double> GetParamDefaults() const;
    // Offers a restored state's lost factory preset name to the plug-in once ("resolve-removed"). UI thread.
    void PollRemovedPreset();
    // Sends the "presets" message when one is owed or the modified mark changed. UI thread.
    void SendPresetStateIfChanged();
    // The "presets" page message, with an optional command reply. Off the UI thread it is only marked owed.
    void SendPresetState(const nlohmann::json* reply);

    // ---- User presets (NuvelPluginCommands.cpp) ----
    // The cached user preset library: resolved from GetPresetPluginName and the shared data folder on the first
    // call that finds a folder, then kept; while none is found every call tries again. UI thread.
    const PresetLibrary& GetPresetLibrary();
    // Rescans GetPresetLibrary() into userPresetNames. UI thread.
    void RefreshUserPresets();
    // Loads the preset of that name from library through UnserializeState; "Track", KeptParams and the file's
    // "keep" parameters keep their values. On failure error is the reason and nothing changed. UI thread.
    bool LoadUserPreset(const PresetLibrary& library, const std::string& name, std::string& error,
                        std::string& loadedName);
#if NUVEL_API_VST3
    // Tells the host that every parameter value changed. UI thread.
    void NotifyHostParamValues();
#endif

    // ---- Shared settings ----
    // Applies a low-latency-for-all value read from the settings file or set by the page. UI thread.
    void ApplyLowLatencyAll(bool isOn);
    bool LowLatencyAll() const noexcept { return mSharedSettings.Value(); }

    // Test seam: substitutes the clock of the audio frame and the settings poll (null restores the system's).
    void SetMonotonicClock(MonotonicClock clock) noexcept;

protected:
    // ---- The engine, as the driver runs it (audio thread; no allocation, no lock, no exception) ----
    // The settings-mapping step: reads the parameters into the plug-in's next settings record. It runs inside a
    // read of the parameter sequence counter while other threads may write, so it only reads; what it made
    // counts only when AdoptSettings follows. Once per host block.
    virtual void SnapshotSettings() noexcept {}
    // The snapshot was consistent: the engine takes it, then resets, snaps or runs on as step says. kReset and
    // kTransportStart come only with a block of at least one frame; a pending request waits for such a block.
    virtual void AdoptSettings(EngineStep step) noexcept {}
    // Processes numChannels (1 .. kMaxEngineChannels) channels of numFrames (1 .. PreparedCapacity()) samples.
    // Every pointer is valid; an output may be the same buffer as its input. Called once per piece of a host
    // block. The default copies each input to its output.
    virtual void ProcessEngine(const sample* const* inputs, sample* const* outputs, int numChannels,
                               int numFrames) noexcept;
    // The latency the current parameters and the prepared rate give, in samples. The default keeps the latency
    // last set.
    virtual int ComputeLatency() const noexcept { return GetLatency(); }
    // What the current parameters let ring after the input ends, in samples at the prepared rate beyond the
    // latency, until the output stays below -120 dBFS for a full-scale input; kTailInfinite where a feedback
    // holds or grows. Stored at every reset; on the idle tick a change is stored at once and told to the host once
    // it has held for kTailNoticeTicks, so that a knob's drag does not restart the host at every tick. UI thread
    // (and OnReset); no allocation. Default: the setup's ringSeconds, for designs whose ring the settings do not
    // lengthen.
    virtual int ComputeTail() noexcept { return TailFromSeconds(mRingSeconds); }
    // The tail the idle tick compares with the one stored: ComputeTail() by default. A plug-in whose tail is dear
    // to compute keeps it while what it is computed from holds (KeptValue). UI thread.
    virtual int IdleTail() noexcept { return ComputeTail(); }
    // A tail in seconds as ComputeTail gives it: samples at the prepared rate (48 kHz before the first reset),
    // rounded up; an infinite one, or one longer than the kit counts, is kTailInfinite.
    int TailFromSeconds(double seconds) const noexcept;
    // The monotonic clock the frame runs on (SetMonotonicClock substitutes it), in nanoseconds. Any thread.
    int64_t NowNanoseconds() const noexcept { return mClock(); }
    // Output below kTinyOutput becomes exact zeros after every engine call: on by default; a plug-in whose design
    // passes its input through unchanged turns it off in its constructor.
    void FlushTinyOutput(bool isOn) noexcept { mFlushesTinyOutput = isOn; }

    // State restore steps (UnserializeState).
    int RestoreParamsKeeping(const IByteChunk& chunk, int startPos, uint64_t numValues,
                             const std::vector<int32_t>& kept);
    bool ApplyNamedValues(const std::vector<StateChunkRecord::NamedValue>& named, const std::vector<int32_t>& kept);
    void RestoreCurrentPreset(const StateChunkRecord* record);

    // The page's command channel (#4).
    void CommandChannel(int dataSize, const void* data);

    // Sets a parameter as a host gesture with the user-interface source (the host is told, the change hook
    // runs), then sends it to the page (or marks a resend off the UI thread).
    void SetParamAsGesture(int paramIdx, double normalizedValue);

    // Preset state (factory presets, user presets, current preset). Names as the preset code uses them.
    FactoryPresetLists factoryPresets;
    std::vector<std::string> userPresetNames;
    int32_t trackParamIndex = -1;
    std::vector<int32_t> presetKeptParams;
    CurrentPreset currentPreset;
    std::vector<int32_t> userPresetKept;   // guarded by currentPreset.mutex
    std::string removedPresetName;         // guarded by currentPreset.mutex
    std::atomic<bool> presetStatePending{true};
    bool lastSentModified = false;
    PresetLibrary presetLibrary; // UI thread

    // Installed by the macro engine's first step; the "macroHome" command calls it.
    std::function<bool(int)> mMacroHomeHandler;

private:
    // The plug-in's parameters and operations for the frame's modules.
    class Access final : public MacroHost {
    public:
        explicit Access(NuvelPlugin& plugin) noexcept : mPlugin(plugin) {}
        int NumParams() const noexcept override;
        std::string_view GetName(int paramIdx) const noexcept override;
        double GetValue(int paramIdx) const noexcept override;
        void GetValues(int first, int count, double* out) const noexcept override;
        double GetDefault(int paramIdx) const noexcept override;
        double GetMin(int paramIdx) const noexcept override;
        double GetMax(int paramIdx) const noexcept override;
        double Constrain(int paramIdx, double value) const noexcept override;
        double ToNormalized(int paramIdx, double value) const noexcept override;
        double FromNormalized(int paramIdx, double normalized) const noexcept override;
        ParamSeqLock& SeqLock() noexcept override;
        bool IsUIThread() const noexcept override;
        bool FactoryPresetsInstalled() const noexcept override;
        void SetParamByGesture(int paramIdx, double normalized) override;
        void SendControlValue(int ctrlTag, double value) override;
        void SetMacroHomeHandler(std::function<bool(int)> handler) override;

    private:
        NuvelPlugin& mPlugin;
    };

#if NUVEL_API_CLAP && NUVEL_EDITOR_HOST
    // The size handshake's window work, done by the editor host: its container, its window system's DPI and
    // descriptions, the host log.
    class EditorHostClapWindows final : public ClapEditorWindows {
    public:
        explicit EditorHostClapWindows(winview::EditorHost& editor) noexcept : mEditor(editor) {}
        std::optional<double> WindowDpiScale(void* window) override;
        double SystemScale() override;
        bool ContainerExists() override;
        std::optional<double> ContainerDpiScale() override;
        void PostContainerFollow() override;
        void ResizeEditorWindows(int width, int height) override;
        std::string DescribeWindow(void* window) override;
        int ThreadDpiAwareness() override;
        void HostLog(std::string_view line) override;
        void LogSessionHeader(std::string_view pluginName, std::string_view hostName,
                              std::string_view hostVersion) override;

    private:
        winview::EditorHost& mEditor;
    };
#endif

    // Driver steps (NuvelPluginAudio.cpp).
    void BeginAudioBlock(int nFrames) noexcept;
    EngineStep TakeEngineStep(bool isSnapshotAdopted, int nFrames) noexcept;
    void RunEngine(sample** inputs, sample** outputs, int nFrames) noexcept;
    int EngineChannelCapacity() const noexcept;
    void SetEditorOpen(bool isOpen) noexcept;

    int64_t NowMicroseconds() const noexcept { return mClock() / 1000; }
    // The time since the last block with frames started: on the wall clock, or offline as the audio counts it.
    int64_t SinceLastBlockUs(bool isOffline, int64_t nowUs) const noexcept;
    // The deferred part of a restore: every parameter to the page, the latency, the preset state. UI thread.
    void FinishRestoreOnUIThread();
    void CarryOut(const SharedSettings::Action& action);
    void SwitchTrack(bool isOn);

    // Resend flag: parameter values were not sent (off the UI thread) or a state was restored.
    std::atomic<bool> mResendPending{false};
    // Idle ticks until a tail change that held is told to the host; 0: nothing owed. UI thread.
    static constexpr int kTailNoticeTicks = 10;
    int mTailNoticeTicks = 0;
    double mRingSeconds = 0.0;
    bool mFactoryPresetsInstalled = false;
    ParamSeqLock mParamSeqLock;

    // Audio frame. Prepared values change only in OnReset, which the kit never runs during processing.
    std::atomic<bool> mEngineResetRequested{true};
    bool mPreparedOnce = false;
    double mPreparedSampleRate = 0.0;
    int mPreparedCapacity = 0;
    // The driver's buffers, PreparedCapacity() frames each: a mono input's copy, the silence an unconnected input
    // reads, and one output per engine channel for the channels the host did not connect (written, never read).
    std::vector<sample> mMonoCopy;
    std::vector<sample> mSilence;
    std::vector<sample> mSpareOutputs;
    const sample* mEngineIn[kMaxEngineChannels] = {};
    sample* mEngineOut[kMaxEngineChannels] = {};
    bool mFlushesTinyOutput = true;
    std::atomic<int64_t> mLastBlockUs{0};
    std::atomic<int64_t> mLastBlockAudioUs{0}; // that block's length
    std::atomic<bool> mLastBlockOffline{false};
    std::atomic<bool> mResetSkipped{false};
    std::atomic<bool> mTransportWasRunning{false};
    bool mTransportStarted = false;
    bool mWasBypassed = false; // audio thread only
    nuvel::DryDelay mDryPath;

    EditorSizeTable mEditorSizes = kNoEditor;
    const char* mClassName = nullptr;
    PluginPacks mPacks;
    bool mHasPresetPacks = false;
    MacroEngine* mMacroEngine = nullptr;
    int mMacroLinksCtrlTag = kMacroLinksCtrlTag;
    MeterFeed* mMeterFeed = nullptr;
    std::atomic<bool> mEditorOpen{false};
    std::atomic<bool>* mEditorGates[kMaxEditorGates] = {};
    int mNumEditorGates = 0;
    SharedSettings mSharedSettings;
    MonotonicClock mClock;
    Access mAccess{*this};

#if NUVEL_EDITOR_HOST
    winview::EditorHost mEditor{*this, *this};
#endif
#if NUVEL_API_CLAP
    // The handshake's windows first: the handshake keeps a reference to them.
#if NUVEL_EDITOR_HOST
    EditorHostClapWindows mClapWindows{mEditor};
#else
    NullClapEditorWindows mClapWindows;
#endif
    ClapEditorSizing mClapSizing{*this, mClapWindows};
#endif
};

} // namespace nuvel
