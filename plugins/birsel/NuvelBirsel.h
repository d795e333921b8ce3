#pragma once
// BIRSEL - NUVEL: the resonance suppressor. One ResonanceSuppressor, the Birsel macro (Depth and Selectivity) and
// one page feed beside the frame's: the picture frame of the newest analysed hop.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> ResonanceSuppressor --> outputs
//                                                                              |
//             picture FIFO (only while the editor is open) --> idle tick: newest frame --> page (tag 1 / 2)
//
// Latency: the frame size of the Quality at the host's rate (1024 .. 16384; 2048 for Medium at 48 kHz), 0 with
// Track; the frame reports a change from the idle tick, while the audio crossfades to the new size over 30 ms.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick and the editor hooks on the user-interface thread. The prepared rate crosses as an atomic.
#include <array>
#include <atomic>

#include "frame/EnginePlugin.h"
#include "plugins/birsel/BirselParams.h"

namespace nuvel {

class NuvelBirsel : public EnginePlugin<ResonanceSuppressor, ResonanceSettings, &ResonanceSuppressor::ApplySettings> {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvBi");
    // Where the input passes unchanged but for the latency, for the test hosts' impulse check.
    static constexpr char kPassThrough[] = "Res In=Out | Mix=0";
    // The picture message: band count, lowest and highest band centre (Hz), then the bands' input levels and
    // reductions in dB.
    static constexpr int kDisplayCtrlTag = 1;
    static constexpr int kDisplayMsgTag = 2;
    static constexpr int kDisplayBands = SpectralProcessor::kNumBands;
    static constexpr int kDisplayMessageFloats = 3 + 2 * kDisplayBands;
    static constexpr float kDisplayLowHz = 20.0f;
    static constexpr float kDisplayHighHz = 20000.0f;

    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelBirsel(const InstanceInfo& info);
#else
    NuvelBirsel();
#endif
    ~NuvelBirsel() override;

    void ResetEngine() override;
    void OnPluginIdle() override;
    int ComputeLatency() const noexcept override;

private:
    ResonanceSettings ReadSettings() override { return birsel::readBirselSettings(MacroAccess(), mMacros); }
    void SendDisplayFrame();

    std::atomic<double> mPreparedRateHz{0.0}; // 0 until the first reset: 48 kHz counts then
    std::array<float, kDisplayMessageFloats> mDisplayMessage{}; // UI thread
};

} // namespace nuvel
