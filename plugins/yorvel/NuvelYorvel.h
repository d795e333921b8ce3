#pragma once
// YORVEL - NUVEL: the key and tuning finder. Audio passes through untouched; a mono copy goes to the key analyser,
// whose worker thread listens and decides; the user-interface thread shows the result, freezes it (Hold, Off),
// starts over, lets the user try a neighbour key, and publishes the key link file for MORRET.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> outputs = inputs
//                                                                    \--> KeyAnalyzer ring (while On)
//   worker thread: Step every 20 ms --> published KeyResult (mutex)
//   idle tick: Snapshot --> shown result (unless held or off) --> KeyView (35 floats, tag 1 / 2) --> page
//                                                            \--> key link file (frame/KeyLinkFile.h)
//   page: tag 3 Start over, tag 4 try a key (int32 root, int32 minor; root -1: back to the found key)
//
// No factory presets, no preset packs, no macros; the latency is always 0.
//
// Threads: ProcessBlock on the audio thread; the worker owns the analysis; the idle tick, the page's messages and
// the key file on the user-interface thread. The worker starts last in the constructor and is joined first in the
// destructor. When no thread can be started the instance runs with the analysis off: the audio still passes.
#include <array>
#include <atomic>
#include <thread>

#include "plugins/yorvel/KeyFinder.h"
#include "frame/KeyLinkFile.h"
#include "frame/NuvelPlugin.h"
#include "plugins/yorvel/YorvelParams.h"

namespace nuvel {

class NuvelYorvel : public NuvelPlugin {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvYo");
    static constexpr int kViewCtrlTag = 1;
    static constexpr int kViewMsgTag = 2;
    static constexpr int kStartOverMsgTag = 3;
    static constexpr int kTryKeyMsgTag = 4;
    static constexpr int kViewFloats = 35;
    using KeyView = std::array<float, kViewFloats>;

    // Starts the worker of an instance; the test seam may return an empty thread (the test steps the analyser
    // itself) or throw std::system_error as a system out of threads does.
    using WorkerLauncher = std::thread (*)(NuvelYorvel& plugin);
    static void SetWorkerLauncher(WorkerLauncher launcher) noexcept; // null: the real one
    static std::thread LaunchWorker(NuvelYorvel& plugin);

    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelYorvel(const InstanceInfo& info);
#else
    NuvelYorvel();
#endif
    ~NuvelYorvel() override;

    void OnUIOpen() override;
    bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override;
    void OnParamChange(int paramIdx, EParamSource source, int sampleOffset = -1) override;
    void ResetEngine() override;
    void OnPluginIdle() override;
    int ComputeLatency() const noexcept override { return 0; }
    std::string GetPresetPluginName() override { return {}; }

    // The worker's loop: a step, then 20 ms of sleep, until asked to stop.
    void RunWorker() noexcept;
    // The analysis runs (its worker started).
    bool IsAnalysing() const noexcept { return mIsAnalysing; }
    KeyAnalyzer& Analyzer() noexcept { return mAnalyzer; }
    // The shown result named by the current Name it.
    KeyResult DisplayedResult() const noexcept;
    KeyView BuildView() const noexcept;
    const KeyLinkPublisher& Publisher() const noexcept { return mPublisher; }
    bool IsTrying() const noexcept { return mTrying; }

protected:
    void SnapshotSettings() noexcept override { mNext = yorvel::readYorvelSettings(Params()); }
    void AdoptSettings(EngineStep step) noexcept override;
    void ProcessEngine(const sample* const* inputs, sample* const* outputs, int numChannels,
                       int numFrames) noexcept override;

private:
    bool IsHeld() const noexcept { return GetParam(yorvel::kHold)->Value() >= 0.5; }
    bool IsOn() const noexcept { return GetParam(yorvel::kPower)->Value() >= 0.5; }
    void StartOver();
    void TryKey(int root, bool minor);
    void SendView(bool isForced);
    void PublishKeyLink(bool isForced);

    KeyAnalyzer mAnalyzer;
    yorvel::YorvelSettings mNext;     // audio thread
    bool mIsOnAudio = true;           // audio thread
    // UI thread.
    KeyResult mShown;
    bool mTrying = false;
    int mTryRoot = 0;
    bool mTryMinor = false;
    int mTryFamily = -1;
    KeyView mLastView{};
    std::atomic<bool> mViewSent{false};
    std::atomic<bool> mRenamed{false};
    KeyLinkPublisher mPublisher;

    bool mIsAnalysing = false;
    std::atomic<bool> mStop{false};
    std::thread mWorker; // last: started when everything else is built
};

} // namespace nuvel
