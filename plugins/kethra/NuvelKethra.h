#pragma once
// KETHRA - NUVEL: the clipper. One KethraEngine, the Kethra and Edge macros, and the meter frames of its page.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> KethraEngine --> outputs
//                                                                           |
//                                        KethraMeterRecord ring -----> idle tick: meter message --> page
//
// Latency: 10 with Track; else 81, plus the limiter's look-ahead while Limit is on (72 at 48 kHz, 66 at
// 44.1 kHz). The look-ahead depends on the prepared rate only: ResetEngine publishes it, so ComputeLatency can
// answer from the parameters on any thread without reading the engine.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick and the editor hooks on the user-interface thread.
#include <atomic>

#include "frame/EnginePlugin.h"
#include "plugins/kethra/KethraEngine.h"
#include "plugins/kethra/KethraParams.h"

namespace nuvel {

class NuvelKethra
    : public EnginePlugin<KethraEngine, KethraSettings, &KethraEngine::SetParams, &KethraEngine::SnapAll> {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvKe");
    // The look-ahead at 48 kHz, until the first reset prepares the engine for the host's rate.
    static constexpr int kInitialLookAhead = 72;
    // Where the input passes unchanged but for the latency, for the test hosts' impulse check.
    static constexpr char kPassThrough[] = "Clip In=Out | Mix=0; Limit=off | Mix=0; Limit=on; Auto Level=off";

    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelKethra(const InstanceInfo& info);
#else
    NuvelKethra();
#endif
    ~NuvelKethra() override;

    void ResetEngine() override;
    void OnPluginIdle() override;
    int ComputeLatency() const noexcept override;

protected:
    void ProcessEngine(const sample* const* inputs, sample* const* outputs, int numChannels,
                       int numFrames) noexcept override;

private:
    KethraSettings ReadSettings() override { return kethra::readKethraSettings(MacroAccess(), mMacros); }
    void SendMeterMessage();

    std::atomic<int> mPublishedLookAhead{kInitialLookAhead};
};

} // namespace nuvel
