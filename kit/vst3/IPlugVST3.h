#pragma once
// The kit's VST 3 API class: one plug-in instance seen by the host as a single-component effect (component,
// audio processor, context requirements and edit controller in one object).
//
//  host --IComponent / IAudioProcessor / IEditController--> Vst3Component (member) --> IPlugAPIBase entries
//  kit  --InformHostOf*-------------------------------------> IComponentHandler (UI thread)
//
// The binary interfaces live in a member object rather than in the class's own bases: the kit and the
// interface both have an `IPluginBase`, and as bases of one class the two names would make every unqualified
// use in plug-in code ambiguous. The member shares the instance's reference count and lifetime.
//
// Parameters: ids 0 .. NParams()-1 are the kit's parameter indices; one more parameter, kBypassParamId, is the
// host's bypass (the kit's bypass flag). Host changes reach OnParamChange with source kHost and the sample
// offset of the change within the coming block.
//
// State (IComponent::getState / setState): SerializeState, then the bypass as a little-endian signed 32-bit
// word (1 on, 0 off). A load reads the whole stream (at most kMaxStateBytes), calls UnserializeState at 0 and
// reads the bypass word at the position it returns. Only a complete load is kept: when UnserializeState fails
// or the bypass word is missing or not 0 / 1, the state held before the load is put back and the host gets
// an error. A complete load sets the bypass and runs OnRestoreState.
//
// Latency: getLatencySamples reports GetLatency(). A change (SetLatency) asks the host to restart with the
// latency flag: at once on the UI thread, otherwise at the next idle tick. A change made while the host is
// activating the instance (OnReset) also waits for the tick: a host that reactivates inside restartComponent
// would otherwise run OnReset inside OnReset, and it reads the latency after activating anyway.
//
// Tail: getTailSamples reports GetTailSize(), kInfiniteTail for the kit's infinite tail. A change asks the host to
// restart with the latency flag, as a latency change does.
//
// A new component handler is asked for a parameter-values restart at the next idle tick or at the end of the
// next activation, whichever comes first, so that a host shows the values of the plug-in's first preset rather
// than the declared defaults.
//
// Page bridge: the component also answers INuvelPageBridge (kit/vst3/Vst3PageBridge.h), through which a host
// that plays the page itself opens the page side over a sink of its own, delivers page messages and ticks the
// idle work. terminate closes an open page side.
//
// Idle: when the host lends a run loop (IRunLoop on the initialize context or the factory's host context,
// the usual case on Linux), its 20 ms timer drives OnIdleTick and the kit's own timer is stopped. Without one
// the kit's timer ticks (Windows) and a second thread timer delivers deferred host notices.
#include <atomic>
#include <cstdint>
#include <memory>

#include "kit/IPlugAPIBase.h"
#include "kit/InstanceAllocation.h"
#include "kit/PassThrough.h"
#include "kit/vst3/Vst3Abi.h"
#include "kit/vst3/Vst3Factory.h"
#include "kit/vst3/Vst3PageBridge.h"

namespace nuvel {

class IPlugVST3;

namespace vst3 {

// The interface side of IPlugVST3. Every entry point is noexcept and catches everything; malformed input is
// refused with an error code and changes nothing.
class Vst3Component final : public IComponent,
                            public IAudioProcessor,
                            public IProcessContextRequirements,
                            public IEditController,
                            public INuvelPageBridge {
public:
    explicit Vst3Component(IPlugVST3& owner) noexcept : mOwner(owner) {}
    Vst3Component(const Vst3Component&) = delete;
    Vst3Component& operator=(const Vst3Component&) = delete;

    // FUnknown (one set of slots for every base)
    tresult NUVEL_VST3_CALL queryInterface(const TUID iid, void** obj) noexcept override;
    uint32 NUVEL_VST3_CALL addRef() noexcept override;
    uint32 NUVEL_VST3_CALL release() noexcept override;

    // IPluginBase (shared by the component and the controller; a second call is harmless)
    tresult NUVEL_VST3_CALL initialize(FUnknown* context) noexcept override;
    tresult NUVEL_VST3_CALL terminate() noexcept override;

    // IComponent
    tresult NUVEL_VST3_CALL getControllerClassId(char* classId) noexcept override;
    tresult NUVEL_VST3_CALL setIoMode(IoMode mode) noexcept override;
    int32 NUVEL_VST3_CALL getBusCount(MediaType type, BusDirection dir) noexcept override;
    tresult NUVEL_VST3_CALL getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) noexcept override;
    tresult NUVEL_VST3_CALL getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) noexcept override;
    tresult NUVEL_VST3_CALL activateBus(MediaType type, BusDirection dir, int32 index, TBool state) noexcept override;
    tresult NUVEL_VST3_CALL setActive(TBool state) noexcept override;
    tresult NUVEL_VST3_CALL setState(IBStream* state) noexcept override;
    tresult NUVEL_VST3_CALL getState(IBStream* state) noexcept override;

