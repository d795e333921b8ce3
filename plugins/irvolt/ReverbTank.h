#pragma once
// ReverbTank: the feedback delay network of the reverb engine. Sixteen delay lines with slowly modulated read
// positions, a low and a high shelf in every line that set the decay time per band, an orthonormal 16 x 16
// Hadamard feedback matrix, four allpass diffusers per input channel, and twelve early reflections per channel
// read from the engine's pre-delayed input. One table row per algorithm (Plate, Hall, Room) gives every time
// and level; the size scales them.
//
//   in L --> 4 allpasses --dL--+
//                              +--> P, Q --(+)--> 16 lines: modulated read, low shelf, high shelf,
//   in R --> 4 allpasses --dR--+            ^     line gain --> a_0 .. a_15 --+--> tail L, tail R (fixed signs)
//                                           |                                 |
//                                           +---- Hadamard 16 x 16 x 0.25 <---+
//
//   early-source rings (engine) --> 12 taps per channel --> one-pole low-pass --> early L, early R
//
// Times in ms in the table, lengths in samples. The decay time is exact at 1 kHz: every line falls by 60 dB
// per decay time there, faster below 250 Hz by 1 / (1 - 0.8 low damp) and above 3 kHz by 1 / (1 - 0.9 damping).
// Two rates: coefficients are recomputed at most every 16 samples (the engine decides when) and ramped
// linearly over the next 16; samples are processed one at a time.
//
// The constructor allocates every line and diffuser for every algorithm and size at up to 192 kHz (one block
// of 1.8 MB); nothing allocates afterwards. An inactive tank returns zeros and costs one comparison.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/fx/FloatRing.h"

namespace nuvel {

// One algorithm's numbers.
struct ReverbAlgorithmRow {
    double shortestLineMs;
    double longestLineMs;
    double diffuserMs[4];
    double rightDiffuserStretch;
    double earliestReflectionMs;
    double latestReflectionMs;
    double earlyLevel;
    double earlyLowpassHz;
    std::int32_t seed;
};

inline constexpr int kNumReverbAlgorithms = 3;  // 0 Plate, 1 Hall, 2 Room
extern const ReverbAlgorithmRow ReverbAlgorithmTable[kNumReverbAlgorithms];

// The engine's current smoothed values the coefficients follow.
struct ReverbTankControls {
    double logDecay = 0.0;  // natural logarithm of the decay time in seconds
    double dampingNorm = 0.0;
    double lowDampNorm = 0.0;
    double diffusionNorm = 0.0;
};

struct ReverbTankOutput {
    double earlyLeft = 0.0;
    double earlyRight = 0.0;
    double tailLeft = 0.0;
    double tailRight = 0.0;
};

class ReverbTank {
public:
    static constexpr int kNumLines = 16;
    static constexpr int kNumDiffusers = 4;
    static constexpr int kNumEarlyTaps = 12;
    static constexpr double kMaxSampleRate = 192000.0;
    // 0.45 ms of read swing at the largest rate, plus the interpolator's reach: ceil(0.45 x 192) + 8.
    static constexpr std::uint32_t kLineHeadroom = 95;

    // Inactive; input and output gain 1. Allocates.
    ReverbTank();

    // Builds the tank for an algorithm (outside 0..2: 0) and a size 0..1 at a rate up to 192 kHz: lengths,
    // cleared lines and diffusers, LFOs at their start, early taps. Gains, the running flag and the coefficients
    // are the engine's to set. No allocation.
    void Build(int algorithm, double sizeNorm, double sampleRate) noexcept;

    // Diffuser, shelf and line-gain coefficients from the engine's current values: set at once with snap, else
    // reached linearly over the next 16 samples.
    void UpdateCoefficients(const ReverbTankControls& controls, bool snap) noexcept;
    // How many times the decay time the lines of these lengths take to fall by 60 dB in their slowest band, at the
    // mean of the lines' rates (at least 1: the decay holds at 1 kHz; where damping takes the highs, the lines' gain
    // matched at 1 kHz leaves the lows slower). Infinite for lines that would not fall. Pure; any thread.
    static double DecayStretch(const ReverbTankControls& controls, const std::array<std::int32_t, kNumLines>& lengths,
                               double sampleRate) noexcept;

