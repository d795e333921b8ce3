#pragma once
// PARVEL - NUVEL: the VCA compressor with look-ahead and limiter. One ParvelEngine, the Parvel and Speed macros,
// the meter frames.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> ParvelEngine --> outputs
//                                                                           |
//                                                         meter feed ------+--> idle tick --> page
//
// Latency: the engine's look-ahead length (96 samples at 48 kHz) while Lookahead is on and Track off, else 0;
// ComputeLatency gives it, the frame stores it at every reset and reports a change from the idle tick.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick on the user-interface thread.
#include <atomic>

#include "frame/EnginePlugin.h"
#include "plugins/parvel/ParvelEngine.h"
#include "plugins/parvel/ParvelParams.h"

namespace nuvel {

class NuvelParvel : public EnginePlugin<ParvelEngine, ParvelSettings> {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvPa");
    // In off gives the dry signal on the audio path's delay, with and without the look-ahead.
    static constexpr char kPassThrough[] = "In=off | In=off; Lookahead=on";
    // The look-ahead length before the first reset: 2 ms at 48 kHz.
    static constexpr int kInitialLookaheadSamples = 96;

    // Parameter and preset counts and the channel layouts, for the frame.
    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelParvel(const InstanceInfo& info);
#else
    NuvelParvel();
#endif
    ~NuvelParvel() override;

    void ResetEngine() override;

    // The look-ahead length while Lookahead is on and Track off, else 0.
    int ComputeLatency() const noexcept override;

private:
    ParvelSettings ReadSettings() override { return parvel::readParvelSettings(MacroAccess(), mMacros); }

    std::atomic<int> mLookaheadSamples{kInitialLookaheadSamples};
};

} // namespace nuvel
