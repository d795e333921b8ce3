#pragma once
// The base every API class (IPlugVST3, IPlugCLAP) stands on: it joins the plug-in base (parameters,
// state, presets, editor delegate) with the processor base, declares what an API class implements to talk
// to its host, and offers the entry points an API class calls.
//
//  host  --(API class: IPlugVST3 / IPlugCLAP)-->  entry points below  -->  hooks of the plug-in
//  plug-in / kit  -->  Inform* / SetLatency / EditorResize  --(API class)-->  host
//
// Objects are allocated 64-byte aligned (class operator new / delete); create them with
// CreatePluginInstance (kit/InstanceAllocation.h), which also starts the idle timer on Windows.
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <string>

#include "kit/IPlugProcessor.h"
#include "kit/IPluginBase.h"
#include "kit/IdleTimer.h"

namespace nuvel {

// The host, as far as the kit tells hosts apart (from the host's own name).
enum EHost {
    kHostUninit = -1,
    kHostUnknown = 0,
    kHostReaper,
    kHostCubase,
    kHostNuendo,
    kHostLive,
    kHostBitwig,
    kHostStudioOne,
    kHostArdour,
    kHostMixbus,
    kHostFLStudio,
    kHostLogic,
    kHostRenoise,
    kHostWaveform,
    kHostNuvelHost, // our test host
};

// Matches a host's product name, ignoring ASCII letter case. Any thread.
EHost LookUpHost(const char* hostName);

class IPlugAPIBase : public IPluginBase, public IPlugProcessor {
public:
    static constexpr int kIdleTimerPeriodMs = 20;
    static constexpr std::align_val_t kInstanceAlignment{64};

    IPlugAPIBase(const PluginConfig& config, EAPI api);
    ~IPlugAPIBase() override;

    static void* operator new(size_t size) { return ::operator new(size, kInstanceAlignment); }
    static void operator delete(void* p) noexcept { ::operator delete(p, kInstanceAlignment); }

    EAPI GetAPI() const { return mAPI; }

    // ---- Host identification (set by the API layer when the host tells its name) ----
    void SetHost(const char* hostName, int hostVersion);
    EHost GetHost() const { return mHost; }
    const char* GetHostName() const { return mHostName.c_str(); }
    int GetHostVersion() const { return mHostVersion; }

    // ---- What an API class implements to reach its host (defaults do nothing) ----
    // A parameter's normalised value changed on the plug-in's side (an edit or plug-in code). Called where
    // the change was made (normally the UI thread).
    virtual void InformHostOfParamChange(int paramIdx, double normalizedValue) {}
    // Gesture start and end around InformHostOfParamChange. UI thread.
    virtual void BeginInformHostOfParamChange(int paramIdx) {}
    virtual void EndInformHostOfParamChange(int paramIdx) {}
    // The reported latency changed (VST 3: restart with a latency change; CLAP: its own rule). Called by
    // SetLatency on the caller's thread; must not block the audio thread.
    virtual void InformHostOfLatencyChange(int latencySamples) {}
    // The reported tail changed (VST 3: restart with a latency change, after which hosts read the processor's
    // figures again; CLAP: tail.changed on the audio thread). UI thread.
    virtual void InformHostOfTailChange() {}
    // The kit's preset-change notice. The kit calls nothing here itself. UI thread.
    virtual void InformHostOfPresetChange() {}

    // Stores the latency and, when it changed, calls InformHostOfLatencyChange.
    void SetLatency(int latencySamples) override;
    // Stores the tail and, when it changed, calls InformHostOfTailChange.
    void SetTailSize(int tailSamples) override;

    // ---- Entries from the plug-in's editor (UI thread) ----
    void BeginInformHostOfParamChangeFromUI(int paramIdx) override;
    void EndInformHostOfParamChangeFromUI(int paramIdx) override;
    // Sets the parameter, InformHostOfParamChange, then OnParamChange and OnParamChangeUI with kUI.
    void SendParameterValueFromUI(int paramIdx, double normalizedValue) override;

    // ---- Entries for the API class ----
    // A normalised value from the host (automation, the host's controls). Sets the parameter and calls
    // OnParamChange(idx, kHost, sampleOffset); on the UI thread also OnParamChangeUI(idx, kHost); then offers
    // the value to the page through SendParameterValueFromDelegate (which sends nothing off the UI
    // thread). Any thread; allocates nothing on the way to OnParamChange. An unknown index or a value that
    // is not a number is ignored (false).
    bool SetParameterValueFromHost(int paramIdx, double normalizedValue, int sampleOffset = -1);
    // One idle tick: runs OnIdle. UI thread (the Windows timer, or the host's timer / the test host).
    void OnIdleTick();

    // Starts the Windows idle timer on the calling thread (nothing elsewhere); CreatePluginInstance calls it.
    void StartIdleTimer();
    // Stops it; a plug-in destructor that must not see another tick calls it. UI thread.
    void StopIdleTimer();

private:
    EAPI mAPI = kAPIUnknown;
    EHost mHost = kHostUninit;
    std::string mHostName;
    int mHostVersion = 0;
    std::unique_ptr<IdleTimer> mIdleTimer;
};

} // namespace nuvel