    // One sample of the pre-delayed pair. earlyLeft and earlyRight are the engine's early-source rings, already
    // holding this sample; modulationNorm is the current modulation 0..1. Zeros when the tank is inactive.
    ReverbTankOutput ProcessSample(double left, double right, const FloatRing& earlyLeft, const FloatRing& earlyRight,
                                   double modulationNorm) noexcept;
    // The forms ProcessSample chooses between, bit-identical to each other: the plain one (the reference) and the
    // AVX one, only where hasAvx() (dsp/core/CpuFeatures.h).
    ReverbTankOutput ProcessSamplePlain(double left, double right, const FloatRing& earlyLeft,
                                        const FloatRing& earlyRight, double modulationNorm) noexcept;
    ReverbTankOutput ProcessSampleAvx(double left, double right, const FloatRing& earlyLeft,
                                      const FloatRing& earlyRight, double modulationNorm) noexcept;

    int Algorithm() const noexcept { return mAlgorithm; }
    double SizeNorm() const noexcept { return mSizeNorm; }
    bool IsRunning() const noexcept { return !mIsInactive; }
    void SetRunning(bool isRunning) noexcept { mIsInactive = !isRunning; }
    double InputGain() const noexcept { return mInputGain; }
    void SetInputGain(double gainLin) noexcept { mInputGain = gainLin; }
    double OutputGain() const noexcept { return mOutputGain; }
    void SetOutputGain(double gainLin) noexcept { mOutputGain = gainLin; }
    // 0 idle, 1 ramping while the settings move, 2 one last snap due.
    std::int32_t RampState() const noexcept { return mRampState; }
    void SetRampState(std::int32_t state) noexcept { mRampState = state; }
    // Sum of squares written into the lines since the last ClearEnergy: the engine's silence check.
    double Energy() const noexcept { return mEnergy; }
    void ClearEnergy() noexcept { mEnergy = 0.0; }

private:
    ReverbTankOutput Step(double left, double right, const FloatRing& earlyLeft, const FloatRing& earlyRight,
                          double modulationNorm) noexcept;
    // The five per-line coefficients, ramped together.
    enum Coefficient { kLowShelfAmount, kHighShelfAmount, kLineGain, kLowShelfPole, kHighShelfPole, kNumCoefficients };

    std::int32_t mAlgorithm = 0;
    double mSizeNorm = 0.5;
    double mSampleRate = 48000.0;
    std::vector<float> mStorage;

    std::array<FloatRing, kNumLines> mLines{};
    std::array<std::int32_t, kNumLines> mLineLength{};
    std::array<double, kNumLines> mLfoCos{}, mLfoSin{}, mLfoStepCos{}, mLfoStepSin{};
    std::array<double, kNumLines> mInterpolatorState{}, mLowShelfState{}, mHighShelfState{};
    std::array<std::array<double, kNumLines>, kNumCoefficients> mCoefficient{};
    std::array<std::array<double, kNumLines>, kNumCoefficients> mIncrement{};
    bool mIsRamping = false;  // some increment is not zero

    std::array<std::array<FloatRing, kNumDiffusers>, 2> mDiffusers{};
    std::array<std::array<std::int32_t, kNumDiffusers>, 2> mDiffuserLength{};
    std::array<std::array<double, kNumDiffusers>, 2> mDiffuserCoefficient{};

    std::array<std::array<std::int32_t, kNumEarlyTaps>, 2> mTapDelay{};
    std::array<std::array<double, kNumEarlyTaps>, 2> mTapGain{};
    double mEarlyLevel = 0.0;
    double mEarlyLowpass = 1.0;
    std::array<double, 2> mEarlyState{};

    double mInputGain = 1.0;
    double mOutputGain = 1.0;
    std::int32_t mRampState = 0;
    bool mIsInactive = true;
    double mEnergy = 0.0;
};

}  // namespace nuvel