    // IAudioProcessor
    tresult NUVEL_VST3_CALL setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                               int32 numOuts) noexcept override;
    tresult NUVEL_VST3_CALL getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) noexcept override;
    tresult NUVEL_VST3_CALL canProcessSampleSize(int32 symbolicSampleSize) noexcept override;
    uint32 NUVEL_VST3_CALL getLatencySamples() noexcept override;
    tresult NUVEL_VST3_CALL setupProcessing(ProcessSetup& setup) noexcept override;
    tresult NUVEL_VST3_CALL setProcessing(TBool state) noexcept override;
    tresult NUVEL_VST3_CALL process(ProcessData& data) noexcept override;
    uint32 NUVEL_VST3_CALL getTailSamples() noexcept override;

    // IProcessContextRequirements
    uint32 NUVEL_VST3_CALL getProcessContextRequirements() noexcept override;

    // IEditController
    tresult NUVEL_VST3_CALL setComponentState(IBStream* state) noexcept override;
    tresult NUVEL_VST3_CALL setControllerState(IBStream* state) noexcept override;
    tresult NUVEL_VST3_CALL getControllerState(IBStream* state) noexcept override;
    int32 NUVEL_VST3_CALL getParameterCount() noexcept override;
    tresult NUVEL_VST3_CALL getParameterInfo(int32 paramIndex, ParameterInfo& info) noexcept override;
    tresult NUVEL_VST3_CALL getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                  char16* string) noexcept override;
    tresult NUVEL_VST3_CALL getParamValueByString(ParamID id, TChar* string,
                                                  ParamValue& valueNormalized) noexcept override;
    ParamValue NUVEL_VST3_CALL normalizedParamToPlain(ParamID id, ParamValue valueNormalized) noexcept override;
    ParamValue NUVEL_VST3_CALL plainParamToNormalized(ParamID id, ParamValue plainValue) noexcept override;
    ParamValue NUVEL_VST3_CALL getParamNormalized(ParamID id) noexcept override;
    tresult NUVEL_VST3_CALL setParamNormalized(ParamID id, ParamValue value) noexcept override;
    tresult NUVEL_VST3_CALL setComponentHandler(IComponentHandler* handler) noexcept override;
    IPlugView* NUVEL_VST3_CALL createView(FIDString name) noexcept override;

    // INuvelPageBridge
    tresult NUVEL_VST3_CALL openPage(INuvelPageSink* sink) noexcept override;
    tresult NUVEL_VST3_CALL deliverMessage(const char8* json, int64 numBytes) noexcept override;
    tresult NUVEL_VST3_CALL idle() noexcept override;
    tresult NUVEL_VST3_CALL closePage() noexcept override;

    // The instance's identity towards the host: the IComponent sub-object.
    FUnknown* Unknown() noexcept { return static_cast<IComponent*>(this); }

private:
    friend class nuvel::IPlugVST3;

    // The host's run-loop timer; it shares the instance's reference count.
    class Timer final : public ITimerHandler {
    public:
        explicit Timer(Vst3Component& component) noexcept : mComponent(component) {}
        tresult NUVEL_VST3_CALL queryInterface(const TUID iid, void** obj) noexcept override;
        uint32 NUVEL_VST3_CALL addRef() noexcept override { return mComponent.addRef(); }
        uint32 NUVEL_VST3_CALL release() noexcept override { return mComponent.release(); }
        void NUVEL_VST3_CALL onTimer() noexcept override;

    private:
        Vst3Component& mComponent;
    };

    int DeclaredChannels(BusDirection dir) const noexcept;
    // setActive's work, inside which notices wait.
    tresult Activate(TBool state) noexcept;
    void ApplyParameterChanges(IParameterChanges* changes, int32 numSamples) noexcept;
    void ApplyTimeInfo(const ProcessContext* context) noexcept;
    void ConnectFromArrangements() noexcept;
    void AttachRunLoop(FUnknown* context) noexcept;
    void DetachRunLoop() noexcept;
    void ReleaseHandler() noexcept;
    // Refused while the sink runs (a host calling back from it) and off the UI thread.
    bool PageCallAllowed() const noexcept;
    // Detaches the line bridge (running OnUIClose when runHooks; not from the destructor) and releases the sink.
    void ClosePageSide(bool runHooks) noexcept;

    IPlugVST3& mOwner;
    std::atomic<uint32> mRefCount{1};
    Timer mTimer{*this};
    bool mInitialized = false;
    IComponentHandler* mHandler = nullptr; // UI thread; one reference held
    IRunLoop* mRunLoop = nullptr;          // UI thread; one reference held while the timer is registered
    INuvelPageSink* mPageSink = nullptr;   // UI thread; one reference held while the page side is open
    bool mInPageSink = false;              // inside the sink's evaluateScript
    SpeakerArrangement mInputArrangement = 0;
    SpeakerArrangement mOutputArrangement = 0;
    bool mInputBusActive = true;
    bool mOutputBusActive = true;
    bool mHasSetup = false;
    bool mInActivation = false; // inside the host's setActive: notices wait (the host may reactivate at once)
    ProcessSetup mSetup{};
    std::atomic<bool> mActive{false};
};

} // namespace vst3

