#pragma once
// The kit's CLAP API class: one plug-in instance seen by a CLAP host as a `clap_plugin` with the extensions
// "clap.params", "clap.state", "clap.audio-ports", "clap.latency", "clap.tail", "clap.render", "clap.gui",
// "clap.note-ports" (only with MIDI in the configuration), where the kit has no timer of its own (every
// platform but Windows) "clap.timer-support", and NUVEL's own "nuvel.page-bridge" (kit/clap/ClapPageBridge.h), through
// which a host that plays the page itself opens the page side, delivers page messages and ticks the idle work;
// destroy closes an open page side.
//
//  host --clap_plugin / extension tables--> entries (IPlugCLAP.cpp) --> IPlugAPIBase entry points --> hooks
//  kit  --InformHostOf* / SetLatency / EditorResize--> queue or main-thread task --> clap_host and its tables
//
// Parameters: CLAP ids are the kit's parameter indices 0 .. NParams()-1, values are plain (the parameter's own
// units). Host values arrive as events in process (or params.flush) and reach OnParamChange with source kHost
// and the event's sample offset in the block; they are applied in list order at the start of the block.
// There is no bypass parameter: CLAP hosts bypass by themselves, and the state carries no bypass word.
// Edits made on the plug-in's side (gestures and values from the page, macros, plug-in code) go through a
// lock-free queue (kit/clap/ClapEventQueue.h) and leave as GESTURE_BEGIN / PARAM_VALUE / GESTURE_END output
// events of the next process or flush; the host is asked for that flush (params.request_flush) from the main
// thread.
//
// Init asks for a main-thread callback, whose first service asks the host to rescan every parameter value: the
// plug-in class has set its first preset's values by then, and a host that read the controls before would show
// the declared defaults instead.
//
// State: save writes exactly SerializeState's bytes, all of them, however the host's stream splits the
// writes. Load reads the stream in pieces of 256 bytes until a read returns 0 (end) or less (error); a read
// error, a read that claims more than asked, or more than kMaxStateBytes restores nothing. After a complete
// read it runs UnserializeState(chunk, 0); when that returns 0 or more, OnRestoreState runs and the load
// succeeds. A failed UnserializeState is undone (the state held before the load is put back).
//
// Latency: latency.get reports GetLatency(). A change while the plug-in is active (activate succeeded, no
// deactivate since) is stored and, when the host offers "clap.latency", the host is asked to restart, on its
// main thread (queued through request_callback when the change comes from another thread). While inactive the
// new value is only stored. activate tells the host (latency.changed) when the latency differs from the
// value the host last learnt.
//
// Tail: tail.get reports GetTailSize(), UINT32_MAX for the kit's infinite tail. A change is told to the host
// (tail.changed, when it offers "clap.tail") at the end of the next process call, the thread the host takes it on.
//
// Audio: one main input and one main output port, as wide as the channel I/O text's widest side, 32- and
// 64-bit (the width must be the same on both). "clap.audio-ports-config" offers one configuration per entry of
// the channel I/O text ("1-2 2-2": mono in / stereo out, and stereo), its index for its id; the host may select
// one while the plug-in is deactivated, and the ports then have its widths. Blocks are passed to ProcessBuffers
// whole; buffers of further ports the host may hand over are zeroed.
//
// Editor: the gui extension's entries call the Gui* operations below. Their defaults are the kit's plain
// behaviour; the plug-in's CLAP build overrides them with its sizing handshake (clap/ClapEditorSizing.h).
// is_api_supported accepts embedded "win32" windows only.
//
// Instances are created by the CLAP factory (clap/ClapModule.h) with CreatePluginInstance and destroyed by the
// host through clap_plugin.destroy, which deletes the object (64-byte aligned, IPlugAPIBase's operator delete).
#include <atomic>
#include <cstdint>
#include <memory>

#include "kit/IPlugAPIBase.h"
#include "kit/clap/ClapAbi.h"
#include "kit/clap/ClapEventQueue.h"
#include "kit/clap/ClapPageBridge.h"

