#pragma once
// WENDAL - NUVEL: the quick five-band equaliser. The shared EqEngine with five of its bands, the response curve
// and the before/after spectra of its page.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> EqEngine --> outputs (|y| < 1e-30 -> 0)
//                                                                          |
//                                            (before, after) ring ------> idle tick: curve, spectrum --> page
//
// Latency: 0 in Minimum phase or with Track on, else the linear path's N/2 + N/32 (2176 .. 34816 samples by
// Quality and rate); the frame stores it at every reset and reports a change from the idle tick. The frame's dry
// path delays up to 65536 samples, so the host's bypass stays exact at 192 kHz Linear High too.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset; the idle tick, the editor
// hooks and the feeds on the user-interface thread.
#include <atomic>
#include <vector>

#include "dsp/eq/EqEngine.h"
#include "frame/FeedMemory.h"
#include "frame/NuvelPlugin.h"
#include "frame/SpectrumFeed.h"
#include "plugins/wendal/WendalParams.h"

namespace nuvel {

class NuvelWendal : public NuvelPlugin {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvWe");
    // A curve message of 515 floats in base64, with room to spare.
    static constexpr int kMaxScriptLength = 524288;
    // Where the host check finds the input unchanged (kit/PassThrough.h): the dry path, and every band off.
    static constexpr char kPassThrough[] =
        "EQ In=Out | B1 On=Off; B2 On=Off; B4 On=Off; B5 On=Off | Phase=Linear; B1 On=Off; B2 On=Off; B4 On=Off; B5 On=Off";

    // The response curve: [512, 20, 20000] + 512 dB values at 20 x 1000^(i/511) Hz; what is not finite is -300.
    static constexpr int kCurveCtrlTag = 1;
    static constexpr int kCurveMsgTag = 2;
    static constexpr int kCurvePoints = 512;
    static constexpr float kCurveLoHz = 20.0f;
    static constexpr float kCurveHiHz = 20000.0f;
    static constexpr float kNotFiniteDb = -300.0f;
    static constexpr double kSpectrumOctaves = 1.0 / 3.0;

    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelWendal(const InstanceInfo& info);
#else
    NuvelWendal();
#endif
    ~NuvelWendal() override;

    void OnUIOpen() override;
    void ResetEngine() override;
    void OnPluginIdle() override;
    int ComputeLatency() const noexcept override;
    // The bands' ring and the linear-phase kernel's part after the latency.
    int ComputeTail() noexcept override
    {
        return TailFromSeconds(EqEngine::TailSeconds(wendal::readWendalSettings(Params()), GetSampleRate()));
    }

protected:
    void SnapshotSettings() noexcept override { mNextSettings = wendal::readWendalSettings(Params()); }
    void AdoptSettings(EngineStep step) noexcept override;
    void ProcessEngine(const sample* const* inputs, sample* const* outputs, int numChannels,
                       int numFrames) noexcept override
    {
        mEngine.Process(inputs, outputs, numChannels, numFrames);
    }

private:
    // The page feeds, in the order the idle tick runs them. UI thread.
    void SendCurve();
    void SendSpectrum();

    EqEngine mEngine;
    EqSettings mNextSettings; // audio thread
    std::atomic<double> mSampleRate{0.0};
    SpectrumFeed mSpectrum;
    FeedMemory mCurveMemory{wendal::kNumParams};
    std::vector<float> mPayload;
};

} // namespace nuvel
