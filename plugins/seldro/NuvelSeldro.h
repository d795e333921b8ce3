#pragma once
// SELDRO - NUVEL: the vocal gate and expander. One SeldroEngine, the Seldro and Fade macros, the meter frames.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> SeldroEngine --> outputs
//                                                                           |
//                                                         meter feed ------+--> idle tick --> page
//
// Latency: the engine's 1 ms look-ahead (48 samples at 48 kHz), 0 with Track on; ComputeLatency gives it, the
// frame stores it at every reset and reports a change from the idle tick.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick on the user-interface thread.
#include <atomic>

#include "frame/EnginePlugin.h"
#include "plugins/seldro/SeldroEngine.h"
#include "plugins/seldro/SeldroParams.h"

namespace nuvel {

class NuvelSeldro : public EnginePlugin<SeldroEngine, SeldroSettings> {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvSe");
    // On off opens the gate wide: the input on the look-ahead's delay, with Track too.
    static constexpr char kPassThrough[] = "On=off | On=off; Track=on";
    // The look-ahead length before the first reset: 1 ms at 48 kHz.
    static constexpr int kInitialLookaheadSamples = 48;

    // Parameter and preset counts, the channel layouts and the latency before the first reset, for the frame.
    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelSeldro(const InstanceInfo& info);
#else
    NuvelSeldro();
#endif
    ~NuvelSeldro() override;

    void ResetEngine() override;
    // 0 with Track on, else the engine's look-ahead length.
    int ComputeLatency() const noexcept override;

private:
    SeldroSettings ReadSettings() override { return seldro::readSeldroSettings(MacroAccess(), mMacros); }

    std::atomic<int> mLookaheadSamples{kInitialLookaheadSamples};
};

} // namespace nuvel