namespace nuvel {

// What the CLAP factory hands a plug-in class constructor: the descriptor it was created for and the host.
// Both stay valid until the instance's destroy.
struct InstanceInfo {
    const clap::clap_plugin_descriptor* descriptor = nullptr;
    const clap::clap_host* host = nullptr;
};

class IPlugCLAP : public IPlugAPIBase {
public:
    // The largest state a host may hand back, and the size of each read of it.
    static constexpr int64_t kMaxStateBytes = int64_t(64) << 20;
    static constexpr uint64_t kStateReadSize = 256;
    // Records the output queue holds between two process or flush calls.
    static constexpr size_t kOutputQueueCapacity = 4096;
    // Period of the host timer that drives the idle tick where the kit has no timer of its own.
    static constexpr uint32_t kHostTimerPeriodMs = kIdleTimerPeriodMs;

    IPlugCLAP(const InstanceInfo& info, const PluginConfig& config);
    ~IPlugCLAP() override;

    // ---- The instance as the host sees it ----
    const clap::clap_plugin* GetClapPlugin() const noexcept { return &mPlugin; }
    const clap::clap_host* GetClapHost() const noexcept { return mHost; }
    const clap::clap_plugin_descriptor* GetClapDescriptor() const noexcept { return mPlugin.desc; }
    // The host's name and version texts ("" when it gave none).
    const char* GetClapHostName() const noexcept;
    const char* GetClapHostVersion() const noexcept;
    // activate succeeded and no deactivate followed. Main thread.
    bool IsActive() const noexcept { return mActive.load(std::memory_order_acquire); }
    // The thread the host calls [main] entries on (the thread of clap_plugin.init; before it, the creating
    // thread). Uses the host's thread-check when offered. Any thread.
    bool IsOnMainThread() const noexcept;

    // Called once after the instance has been destroyed, with the context given. The CLAP module uses it to
    // keep the descriptor alive as long as any instance. Set before the host gets the instance.
    using DestroyHook = void (*)(void* context) noexcept;
    void SetDestroyHook(DestroyHook hook, void* context) noexcept
    {
        mDestroyHook = hook;
        mDestroyContext = context;
    }

    // ---- Host notices the plug-in gives on its own ----
    // Asks the host to re-read every parameter value: asks the host for "clap.params" (anew on every call) and
    // calls its rescan with CLAP_PARAM_RESCAN_VALUES when present; a host without it is told nothing. UI thread.
    void notifyHostParamValuesChanged();
    // The host gui's request_resize in host units; false when the host has no gui extension or refused. UI
    // thread.
    bool RequestHostResize(uint32_t width, uint32_t height);

    // ---- The gui extension's entries (main thread) ----
    // Defaults: create answers HasUI(); destroy closes the editor; set_scale stores nothing and answers
    // HasUI(); show opens the editor in the parent given to set_parent; hide closes it; get_size reports the
    // editor size; adjust_size runs ConstrainEditorResize; set_size passes the size to OnParentWindowResize;
    // set_parent opens the editor in the window. Entries other than create and destroy answer false without
    // an editor; get_size and adjust_size also for missing pointers, set_parent for a missing window.
    virtual bool GuiCreate(const char* api, bool isFloating);
    virtual void GuiDestroy();
    virtual bool GuiSetScale(double scale);
    virtual bool GuiShow();
    virtual bool GuiHide();
    virtual bool GuiGetSize(uint32_t* width, uint32_t* height);
    virtual bool GuiAdjustSize(uint32_t* width, uint32_t* height);
    virtual bool GuiSetSize(uint32_t width, uint32_t height);
    virtual bool GuiSetParent(const clap::clap_window* window);
    // The user may drag-resize: an editor exists and host resizing is configured.
    bool GuiCanResize() const { return HasUI() && GetHostResizeEnabled(); }

    // ---- Hooks ----
    // The host's clap_plugin.reset: clear delay lines and filters, keep parameter values. Audio thread; no
    // allocation, no lock. The default does nothing.
    virtual void OnHostReset() {}

