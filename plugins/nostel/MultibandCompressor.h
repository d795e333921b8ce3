#pragma once
// MultibandCompressor: NOSTEL's three-band level balancer. Each band is held at a line a fixed distance over
// its own long-term level: louder moments are pushed down to it, quieter ones (with Lift) raised towards it,
// and an automatic make-up estimated from the band's level distribution keeps the band as loud as it came in.
//
//   x --LR4 at split 1 / LR4 at split 2 (+ all-pass on the low band)--> low, mid, high (sum: an all-pass)
//     each band: 5 ms RMS and 20 ms peak --> detector --> gain curve against line = long-term + 10 - 12 a
//                --> two attack/release followers --> gain = make-up + trim - reduction (mixed in the gain)
//     bands x gains, now or 2 ms late (look-ahead fade) --> output gain --> zero-strength and off fades
//
// Latency: LookAheadSamples(rate) = round(0.002 rate), 1..511, while look-ahead is on and Track off. Rates:
// settings once per block; every smoother, ramp and follower per sample; crossovers redesigned when a smoothed
// split moves; the make-up estimate every 256 samples per band. Switched on, samples go in runs of up to 16 whose
// band levels and gains are converted in one vector pass each (LogKernels, ExpKernels: libm's values within
// rounding); each value is the same whichever run it falls in, so any split of a block gives the same output.
// In off and its fade done, only the input plays (delayed as the look-ahead is) and nothing else runs: levels,
// followers and the make-up estimate wait. Back on, the crossovers start from rest and run 100 ms on the input
// before the fade in.
//
// Up to eight channels; further channels are copied. A non-finite input sample is processed as 0. All buffers
// are fixed arrays inside the object (allocate it on the heap: it is large); only the meter feed and the
// analyser ring allocate, in the constructor. Process never allocates, locks or touches files, and flushes
// denormals for its duration. The band display values are atomics, read by ReadBands on the user-interface
// thread.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

#include "dsp/core/MeterFeed.h"
#include "dsp/core/Smoother.h"
#include "dsp/core/SpscRing.h"

namespace nuvel {

inline constexpr double kTopDb = 10.0;
inline constexpr double kSpanDb = 12.0;
inline constexpr double kMaxA = 2.0;

struct NostelSettings {
    double strength = 0.5;
    double lowHold = 0.5, midHold = 0.5, highHold = 0.5;
    double lowTrimDb = 0.0, midTrimDb = 0.0, highTrimDb = 0.0;
    double split1Hz = 250.0;
    double split2Hz = 3000.0;
    double attackMs = 10.0;
    double letGoMs = 150.0;
    bool lift = false;
    double liftAmountDb = 6.0;
    int32_t knee = 0;  // 0 Soft, 1 Firm
    bool lookAhead = true;
    double mix = 1.0;
    double outputDb = 0.0;
    bool in = true;
    bool track = false;
};

NostelSettings ClampSettings(const NostelSettings& settings) noexcept;

struct SplitPair {
    double split1Hz = 250.0;
    double split2Hz = 3000.0;
};
// The splits the engine uses: at least an octave apart and the upper one under 0.45 x rate.
SplitPair EffectiveSplits(double split1Hz, double split2Hz, double sampleRate) noexcept;

// The static curve's gain in dB (negative = cut, positive = lift) at a detector level, for a band with the given
// long-term level, amount a, knee width, and lift.
double GainChangeDb(double levelDb, double longTermDb, double amount, double kneeDb, bool lift,
                    double liftAmountDb) noexcept;

inline constexpr int kNostelHistogramBins = 65;  // 1 dB bins, -40 .. +24 dB relative to the long-term level
// The built-in level distribution of a band (0 low, 1 mid, 2 high) used until the band has been measured.
const std::array<double, kNostelHistogramBins>& NostelPrior(int band) noexcept;
// The make-up in dB (-12 .. 18) that restores the energy of a band with the given level distribution (any
// scale; bins at or below 0 ignored) through the static curve; 0 when the distribution is empty.
double MakeupForDistribution(const double* weights, double amount, double kneeDb, bool lift,
                             double liftAmountDb) noexcept;

struct NostelBandReadout {
    float reductionDb = 0.0f;
    float lineDb = 0.0f;
    float longTermDb = 0.0f;
    float levelDb = -120.0f;
    uint8_t active = 0;
};

class MultibandCompressor {
public:
    static constexpr int kMaxChannels = 8;
    static constexpr int kNumBands = 3;
    static constexpr int kRingLength = 512;
    static constexpr int kAnalyzerLength = 32768;
    static constexpr int kMakeupStep = 256;

    struct AnalyzerPair {
        float input = 0.0f;   // channel mean
        float output = 0.0f;
    };

    MultibandCompressor();  // defaults, prepared at 48 kHz; allocates the meter and analyser rings
    MultibandCompressor(const MultibandCompressor&) = delete;
    MultibandCompressor& operator=(const MultibandCompressor&) = delete;

