#pragma once
// HEMBRA - NUVEL: eight dynamic bell cuts (HembraEngine) and the Find that places them (HembraFinder). No macros.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> HembraEngine --> outputs
//                                                                          |  |  |
//                     meter feed -----------------------------------------+  |  +--> Find ring (dry input)
//                     cut readings ------------------------------------------+         |
//   idle tick: meter message (the frame) --> Find: analysis, cuts written as the plug-in's own edits --> spectrum
//              message (page open or Find on) --> cut state message (find state and the eight readings)
//
// Latency: round(0.003 fs) (144 at 48 kHz), 0 with Track; the frame reports a change from the idle tick.
//
// Find and the presets: loading "Find For Me" switches Find on (the next restore step on the user-interface
// thread), a restored project comes back with Find off, and the host is told of either from that thread.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick, Find and the editor hooks on the user-interface thread. The prepared rate and the flags of the
// restore steps are atomics.
#include <array>
#include <atomic>

#include "frame/NuvelPlugin.h"
#include "plugins/hembra/HembraFinder.h"
#include "plugins/hembra/HembraParams.h"

namespace nuvel {

class NuvelHembra : public NuvelPlugin, private HembraFindParams {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvHe");
    static constexpr int kStateCtrlTag = HembraFinder::kStateCtrlTag;
    static constexpr int kStateMsgTag = HembraFinder::kStateMsgTag;

    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelHembra(const InstanceInfo& info);
#else
    NuvelHembra();
#endif
    ~NuvelHembra() override;

    void ResetEngine() override;
    void UpdateReportedLatency() override;
    void OnPluginIdle() override;
    int ComputeLatency() const noexcept override;
    void OnStateRestored() override;
    int UnserializeState(const IByteChunk& chunk, int startPos) override;

    // The Find search's view of the run, for tests and the page's state.
    const HembraFinder& Finder() const noexcept { return mFinder; }

protected:
    void SnapshotSettings() noexcept override { mNextSettings = hembra::readHembraSettings(Params()); }
    void AdoptSettings(EngineStep step) noexcept override;
    void ProcessEngine(const sample* const* inputs, sample* const* outputs, int numChannels,
                       int numFrames) noexcept override;

private:
    // What Find reads and writes: the parameter values, and the plug-in's own edits (rounded to the step,
    // clamped, the host told, the page sent the value). UI thread.
    double Value(int index) const override;
    void SetFromPlugin(int index, double value) override;
    double RateHz() const noexcept;
    void SendStateBlock();

    HembraEngine mEngine;
    HembraSettings mNextSettings; // audio thread
    HembraFinder mFinder;         // UI thread
    std::atomic<double> mPreparedRateHz{0.0};
    // A restore that carried named values (a project) happened; a factory "Find For Me" load asks for Find; Find
    // was set off without the host knowing.
    std::atomic<bool> mIsRestored{false};
    std::atomic<bool> mIsFindArmed{false};
    std::atomic<bool> mIsFindOffUntold{false};
    std::array<float, HembraFinder::kStateFloats> mStateMessage{}; // UI thread
};

} // namespace nuvel
