#pragma once
// OPHRAN - NUVEL: the noise cleaner. One NoiseReductionEngine, the Ophran and Keep Air macros, and the page feeds:
// the meter frames, and the noise message (learned flag and noise level) whenever either changed.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> NoiseReductionEngine --> outputs
//                                                                           |
//                              meter feed, published learned flag and noise level (atomics)
//                                                                           |
//                                                           idle tick --> page
//
// Latency: the STFT's size N (1024 below 64 kHz, 2048 below 128 kHz, else 4096), or 0 with Track. N depends on
// the prepared rate only: ResetEngine publishes it, so ComputeLatency answers on any thread without reading the
// engine.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick and OnUIOpen on the user-interface thread.
#include <atomic>

#include "frame/EnginePlugin.h"
#include "plugins/ophran/NoiseReductionEngine.h"
#include "plugins/ophran/OphranParams.h"

namespace nuvel {

class NuvelOphran : public EnginePlugin<NoiseReductionEngine, OphranSettings, &NoiseReductionEngine::ApplySettings> {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvOp");
    // The STFT's size at 48 kHz, until the first reset prepares the engine for the host's rate.
    static constexpr int kInitialLatency = 1024;
    // The page's noise message: float32 learned (1 or 0) and the noise level in dBFS.
    static constexpr int kNoiseCtrlTag = 2;
    static constexpr int kNoiseMsgTag = 2;
    // The macro links go on control tag 1.
    static constexpr int kLinksCtrlTag = 1;
    // A noise level moving less than this (with the flag unchanged) is not sent again.
    static constexpr float kNoiseResendDb = 0.5f;
    // On off gives the input on the audio path's delay; with Track, undelayed.
    static constexpr char kPassThrough[] = "On=off | On=off; Track=on | Mix=0";

    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelOphran(const InstanceInfo& info);
#else
    NuvelOphran();
#endif
    ~NuvelOphran() override;

    void ResetEngine() override;
    // N while Track is off, else 0.
    int ComputeLatency() const noexcept override;
    void OnPluginIdle() override;
    // The page just loaded: the next idle tick sends the noise message again.
    void OnUIOpen() override;

private:
    OphranSettings ReadSettings() override { return ophran::readOphranSettings(MacroAccess(), mMacros); }
    void SendNoiseMessage();

    std::atomic<int> mFftSize{kInitialLatency};
    // What the page was last sent (UI thread); a negative learned value sends at the next tick.
    float mSentLearned = -1.0f;
    float mSentNoiseDb = 1000.0f;
};

} // namespace nuvel
