#pragma once
// NoiseReductionEngine: OPHRAN's self-learning noise cleaner.
//
//   x --FIFO (N)--> every H = N/4 samples: sine window --FFT--> per-bin power --> noise learning (minimum
//       statistics + presence-weighted average) --> gain rule (Reduction, Threshold, Room, Top, Release)
//       --> x g[k] --IFFT--> sine window --> overlap-add --> P (N samples late)
//   x --ten-band IIR bank, band gains following the STFT gains, opened while loud--> Q (no delay)
//   P (mixed against x delayed by N) <--Track crossfade 30 ms--> Q (mixed against x)
//
// N = 1024 below 64 kHz, 2048 below 128 kHz, else 4096; the STFT path's latency is N. Rates: the spectral
// work runs once per hop (AnalyseFrame, then FinishFrame; when the hop ends a block, FinishFrame waits for the
// start of the next), the band gains glide across the following hop, the rest is per sample. Output is
// independent of how the host splits its blocks.
//
// The learned noise survives Reset (signal buffers only); a new rate or block size in Prepare forgets it.
// At most two channels are processed; further channels are copied. A non-finite input sample is processed as
// 0. Every buffer is allocated in the constructor for N = 4096; Process never allocates, locks or touches
// files, and flushes denormals for its duration. The learned flag and the noise level are published as
// atomics for the user-interface thread; the meter feed is its single-producer ring.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/spectral/FftPlan.h"
#include "dsp/core/MeterFeed.h"

namespace nuvel {

struct NoiseReductionBins;

struct OphranSettings {
    double reduction = 20.0;   // dB, 0..30
    double threshold = 12.0;   // dB above the noise, 3..24
    double room = 18.0;        // dB under the voice's recent level, 10..60 (60 off)
    double top = 0.6;          // share of the reduction above 8 kHz, 0..1
    double release = 20.0;     // ms, 10..500
    int32_t learning = 1;      // 0 Fast, 1 Normal, 2 Slow
    bool keepLearning = true;
    double mix = 1.0;          // 0..1
    bool track = false;
};

// The record with its ranges applied; a value that is not finite takes its default.
OphranSettings clampOphranSettings(const OphranSettings& settings) noexcept;

class NoiseReductionEngine {
public:
    static constexpr int kMaxSize = 4096;
    static constexpr int kMaxBins = kMaxSize / 2 + 1;
    static constexpr int kMaxChannels = 2;
    static constexpr int kMaxCrossovers = 9;
    static constexpr int kMaxBands = kMaxCrossovers + 1;
    static constexpr int kDryRingLength = 8192;
    static constexpr int kStoredMinima = 8;

    NoiseReductionEngine();  // allocates everything; prepared for 48 kHz
    NoiseReductionEngine(const NoiseReductionEngine&) = delete;
    NoiseReductionEngine& operator=(const NoiseReductionEngine&) = delete;

    // Clamps and stores; the mix and Track targets move, the rest is smoothed per hop. Once per block.
    void ApplySettings(const OphranSettings& settings) noexcept;
    // Sizes, window, tables; a rate (not positive: 48000) or block size unlike the last forgets the noise. Then
    // Reset. No allocation.
    void Prepare(double sampleRate, int maxBlock) noexcept;
    // Signal buffers cleared, fades ended; what was learned is kept.
    void Reset() noexcept;
    // Transport start: the mix and Track fades jump to their targets.
    void SoftReset() noexcept;
    // Forgets the learned noise.
    void Clear() noexcept;
    // in and out may be the same buffers. A channel count of 0 or less touches nothing.
    void Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept;

    // A stereo full bank runs the two channels in the lanes of a vector (the default); off, the plain form, the
    // reference it is held to.
    void SetPairedBank(bool isPaired) noexcept { mIsPairedBank = isPaired; }

    int LatencySamples() const noexcept { return mSize; }
    int FftSize() const noexcept { return mSize; }
    int HopSamples() const noexcept { return mHop; }
    int NumBands() const noexcept { return mNumBands; }
    const OphranSettings& Settings() const noexcept { return mSettings; }

