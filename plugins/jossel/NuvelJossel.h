#pragma once
// JOSSEL - NUVEL: the FET-style vocal compressor. One FetCompressor (detector and gain at twice the host rate),
// the Jossel and Speed macros, the meter frames for the page while the editor is open.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> FetCompressor --> outputs (|y| < 1e-30 -> 0)
//                                                                           |
//                                                         meter ring -------+--> idle tick: MeterBlock --> page
//
// Latency: 68 samples (the 2x path's filters), 0 with Track on; ComputeLatency gives it, the frame stores it at
// every reset and reports a change from the idle tick.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick on the user-interface thread.
#include "plugins/jossel/FetCompressor.h"
#include "frame/EnginePlugin.h"
#include "plugins/jossel/JosselParams.h"

namespace nuvel {

class NuvelJossel : public EnginePlugin<FetCompressor, JosselSettings> {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvJo");
    // Mix 0 and On off both give the dry signal delayed by the latency.
    static constexpr char kPassThrough[] = "Mix=0 | On=off";
    // The page reads the macro links on control tag 1.
    static constexpr int kLinksCtrlTag = 1;

    // Parameter and preset counts, the channel layouts and the latency before the first reset, for the frame.
    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelJossel(const InstanceInfo& info);
#else
    NuvelJossel();
#endif
    ~NuvelJossel() override;

    void ResetEngine() override;
    // 0 with Track on, else the engine's 68 samples.
    int ComputeLatency() const noexcept override;

private:
    JosselSettings ReadSettings() override { return jossel::readJosselSettings(MacroAccess(), mMacros); }
};

} // namespace nuvel