    // ---- IPlugAPIBase ----
    void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
    void BeginInformHostOfParamChange(int paramIdx) override;
    void EndInformHostOfParamChange(int paramIdx) override;
    void InformHostOfLatencyChange(int latencySamples) override;
    void InformHostOfTailChange() override;
    // Stores the size and, when it changed and there is an editor, asks the host for it.
    bool EditorResize(int width, int height) override;

private:
    struct Entries; // the C entry points (IPlugCLAP.cpp)

    enum MainThreadTask : uint32_t {
        kTaskRequestFlush = 1u << 0,
        kTaskRequestRestart = 1u << 1,
        kTaskReportAudioFault = 1u << 2,
        kTaskRescanValues = 1u << 3,
    };

    // Entry bodies.
    bool Init();
    void Destroy() noexcept;
    bool Activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void Deactivate();
    clap::clap_process_status Process(const clap::clap_process& process) noexcept;
    void ApplyInputEvents(const clap::clap_input_events* in, uint32_t numFrames) noexcept;
    void PushOutputEvents(const clap::clap_output_events* out) noexcept;
    void ApplyTransport(const clap::clap_event_transport* transport) noexcept;
    bool SaveState(const clap::clap_ostream& stream);
    bool LoadState(const clap::clap_istream& stream);
    const void* GetExtension(const char* id) const noexcept;
    // nuvel.page-bridge (main thread; refused while the sink runs).
    bool PageCallAllowed() const noexcept;
    bool OpenPage(const clap::nuvel_page_sink* sink);
    bool DeliverPageMessage(const char* json, uint64_t size);
    // Detaches the line bridge (running OnUIClose when runHooks) and forgets the sink; false when none was open.
    bool ClosePage(bool runHooks) noexcept;

    // The main port's width on one side: the selected configuration's, else the widest declared. Main thread.
    int PortChannels(bool isInput) const noexcept;
    bool SetParameterPlainFromHost(int paramIdx, double plainValue, int sampleOffset);
    void QueueOutputEvent(const clap::ParamEventRecord& record);
    void RequestFlush();
    void RequestRestart();
    void QueueMainThreadTask(MainThreadTask task) noexcept;
    void ServiceMainThreadTasks();
    void LogToHost(int32_t severity, const char* message) const noexcept;

    template <class T>
    const T* HostExtension(const char* id) const noexcept;

    clap::clap_plugin mPlugin{};
    const clap::clap_host* mHost = nullptr;
    const clap::clap_host_log* mHostLog = nullptr;
    const clap::clap_host_thread_check* mHostThreadCheck = nullptr;
    const clap::clap_host_params* mHostParams = nullptr;
    const clap::clap_host_latency* mHostLatency = nullptr;
    const clap::clap_host_tail* mHostTail = nullptr;
    const clap::clap_host_gui* mHostGui = nullptr;
    const clap::clap_host_timer_support* mHostTimers = nullptr;

    std::atomic<uint32_t> mMainThreadId{0};
    std::atomic<bool> mInitialized{false};
    std::atomic<bool> mActive{false};
    std::atomic<bool> mProcessing{false};
    std::atomic<bool> mTailChanged{false}; // a tail.changed owed to the host, delivered by the next process call
    std::atomic<uint32_t> mMainThreadTasks{0};
    clap::clap_id mTimerId = clap::CLAP_INVALID_ID;
    int mLatencyKnownToHost = -1; // main thread; -1: never told
    int mSelectedConfig = -1;     // main thread; index into the channel I/O list, -1: none selected
    void* mGuiParent = nullptr;   // kit defaults of the gui entries
    bool mGuiOpen = false;
    clap::ParamEventQueue mOutputEvents{kOutputQueueCapacity};
    const clap::nuvel_page_sink* mPageSink = nullptr; // main thread; the host's, while the page side is open
    bool mInPageSink = false;                         // inside the sink's evaluate_script
    DestroyHook mDestroyHook = nullptr;
    void* mDestroyContext = nullptr;
};

} // namespace nuvel