    // Frames per minimum-search sub-window for a Learning choice at the prepared rate.
    int SubWindowFrames(int learning) const noexcept;
    int VoiceLowBin() const noexcept { return mVoiceLo; }
    int VoiceHighBin() const noexcept { return mVoiceHi; }
    // The third-of-an-octave window around a bin.
    int WindowLowBin(int bin) const noexcept { return mLo[bin]; }
    int WindowHighBin(int bin) const noexcept { return mHi[bin]; }

    // Any thread.
    bool IsLearned() const noexcept { return mPublishedLearned.load(std::memory_order_relaxed); }
    double NoiseLevelDb() const noexcept { return mPublishedNoiseDb.load(std::memory_order_relaxed); }
    // Audio thread: the voice-band reduction of the last hop, dB (of a hop that ended the last call: from the
    // next call on, when its gains are computed).
    double GainReductionDb() const noexcept { return mGainReductionDb; }
    MeterFeed& Meters() noexcept { return mMeters; }

private:
    // The zero-latency bank's low-pass sections of one channel, a lane per section (so that the per-sample update runs
    // as vector arithmetic). An inactive section is b0 = 1 and the rest 0, which passes its input.
    struct Sections {
        std::array<double, kMaxCrossovers> b0{}, b1{}, b2{}, a1{}, a2{};
        std::array<double, kMaxCrossovers> s1{}, s2{};
    };
    struct Channel {
        // fifo is a ring: the frame being filled starts at mFifoStart. windowed holds its samples times the window
        // as far as mWindowed. resynthesised is the last frame's inverse transform, kept for its overlap-add.
        std::vector<double> fifo, windowed, resynthesised, outBlock, overlap, dry;
        std::vector<FftComplex> spectrum;
        int dryWrite = 0;
        Sections sections;
    };

    void BuildTables() noexcept;
    // The per-sample work of n samples from t0 on, none of which ends a frame; kCrossovers 0: the prepared count.
    static constexpr int kMeterRun = 256;
    template <int kChannels, int kCrossovers>
    void RunSamples(const double* const* in, double* const* out, int t0, int n) noexcept;
    // The hop's work in two parts: analysis and learning as soon as the frame is whole (what the user interface
    // reads is published there); the gain rule and the resynthesis (FinishFrame) before the next output sample,
    // which may be in the next callback.
    void AnalyseFrame(int numChannels) noexcept;
    void FinishFrame() noexcept;
    // Files the closed minimum-search sub-window and takes the stored minima anew (before the next frame).
    void StoreMinima() noexcept;
    // The samples of the frame being filled that are not windowed yet, times the window: most of a frame is known a
    // hop before it is whole, and is windowed in a callback between hops.
    void WindowNewSamples() noexcept;
    // The last frame's overlap-add beyond the hop it gives out, which no output reads before the next frame: in a
    // callback between hops, or at the latest with the next frame.
    void MoveOverlap() noexcept;
    // The sine window twice at a quarter hop sums to 2, hence 1 / (2N) with the unscaled inverse.
    double SynthesisScale() const noexcept { return 1.0 / (2.0 * mSize); }
    void LearnNoise(double frameSeconds, double voicePower, double voiceLevelDb) noexcept;
    // The fast and held levels and the noise in dB of the lower bins (with the analysis), then the rest of the
    // noise in dB and the gains (with the resynthesis): the conversion split so that the two halves of a hop that
    // ends a block come out about even. Returns the noise's total.
    double FollowLevels(double frameSeconds, double effectiveReductionDb) noexcept;
    // A quarter with the analysis, where the two halves came out about even when timed; a multiple of eight, so
    // that the array logarithm takes the same groups as over the whole array.
    int NoiseDbSplit() const noexcept { return (mBins / 4) & ~7; }
    void ComputeGains(double frameSeconds, double effectiveReductionDb, double releaseMs) noexcept;
    void SmoothAcrossFrequency() noexcept;
    void SetBandTargets() noexcept;

