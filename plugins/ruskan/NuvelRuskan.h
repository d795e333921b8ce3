#pragma once
// RUSKAN - NUVEL: the vocal chorus. One ChorusEngine, the RUSKAN and MOTION macros over its parameters, and
// the meter records the page's status follows.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> ChorusEngine (ends in the peak guard)
//                                                                         |
//       meter records {input dB, output dB, LFO phase} per 4 ms <----------------+
//       --> idle tick: drained always, the newest 128 sent while the page is open
//
// Latency: the guard's look-ahead, round(0.003 x rate) clamped to 2..2046 (144 at 48 kHz); 0 with Track.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick and the editor hooks on the user-interface thread.
#include "plugins/ruskan/ChorusEngine.h"
#include "frame/EnginePlugin.h"
#include "plugins/ruskan/RuskanParams.h"

namespace nuvel {

class NuvelRuskan : public EnginePlugin<ChorusEngine, ChorusSettings, &ChorusEngine::SetSettings,
                                        &ChorusEngine::Resync, &ChorusEngine::process> {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvRu");
    // In off passes the input, late by the look-ahead unless Track is on.
    static constexpr char kPassThrough[] = "In=off | In=off; Track=on";

    // Parameter and preset counts, the channel layouts and the first latency, for the frame.
    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelRuskan(const InstanceInfo& info);
#else
    NuvelRuskan();
#endif
    ~NuvelRuskan() override;

    void ResetEngine() override;
    void OnPluginIdle() override;
    int ComputeLatency() const noexcept override;

private:
    ChorusSettings ReadSettings() override { return ruskan::readRuskanSettings(MacroAccess(), mMacros); }
};

} // namespace nuvel
