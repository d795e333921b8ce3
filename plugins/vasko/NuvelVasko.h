#pragma once
// VASKO - NUVEL: the vocal equaliser. One EqEngine with 24 bands, the BODY and AIR macros on bands 23 and 24,
// the analyser and the page feeds.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> EqEngine --> outputs (|y| < 1e-30 -> 0)
//                                                                          |
//                                            (pre, post) ring -------+--> idle tick: spectrum, curve, live,
//                                                                                    band errors --> page
//
// Latency: 0 in Minimum phase or with Track on, else the linear path's N/2 + N/32 (2176, 4352, 8704 samples at
// 48 kHz for Quality Low, Medium, High); ComputeLatency gives it, the frame stores it at every reset and reports a
// change from the idle tick.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick, the editor hooks and the feeds on the user-interface thread; OnParamChange wherever the change
// arrives (no allocation there).
#include <atomic>
#include <string>
#include <vector>

#include "dsp/eq/EqEngine.h"
#include "dsp/filters/ResponseProbe.h"
#include "frame/FeedMemory.h"
#include "frame/NuvelPlugin.h"
#include "frame/SettingsStamp.h"
#include "frame/SpectrumFeed.h"
#include "plugins/vasko/VaskoFeeds.h"
#include "plugins/vasko/VaskoParams.h"

namespace nuvel {

class NuvelVasko : public NuvelPlugin {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvVa");
    // A curve message with four chains carries over 8 kB of floats in base64.
    static constexpr int kMaxScriptLength = 524288;
    // Where the host check finds the input unchanged (kit/PassThrough.h): the dry path, and the linear path's flat
    // kernel (the Default preset's bands and Air and Output moves undone), at the reported latency.
    static constexpr char kPassThrough[] =
        "EQ In=Out | Phase=Linear; B1 On=Off; B2 On=Off; B3 On=Off; B4 On=Off; Air=50; Output=0";

    // Parameter and preset counts and the channel layouts, for the frame.
    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelVasko(const InstanceInfo& info);
#else
    NuvelVasko();
#endif
    ~NuvelVasko() override;

    void OnParamChange(int paramIdx, EParamSource source, int sampleOffset = -1) override;
    void OnUIOpen() override;

    void ResetEngine() override;
    void OnPluginIdle() override;

    // The latency the current Phase, Quality, Track and rate give.
    int ComputeLatency() const noexcept override;
    // The bands' ring and the linear-phase kernel's part after the latency.
    int ComputeTail() noexcept override
    {
        return TailFromSeconds(EqEngine::TailSeconds(ReadSettings(), GetSampleRate()));
    }
    // The tail takes every band's design: the idle tick computes it only when the settings or the rate moved.
    int IdleTail() noexcept override
    {
        return mIdleTail.Get(SettingsStamp::Take(*this, MacroAccess(), mMacros), GetSampleRate(), 0.0,
                             [this] { return ComputeTail(); });
    }

protected:
    void SnapshotSettings() noexcept override;
    void AdoptSettings(EngineStep step) noexcept override;
    void ProcessEngine(const sample* const* inputs, sample* const* outputs, int numChannels,
                       int numFrames) noexcept override
    {
        mEngine.Process(inputs, outputs, numChannels, numFrames);
    }

private:
    EqSettings ReadSettings() { return vasko::readVaskoSettings(MacroAccess(), mMacros); }
    void SwitchMacroBandOn(std::atomic<bool>& isMoved, int onParam);

    // The page feeds, in the order the idle tick runs them. UI thread.
    void SendCurve();
    void SendBandErrors();
    void SendLiveCurve();
    void SendSpectrum();

    EqEngine mEngine;
    EqSettings mNextSettings; // audio thread
    // What mNextSettings was built from; audio thread.
    KeptSnapshot mKept;
    KeptValue<int> mIdleTail; // UI thread
    MacroEngine mMacros{vasko::kMacroTable, vasko::kNumMacros};
    std::atomic<double> mSampleRate{0.0};
    SpectrumFeed mSpectrum;
    FeedMemory mCurveMemory{vasko::kNumParams};
    bool mLiveSent = false;
    std::atomic<bool> mBodyFreqMoved{false};
    std::atomic<bool> mAirFreqMoved{false};
    float mLastLive[vasko::kLiveValues] = {};
    std::vector<float> mPayload;
    vasko::BandErrorCacheEntry mBandErrorCache[kNumEqBands];
    float mLastBandErrors[kNumEqBands] = {};
    bool mBandErrorsSent = false;
    ResponseProbe mProbe;
};

} // namespace nuvel