    const NoiseReductionBins* mLoops;  // the per-bin loops' form for this processor
    OphranSettings mSettings;
    double mSampleRate = 48000.0;
    int mMaxBlock = 0;
    bool mIsPrepared = false;

    int mSize = 1024, mHop = 256, mBins = 513;
    int mPos = 768, mFill = 0;
    int mFifoStart = 0, mWindowed = 0;
    int mPendingChannels = 0;  // channels of an analysed frame whose resynthesis is still to run
    int mOverlapChannels = 0;  // channels of a resynthesised frame whose overlap-add is still to finish
    double mFrameReduction = 0.0, mFrameRelease = 20.0;  // that frame's reduction (dB) and release (ms)
    FftPlan mPlan;
    std::vector<double> mWindow, mGivenOut;  // the latter takes the hop that MoveOverlap sums again
    std::array<Channel, kMaxChannels> mChannels;

    // Per bin.
    std::vector<double> mPower, mSmoothPower, mPresence, mNoise, mSmoothGainDb, mCumSum, mLevelDb, mFastDb;
    std::vector<double> mSubMin, mStoredMin, mMinDb, mHoldDb, mTopWeight, mGainTargetDb, mGainMaxDb, mGain;
    // Per-frame conversions shared by the stages: dB of the smoothed power and of the noise, the minimum as power.
    std::vector<double> mSmoothDb, mNoiseDb, mMinPower;
    std::vector<int32_t> mLo, mHi;
    std::array<int32_t, kMaxBands + 1> mBandStart{};  // the bins of band b: mBandStart[b] .. mBandStart[b + 1]
    std::vector<double> mWidth;  // mHi - mLo + 1
    // The window maximum's doubling spans (two levels alternate) and the bins ordered by the level of their window
    // (level floor(log2 width); those of level L are the places mLevelStart[L] .. mLevelStart[L + 1]): bin k is at
    // place mLevelRank[k], its window's two spans start at mSpanFirst and mSpanSecond of its place, and mGainMaxDb
    // holds the window maxima by place.
    static constexpr int kMaxLevels = 13;  // windows up to 2^13 - 1 bins wide, more than kMaxBins
    std::array<std::vector<double>, 2> mSpan;
    std::vector<int32_t> mSpanFirst, mSpanSecond, mLevelRank;
    std::array<int32_t, kMaxLevels + 1> mLevelStart{};
    std::array<std::vector<double>, kStoredMinima> mMinRing;
    int mVoiceLo = 3, mVoiceHi = 213;

    // Learning.
    int mSubCounter = 0, mRingIndex = 0, mStoredCount = 0;
    bool mIsInitialised = false, mIsLearned = false, mIsStoringMinima = false;
    double mProcessedSeconds = 0.0, mGapSeconds = 0.0, mRamp = 0.0, mPeakDb = -300.0, mVoicePresence = 0.0;
    double mSmoothReduction = 20.0, mSmoothThreshold = 12.0, mSmoothRoom = 18.0, mSmoothTop = 0.6;

    // Zero-latency bank and its opening follower.
    int mNumBands = 10;
    bool mIsPairedBank = true;
    std::array<double, kMaxCrossovers> mCrossoverHz{};
    std::array<double, kMaxBands> mBandTarget{}, mBandStep{}, mBandGain{};
    int mInterpCounter = 256;
    double mEnvelope = 0.0, mOpening = 0.0, mOpeningThreshold = 0.0;
    double mEnvAttack = 0.0, mEnvRelease = 0.0, mOpenAttack = 0.0, mOpenRelease = 0.0;

    // Wet amount A and Track position B.
    double mWet = 1.0, mWetTarget = 1.0, mWetCoefficient = 0.0;
    double mTrack = 0.0, mTrackTarget = 0.0, mTrackStep = 1.0 / 1440.0;

    MeterFeed mMeters;
    double mGainReductionDb = 0.0;
    std::atomic<bool> mPublishedLearned{false};
    std::atomic<double> mPublishedNoiseDb{-120.0};
};

}  // namespace nuvel