class IPlugVST3 : public IPlugAPIBase {
public:
    // The host's bypass parameter: above every parameter index a plug-in will have, so appending parameters
    // never moves it (hosts store automation by id).
    static constexpr vst3::ParamID kBypassParamId = 0x7FFF0000u;
    // The largest state a host may hand back, and the largest block size a host may announce.
    static constexpr std::int64_t kMaxStateBytes = std::int64_t(64) << 20;
    static constexpr int kMaxBlockSize = 1 << 18;

    explicit IPlugVST3(const PluginConfig& config);
    ~IPlugVST3() override;

    // The instance as the host sees it (its FUnknown, one reference owned by the caller after creation).
    vst3::FUnknown* GetVst3Unknown() noexcept { return mComponent.Unknown(); }
    vst3::IComponent* GetVst3Component() noexcept { return &mComponent; }

    // The editor view for createView(name); null (the default) means no editor: the host shows its generic
    // controls. The view carries one reference for the host. UI thread.
    virtual vst3::IPlugView* CreateView(const char* name) { return nullptr; }

    // The host's component handler, or null. UI thread.
    vst3::IComponentHandler* GetComponentHandler() const noexcept { return mComponent.mHandler; }

    // ---- IPlugAPIBase ----
    void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
    void BeginInformHostOfParamChange(int paramIdx) override;
    void EndInformHostOfParamChange(int paramIdx) override;
    void InformHostOfLatencyChange(int latencySamples) override;
    void InformHostOfTailChange() override;
    void InformHostOfPresetChange() override;

    // Delivers host notices that were raised off the UI thread and reports an audio-thread fault. The host's
    // run-loop timer calls it before each idle tick; without one, a thread timer calls it. UI thread.
    void ServiceHostNotices();

private:
    friend class vst3::Vst3Component;

    void RestartComponent(std::int32_t flags);
    // Delivers a pending parameter-values restart alone. UI thread.
    void ServiceValuesNotice();

    vst3::Vst3Component mComponent{*this};
    std::atomic<std::int32_t> mPendingRestartFlags{0};
    std::atomic<bool> mAudioFault{false};
    std::unique_ptr<IdleTimer> mNoticeTimer; // Windows, when no run loop drives the instance
};

namespace vst3 {

// The factory's creation function for plug-in class T: the kit's creation (one constructor at a time,
// 64-byte aligned) handing the host the instance's FUnknown.
template <class T>
FUnknown* CreateVst3Instance() noexcept {
    static_assert(std::is_base_of_v<IPlugVST3, T>, "VST 3 plug-ins derive from IPlugVST3");
    T* instance = CreatePluginInstance<T>();
    return instance != nullptr ? static_cast<IPlugVST3*>(instance)->GetVst3Unknown() : nullptr;
}

} // namespace vst3
} // namespace nuvel

// Names the library's one plug-in class and its identity, once per VST 3 library (in the plug-in's source,
// inside #if NUVEL_API_VST3). For a plug-in of the family:
//   NUVEL_VST3_PLUGIN(NuvelVasko, nuvel::vst3::FamilyClass("NvVa"))
// It also exports the class's pass-through declaration (kit/PassThrough.h).
#define NUVEL_VST3_PLUGIN(PluginClass, classIdentity)                                                         \
    const ::nuvel::vst3::ModuleClass& ::nuvel::vst3::ThisModuleClass() noexcept {                           \
        static constexpr ::nuvel::vst3::ModuleClass kModuleClass{(classIdentity),                           \
                                                                 &::nuvel::vst3::CreateVst3Instance<PluginClass>}; \
        return kModuleClass;                                                                                 \
    }                                                                                                        \
    NUVEL_EXPORT_PASS_THROUGH(PluginClass, NUVEL_VST3_EXPORT)
