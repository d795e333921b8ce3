#pragma once
// TIVARN - NUVEL: the vocal doubler. One DoublerEngine, the TIVARN and APART macros over its parameters, and
// the meter records of the page's stage picture.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> DoublerEngine (ends in the peak guard)
//                                                                         |
//       meter records {input dB, output dB, correlation, energy dB} per 4 ms <--+
//       --> idle tick: drained always, the newest 128 sent while the page is open
//
// Latency: the guard's look-ahead, round(0.003 x rate) clamped to 2..2046 (144 at 48 kHz); 0 with Track.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick and the editor hooks on the user-interface thread.
#include "plugins/tivarn/DoublerEngine.h"
#include "frame/EnginePlugin.h"
#include "plugins/tivarn/TivarnParams.h"

namespace nuvel {

class NuvelTivarn : public EnginePlugin<DoublerEngine, DoublerSettings, &DoublerEngine::SetSettings,
                                        &DoublerEngine::Resync, &DoublerEngine::process> {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvTi");
    // Tivarn In off passes the input, late by the look-ahead unless Track is on.
    static constexpr char kPassThrough[] = "Tivarn In=Out | Tivarn In=Out; Track=on";

    // Parameter and preset counts, the channel layouts and the first latency, for the frame.
    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelTivarn(const InstanceInfo& info);
#else
    NuvelTivarn();
#endif
    ~NuvelTivarn() override;

    void ResetEngine() override;
    void OnPluginIdle() override;
    int ComputeLatency() const noexcept override;

private:
    DoublerSettings ReadSettings() override { return tivarn::readTivarnSettings(MacroAccess(), mMacros); }
};

} // namespace nuvel