    static int LookAheadSamples(double sampleRate) noexcept;

    // Rate (not positive: 48000), coefficients, settings re-applied, then Reset. maxBlock is not needed.
    void Prepare(double sampleRate, int maxBlock) noexcept;
    // Clamps, sets the smoother and ramp targets. Once per block; cheap.
    void ApplySettings(const NostelSettings& settings) noexcept;
    // Everything cleared; smoothers and ramps at their targets.
    void Reset() noexcept;
    // Transport start: smoothers and ramps jump to their targets; levels and rings are kept.
    void SoftReset() noexcept;
    // in and out may be the same buffers. A channel count of 0 or less touches nothing.
    void Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept;
    // The forms Process chooses between, bit-identical to each other: the plain one (the reference) and the AVX
    // one, only where hasAvx() (dsp/core/CpuFeatures.h).
    void ProcessPlain(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept;
    void ProcessAvx(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept;

    // User-interface thread: the band values since the last call (reductions and level are taken and reset).
    std::array<NostelBandReadout, kNumBands> ReadBands() noexcept;

    int LatencySamples() const noexcept;
    const NostelSettings& Settings() const noexcept { return mSettings; }
    double SampleRate() const noexcept { return mSampleRate; }
    MeterFeed& Meters() noexcept { return mMeters; }
    SpscRing<AnalyzerPair>& Analyzer() noexcept { return mAnalyzer; }

private:
    void Run(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept;
    struct Ramp {
        double step = 1.0 / 1440.0, current = 0.0, target = 0.0;
        void Step() noexcept
        {
            if (target > current) current = std::min(target, current + step);
            else if (current > target) current = std::max(target, current - step);
        }
        double Weight() const noexcept { return current <= 0.0 ? 0.0 : current >= 1.0 ? 1.0 : Curve(); }
        double Curve() const noexcept;
    };
    struct Coefficients {
        double a1 = 0.0, a2 = 0.0, a3 = 0.0, designedFor = -1.0;
    };
    struct Band {
        double msFast = 0.0, peak = 0.0;
        double longTermDb = -200.0, longTermMs = 0.0;
        double makeupDb = 0.0;
        double activeSeconds = 0.0, analysisSeconds = 0.0;
        Smoother makeup;
        std::array<double, kNostelHistogramBins> histogram{}, blockHistogram{};
        int32_t stepCounter = 0;
        double follower1 = 0.0, follower2 = 0.0, reductionDb = 0.0, detectorDb = -240.0, meanSquare = 0.0;
        Smoother amount, trim;
        double attack1 = 0.0, release1 = 0.0, attack2 = 0.0, release2 = 0.0;
        std::array<std::array<double, kRingLength>, kMaxChannels> ring{};
        std::atomic<float> maxReductionDb{0.0f}, minReductionDb{0.0f}, maxLevelDb{-120.0f};
        std::atomic<float> lineDb{0.0f}, longTermShownDb{0.0f};
        std::atomic<uint8_t> active{0};
    };

    void SetTimeCoefficients() noexcept;
    void Design(Coefficients& c, double logSplit) noexcept;
    // activeSeconds: the band's active time at the sample the estimate is due.
    void UpdateMakeup(Band& band, int index, double activeSeconds, double amount, double kneeDb, bool lift,
                      double liftAmountDb) noexcept;
    void Resume() noexcept;
    void IdleSample(const double* const* in, double* const* out, int numChannels, int t) noexcept;

    NostelSettings mSettings;
    double mSampleRate = 48000.0;
    int mLookAheadSamples = 96;
    bool mHasTimes = false;

    Smoother mLogSplit1, mLogSplit2, mKnee, mLiftWeight, mLiftAmount, mMix, mOutputDb;
    Coefficients mSplit1, mSplit2;
    double mMs5 = 0.0, mPeak20 = 0.0, mLongFast = 0.0, mLongSlow = 0.0, mHistogramDecay = 0.0;

    // Seven state-variable sections per channel: A, B, C at split 1; D, E, F, G at split 2. Held by channel pair,
    // [pair][state][channel of the pair], so that a pair's sections run in the two lanes of a register.
    alignas(16) std::array<std::array<std::array<double, 2>, 14>, kMaxChannels / 2> mFilterStates{};
    std::array<Band, kNumBands> mBands;
    std::array<std::array<double, kRingLength>, kMaxChannels> mInputRing{};
    int mRingWrite = 0;
    Ramp mLookAheadRamp, mZeroRamp, mOffRamp;
    double mOutputFactorDb = 0.0, mOutputFactor = 1.0;
    bool mIsIdle = false;  // switched off and faded out: only the input plays
    int mWarmUp = 0;       // samples the off fade still holds after switching back on

    MeterFeed mMeters;
    SpscRing<AnalyzerPair> mAnalyzer;
};

}  // namespace nuvel
