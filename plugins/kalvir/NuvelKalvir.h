#pragma once
// KALVIR - NUVEL: the de-esser. One DeEsserEngine with its sibilance classifier, the Kalvir macro, and the meter
// frames of its page (the engine's current reduction as the gain reduction).
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> DeEsserEngine --> outputs
//                                                                           |
//                                                         meter feed ------+--> idle tick --> page
//
// Latency: the engine's look-ahead, round(5 ms) clamped to 1..2047 (240 at 48 kHz), or 0 with Track. The
// look-ahead depends on the prepared rate only: ResetEngine publishes it, so ComputeLatency answers from the
// parameters on any thread without reading the engine.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick on the user-interface thread.
#include <atomic>

#include "frame/EnginePlugin.h"
#include "plugins/kalvir/DeEsserEngine.h"
#include "plugins/kalvir/KalvirParams.h"

namespace nuvel {

class NuvelKalvir : public EnginePlugin<DeEsserEngine, KalvirSettings, &DeEsserEngine::ApplySettings> {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvKa");
    // The look-ahead at 48 kHz, until the first reset prepares the engine for the host's rate.
    static constexpr int kInitialLookAhead = 240;
    // On off or Mix 0 give the input on the audio path's delay; with Track, undelayed.
    static constexpr char kPassThrough[] = "On=off | On=off; Track=on | Mix=0";

    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelKalvir(const InstanceInfo& info);
#else
    NuvelKalvir();
#endif
    ~NuvelKalvir() override;

    void ResetEngine() override;
    // The look-ahead while Track is off, else 0.
    int ComputeLatency() const noexcept override;

private:
    KalvirSettings ReadSettings() override { return kalvir::readKalvirSettings(MacroAccess(), mMacros); }

    std::atomic<int> mLookAheadSamples{kInitialLookAhead};
};

} // namespace nuvel
