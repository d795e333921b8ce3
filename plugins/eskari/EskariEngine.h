#pragma once
// EskariEngine: the passive program equaliser with its tube-style harmonics, for up to two channels.
//
//   x --(non-finite -> 0)--> network (fifth order + 4-tap correction; redesigned every 32 samples while a
//        control glides, 32-sample coefficient crossfades) --> 2x up --> harmonics --> 2x down --> x trim --+
//        |                                              (Track: harmonics at the base rate, no latency) ----+
//   x (as received) --> 68-sample dry delay --------------------------------------------------------------> mix,
//                                                                             Track crossfade, EQ In bypass --> y
//
// Latency 68 samples (the 2x path), 0 with Track. The mono mean of the dry input feeds a ring the plug-in drains
// for the page's spectrum while its editor is open. Controls glide with 20 ms smoothers (frequencies in octaves),
// Track and EQ In crossfade over 30 ms. Work runs in control blocks of 64 samples. No allocation after
// construction; SetParams, Prepare, Reset, SnapToTargets and Process on the audio thread.
#include <atomic>
#include <cstdint>

#include "dsp/saturation/Fir2xChannel.h"
#include "dsp/saturation/HarmonicsStage.h"
#include "dsp/core/PathSwitch.h"
#include "dsp/core/Smoother.h"
#include "dsp/core/SpscRing.h"
#include "plugins/eskari/EskariDesign.h"

namespace nuvel {

struct EskariSettings {
    double lowBoost = 0.0;      // 0 .. 10
    double lowAtten = 0.0;      // 0 .. 10
    int32_t lowFreqIndex = 2;   // 20, 30, 60, 100 Hz
    double highBandwidth = 5.0; // 0 narrow .. 10 broad
    double highBoost = 0.0;     // 0 .. 10
    int32_t highFreqIndex = 3;  // 3, 4, 5, 8, 10, 12, 16 kHz
    double highAtten = 0.0;     // 0 .. 10
    int32_t attenFreqIndex = 1; // 5, 10, 20 kHz
    bool eqIn = true;
    double mix = 1.0;           // 0 .. 1
    double outputTrimDb = 0.0;  // -12 .. +12
    bool track = false;
};

namespace eskari {

inline constexpr double kLowFreqsHz[] = {20, 30, 60, 100};
inline constexpr double kHighFreqsHz[] = {3000, 4000, 5000, 8000, 10000, 12000, 16000};
inline constexpr double kAttenFreqsHz[] = {5000, 10000, 20000};

// The settings' network controls as they are (the frequencies from their tables), for designs from settings.
NetworkSetup settingsToSetup(const EskariSettings& settings) noexcept;

} // namespace eskari

class EskariEngine {
public:
    static constexpr int kLatency = Fir2xChannel::kLatency;
    static constexpr int kControlBlock = 64;
    static constexpr int kAnalyserCapacity = 32768;

    EskariEngine();

    void SetParams(const EskariSettings& settings) noexcept;
    void Prepare(double sampleRate, int maxBlockSize) noexcept;
    void Reset() noexcept;
    void SnapToTargets() noexcept;
    void Process(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept;

    const EskariSettings& Settings() const noexcept { return mSettings; }
    // The coefficients the network runs with now.
    const eskari::NetworkCoefficients& ActiveCoefficients() const noexcept { return mActive; }

    // The mono input for the page's spectrum: the audio thread writes while feedOn; the UI thread pops.
    SpscRing<float> analyserRing{kAnalyserCapacity};
    std::atomic<bool> feedOn{true};

private:
    enum { kLowBoostS, kLowAttenS, kBandwidthS, kHighBoostS, kHighAttenS, kLowOctS, kHighOctS, kAttenOctS, kNetworkSmoothers,
           kMixS = kNetworkSmoothers, kGainS, kNumSmoothers };

    eskari::NetworkSetup SmoothedSetup() const noexcept;
    void RebuildNetwork() noexcept;
    void ProcessNetwork(int numChannels, int n) noexcept;

    EskariSettings mSettings;
    double mSampleRate = 48000.0;
    Smoother mSmoothers[kNumSmoothers];
    bool mNetworkDirty = true;
    int64_t mSampleCounter = 0;
    eskari::FitGrid mGrid;
    eskari::NetworkCoefficients mActive = eskari::NetworkCoefficients::Identity();
    eskari::NetworkCoefficients mFrom = eskari::NetworkCoefficients::Identity();
    eskari::NetworkCoefficients mTarget = eskari::NetworkCoefficients::Identity();
    int mCrossfadeRemaining = 0;
    eskari::NetworkFilter mNetwork[2];
    HarmonicsStage mHarmonics2x;
    HarmonicsStage mHarmonics1x;
    Fir2xChannel mOversampling[2];

    double mDry[2][kControlBlock];
    double mProcessed[2][kControlBlock];
    double mOutput2x[2][kControlBlock];
    double mOutputTrack[2][kControlBlock];
    double mFirst[kControlBlock], mSecond[kControlBlock];
    double mTubeFirst[kControlBlock], mTubeSecond[kControlBlock];
    double mUpSequence[2][2 * kControlBlock], mTubeSequence[2][2 * kControlBlock];
    double mDecimated[kControlBlock];
    double mMix[kControlBlock], mGain[kControlBlock], mTrackWeight[kControlBlock], mBypassWeight[kControlBlock];

    // The dry signal 68 samples late, for the 2x path's mix and bypass.
    struct DryDelay {
        double ring[128] = {};
        int write = 0;
    };
    DryDelay mDryDelay[2];
    PathSwitch mTrackRamp;
    PathSwitch mBypassRamp;
};

// The equaliser's response in dB at count frequencies from fMin to fMax (logarithmic): the network, mix and trim;
// 0 dB everywhere with EQ In off. Any thread; no allocation.
void computeEskariCurve(const EskariSettings& settings, double sampleRate, float* values, int count, double fMin,
                        double fMax) noexcept;

} // namespace nuvel
