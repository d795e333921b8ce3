#pragma once
// MIRDAS - NUVEL: the vocal strip in one step. One VocalStrip, the Mirdas, Depth and Clarity macros, and beside the
// frame's meter feed two page feeds: the strip's EQ response and the dry input's spectrum.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> VocalStrip --> outputs
//                                                                          |  meters, dry input ring, dip gains
//                                          idle tick: meters (frame), response, spectrum --> page
//
// No latency, whatever the settings. The response is resent when the page opens, the rate or any parameter
// changed, or a dip moved more than 0.05 dB since the last one; the dips are drawn at their live depth unless they
// do not follow (Dips Follow off, In off).
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset; the idle tick, the editor hooks
// and the feeds on the user-interface thread. The prepared rate crosses as an atomic.
#include <array>
#include <atomic>

#include "frame/FeedMemory.h"
#include "frame/EnginePlugin.h"
#include "frame/SpectrumFeed.h"
#include "plugins/mirdas/MirdasParams.h"

namespace nuvel {

class NuvelMirdas
    : public EnginePlugin<VocalStrip, VocalStripSettings, &VocalStrip::ApplySettings, &VocalStrip::SnapSmoothers> {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvMi");
    // Where the input passes unchanged (kit/PassThrough.h): the strip switched out, or the dry mix.
    static constexpr char kPassThrough[] = "In=off | Mix=0";

    // The response: [256, 20, 20000] + 256 dB values at 20 x 1000^(i/255) Hz.
    static constexpr int kResponseCtrlTag = 1;
    static constexpr int kResponseMsgTag = 2;
    static constexpr int kResponsePoints = 256;
    static constexpr float kResponseLowHz = 20.0f;
    static constexpr float kResponseHighHz = 20000.0f;
    // A live dip moving less than this since the last response does not redraw it.
    static constexpr double kDipResendDb = 0.05;
    static constexpr double kSpectrumOctaves = 0.75;

    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelMirdas(const InstanceInfo& info);
#else
    NuvelMirdas();
#endif
    ~NuvelMirdas() override;

    void OnUIOpen() override;
    void ResetEngine() override;
    void OnPluginIdle() override;
    int ComputeLatency() const noexcept override { return 0; }

private:
    VocalStripSettings ReadSettings() override { return mirdas::readMirdasSettings(MacroAccess(), mMacros); }
    void SendResponse();
    void SendSpectrum();

    std::atomic<double> mSampleRate{0.0}; // 0 until the first reset: 48 kHz counts then
    SpectrumFeed mSpectrum{1};
    FeedMemory mResponseMemory{mirdas::kNumParams};
    double mSentDipDb[2] = {0.0, 0.0};
    std::array<double, kResponsePoints> mResponseHz{};
    std::array<float, 3 + kResponsePoints> mResponse{};
};

} // namespace nuvel
