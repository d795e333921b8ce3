#pragma once
// ESKARI - NUVEL: the passive program equaliser with its tube make-up stage. One EskariEngine, the Eskari, Shine
// and Smooth macros, and the response curve and input spectrum of its page.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> EskariEngine --> outputs
//                                                                           |
//                                                 mono input ring ------> idle tick: response, spectrum --> page
//
// Latency: 68 samples (the 2x path), 0 with Track; the frame stores it at every reset and reports a change from
// the idle tick.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset; the idle tick, the editor hooks
// and the feeds on the user-interface thread.
#include <atomic>

#include "frame/FeedMemory.h"
#include "frame/EnginePlugin.h"
#include "frame/SpectrumFeed.h"
#include "plugins/eskari/EskariEngine.h"
#include "plugins/eskari/EskariParams.h"

namespace nuvel {

class NuvelEskari
    : public EnginePlugin<EskariEngine, EskariSettings, &EskariEngine::SetParams, &EskariEngine::SnapToTargets> {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvEs");
    // Where the input passes unchanged but for the latency (kit/PassThrough.h): the soft bypass and the dry mix.
    static constexpr char kPassThrough[] = "EQ In=Out | Mix=0 | EQ In=Out; Track=on";

    // The response: [256, 20, 20000] + 256 dB values at 20 x 1000^(i/255) Hz.
    static constexpr int kResponseCtrlTag = 1;
    static constexpr int kResponseMsgTag = 2;
    static constexpr int kResponsePoints = 256;
    static constexpr double kSpectrumOctaves = 0.75;

    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelEskari(const InstanceInfo& info);
#else
    NuvelEskari();
#endif
    ~NuvelEskari() override;

    void OnUIOpen() override;
    void ResetEngine() override;
    void OnPluginIdle() override;
    int ComputeLatency() const noexcept override;

private:
    EskariSettings ReadSettings() override { return eskari::readEskariSettings(MacroAccess(), mMacros); }
    void SendCurve();
    void SendSpectrum();

    std::atomic<double> mSampleRate{0.0};
    SpectrumFeed mSpectrum{1};
    FeedMemory mCurveMemory{eskari::kNumParams};
    float mResponse[3 + kResponsePoints] = {};
};

} // namespace nuvel
