/*
 * Runs the doubler's whole signal path one sample at a time and prepares the state that path
 * needs. Settings are first forced into range, then become targets, and the audio loop moves its
 * smoothed values towards them sample by sample. Each pass writes the input to the ring before the
 * voices read it, then shapes their sum, guards it, crossfades the paths and adds to the meter
 * sums. Gains that need a root, power, sine or cosine are recomputed only when the smoothed value
 * behind them changes. Prepare must set the targets before Reset, because Reset jumps to them.
 */
#include "plugins/tivarn/DoublerEngine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/CpuFeatures.h"
#include "dsp/core/DenormalGuard.h"
#include "dsp/saturation/SaturationOutput.h"
#include "dsp/fx/FxCommon.h"
#include "dsp/fx/Interpolation.h"
#include "dsp/filters/OnePole.h"

namespace nuvel {
namespace {

constexpr double kDoublesOffDb = -36.0;
constexpr double kToneCornerHz = 2000.0;
constexpr double kGlideMsPerSecond = 20.0;
// A backstop: the shortest Time and the smallest factor give 5 x 0.75 = 3.75 ms, and the drift
// takes off only about 2 ms.
constexpr double kShortestDelayMs = 0.25;
constexpr double kTimeDriftMs = 2.0;
constexpr double kPitchDriftCents = 4.0;
constexpr double kMonoFold = 0.7071067811865476;

struct CurveRow {
    std::uint64_t seed;
    double periodSeconds;
};
// Time drifts of voices 1..4, then their pitch drifts.
constexpr CurveRow kCurveTable[8] = {
    {0xf1c0d0b1ull, 1.1},          {0x1e381a162ull, 1.1 * 1.13}, {0x2d5427213ull, 1.1 * 1.26},
    {0x3c70342c4ull, 1.1 * 1.39},  {0x52f2c36dcull, 0.7},        {0x43d6d470full, 0.7 * 1.17},
    {0x70bae947eull, 0.7 * 1.34},  {0x619efa4a9ull, 0.7 * 1.51},
};

// Keeps a NaN or infinity out of state that feeds on itself: in the tone filter or the running
// meter products it would never decay.
double finiteOrZero(double x) noexcept { return std::isfinite(x) ? x : 0.0; }

struct SettingRange {
    double DoublerSettings::*field;
    double lo;
    double hi;
};
constexpr SettingRange kSettingRanges[] = {
    {&DoublerSettings::detuneCents, 0.0, 30.0}, {&DoublerSettings::timeMs, 5.0, 40.0},
    {&DoublerSettings::humanizeNorm, 0.0, 1.0}, {&DoublerSettings::toneDb, -6.0, 0.0},
    {&DoublerSettings::widthNorm, 0.0, 1.0},    {&DoublerSettings::doublesDb, kDoublesOffDb, 6.0},
    {&DoublerSettings::mixNorm, 0.0, 1.0},
};

}  // namespace

// The default replaces a non-finite field before the clamp, since std::clamp hands a NaN straight
// back. A voice count of 3 becomes 2.
DoublerSettings sanitizeDoublerSettings(const DoublerSettings& in) noexcept {
    const DoublerSettings defaults;
    DoublerSettings s = in;
    if (s.mode != 1) s.mode = 0;
    s.numVoices = s.numVoices >= 4 ? 4 : 2;
    for (const SettingRange& range : kSettingRanges)
        s.*range.field = std::clamp(finiteOr(s.*range.field, defaults.*range.field), range.lo, range.hi);
    return s;
}

// A period of at least one sample keeps Value from dividing by zero; dropping the segment forces a
// fresh draw from the new seed.
void HumanizeNoise::Seed(std::uint64_t seed, double periodSamples) noexcept {
    mSeed = seed;
    mPeriod = std::max(1.0, periodSamples);
    mHasSegment = false;
}

// Draws the values at multiples segment - 1 to segment + 2. Each depends only on the seed and its
// own multiple, so neighbouring segments share three values and the curve joins without a step. In
// segment 0 the first multiple is -1, which wraps harmlessly in unsigned arithmetic.
void HumanizeNoise::Draw(std::int64_t segment) noexcept {
    for (int j = 0; j < 4; ++j) {
        const std::uint64_t k = static_cast<std::uint64_t>(segment - 1 + j);
        mValues[j] = signedUnitDraw(splitMix64(mSeed + k * 0x9E3779B97F4A7C15ull));
    }
    mSegment = segment;
    mHasSegment = true;
}

// The ring must exist before Prepare runs, as its Reset clears the samples.
DoublerEngine::DoublerEngine() : mRing(std::make_unique<dsp::DoublerRing>()) { Prepare(48000.0); }

void DoublerEngine::Prepare(double sampleRate) noexcept {
    // At 192 kHz the longest tap is about 50 ms of Time, 2.5 ms of drift and 14 ms of window: 66.5
    // x 192 = 12768 samples, inside the ring's 16384.
    mSampleRate = std::isfinite(sampleRate) && sampleRate > 0.0 ? std::min(sampleRate, kMaxSampleRate) : 48000.0;
    const double fs = mSampleRate;
    for (Smoother& smoother : mSmoothers) smoother.SetTime(0.02, fs);
    // Has to follow the loop, which gives every smoother 20 ms.
    mSmoothers[kFourVoices].SetTime(0.03, fs);
    for (dsp::DoublerVoice& voice : mVoices) voice.Init(fs);
    for (int k = 0; k < 2 * kNumVoices; ++k) mCurves[k].Seed(kCurveTable[k].seed, kCurveTable[k].periodSeconds * fs);
    for (OnePole& tone : mTone) tone.coefficient = onePoleCoefficient(kToneCornerHz, fs);
    for (PathSwitch* fade : {&mSend, &mTrack, &mInBypass}) fade->SetTime(PathSwitch::kDefaultTimeSeconds, fs);
    mGuardAhead.Prepare(fs, true);
    mGuardDirect.Prepare(fs, false);
    mMeters.Prepare(fs);
    // The share of the old average kept per sample: after 0.3 s about 37 % of it is left.
    mProductCoefficient = std::exp(-1.0 / (0.3 * fs));
    SetSettings(mSettings);
    Reset();
}

// Works on a sanitised copy, so Prepare can pass mSettings itself.
void DoublerEngine::SetSettings(const DoublerSettings& settings) noexcept {
    const DoublerSettings s = sanitizeDoublerSettings(settings);
    mSmoothers[kDetune].SetTarget(s.detuneCents);
    mSmoothers[kHumanize].SetTarget(s.humanizeNorm);
    mSmoothers[kToneDb].SetTarget(s.toneDb);
    mSmoothers[kWidth].SetTarget(s.widthNorm);
    mSmoothers[kMix].SetTarget(s.mixNorm);
    // The lowest setting gives a gain of exactly 0, where the formula would still leave 0.016.
    mSmoothers[kDoublesGain].SetTarget(s.doublesDb <= kDoublesOffDb ? 0.0 : std::pow(10.0, s.doublesDb / 20.0));
    mSmoothers[kFourVoices].SetTarget(s.numVoices == 4 ? 1.0 : 0.0);
    mTimeTargetMs = s.timeMs;
    mSend.SetTarget(s.mode == 1 ? 1.0 : 0.0);
    mInBypass.SetTarget(s.isOn ? 0.0 : 1.0);
    mTrack.SetTarget(s.track ? 1.0 : 0.0);
    // LatencySamples reads Track from here, so the reported latency changes at once while the
    // sound is still crossfading.
    mSettings = s;
}

void DoublerEngine::SnapToTargets() noexcept {
    for (Smoother& smoother : mSmoothers) smoother.SnapToTarget();
    mTimeMs = mTimeTargetMs;
    for (PathSwitch* fade : {&mSend, &mTrack, &mInBypass}) fade->SnapToTarget();
}

// The remembered "Seen" values can stay: each gain depends only on its smoothed value, which the
// next sample compares again.
void DoublerEngine::Reset() noexcept {
    SnapToTargets();
    std::fill(std::begin(mRing->samples), std::end(mRing->samples), 0.0);
    mRing->newest = 0;
    for (dsp::DoublerVoice& voice : mVoices) voice.Reset();
    for (HumanizeNoise& curve : mCurves) curve.Reset();
    for (OnePole& tone : mTone) tone.state = 0.0;
    mGuardAhead.Reset();
    mGuardDirect.Reset();
    // The drift curves are a function of this count, so after a Reset the same input drifts the
    // same way again.
    mSampleCount = 0;
    mMeters.RestartFrame();
    mInputSum[0] = mInputSum[1] = mOutputSum[0] = mOutputSum[1] = 0.0;
    mProductLR = mProductLL = mProductRR = 0.0;
}

void DoublerEngine::Resync() noexcept { SnapToTargets(); }

// Both forms of process are this one body, compiled for each instruction set: the same operations in the same
// order and no fused multiply-add, so the forms agree to the bit.
inline void DoublerEngine::run(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept {
    if (numChannels < 1 || numFrames <= 0) return;
    const DenormalGuard flushDenormals;
    copyExtraChannels(inputs, outputs, numChannels, numFrames);

    const int n = std::min(numChannels, 2);
    const double glideStepMs = kGlideMsPerSecond / mSampleRate;
    const double samplesPerMs = mSampleRate / 1000.0;
    for (int i = 0; i < numFrames; ++i) {
        for (Smoother& smoother : mSmoothers) smoother.Step();
        // Within one step of the target the time lands on it exactly instead of hovering around
        // it.
        if (std::fabs(mTimeMs - mTimeTargetMs) > glideStepMs)
            mTimeMs += mTimeMs < mTimeTargetMs ? glideStepMs : -glideStepMs;
        else
            mTimeMs = mTimeTargetMs;

        // Both channels are read before any output is written, which lets the outputs share the
        // input buffers.
        double dry[2] = {finiteOrZero(inputs[0][i]), 0.0};
        if (n == 2) dry[1] = finiteOrZero(inputs[1][i]);
        mRing->newest = (mRing->newest + 1) & dsp::DoublerRing::kMask;
        mRing->samples[mRing->newest] = n == 2 ? (dry[0] + dry[1]) * 0.5 : dry[0];

        const double width = mSmoothers[kWidth].current;
        if (width != mWidthSeen) {
            mWidthSeen = width;
            for (int k = 0; k < kNumVoices; ++k) {
                // The angle runs from 0 to a quarter turn. Pan -1 at width 1 gives left 1 and
                // right 0; width 0 gives 0.707 on both sides for every voice.
                const double angle = (1.0 + width * DoublerVoiceTable[k].pan) * std::numbers::pi / 4.0;
                mPanLeft[k] = std::cos(angle);
                mPanRight[k] = std::sin(angle);
            }
        }
        const double humanize = mSmoothers[kHumanize].current;
        const double detune = mSmoothers[kDetune].current;
        const double four = mSmoothers[kFourVoices].current;
        // The remembered value starts as NaN, which equals nothing, so the first sample always
        // computes the level. Two voices at 1 and four at 0.707 have the same summed power.
        if (four != mFourSeen) {
            mFourSeen = four;
            mVoiceLevel = 1.0 / std::sqrt(1.0 + four);
        }
        const double level = mVoiceLevel;
        double left = 0.0, right = 0.0;
        for (int k = 0; k < kNumVoices; ++k) {
            const DoublerVoiceRow& row = DoublerVoiceTable[k];
            // Worked out even for a silent voice, whose phase moves by this ratio. Skipping the
            // curve at zero Humanize loses nothing, since it is looked up by sample count.
            const double pitchDriftCents =
                humanize > 0.0 ? kPitchDriftCents * humanize * mCurves[kNumVoices + k].Value(mSampleCount) : 0.0;
            const double ratio = std::exp2((pitchDriftCents + row.detuneFactor * detune) / 1200.0);
            dsp::DoublerVoice& voice = mVoices[k];
            const double gain = (k < 2 ? 1.0 : four) * level;
            // The two voices beyond the first pair are silent with two voices: they only keep their phase moving.
            if (gain == 0.0) {
                voice.Advance(ratio);
                continue;
            }
            const double timeDriftMs = humanize > 0.0 ? kTimeDriftMs * humanize * mCurves[k].Value(mSampleCount) : 0.0;
            // With Time at 18 ms and no drift the four voices get 13.5, 22.5, 20.25 and 15.75 ms,
            // before the delay of the shifter's own window.
            const double delayMs = std::max(kShortestDelayMs, timeDriftMs + (1.0 + 0.25 * row.timeOffset) * mTimeMs);
            const double y = voice.Process(*mRing, delayMs * samplesPerMs, ratio);
            left += y * gain * mPanLeft[k];
            right += y * gain * mPanRight[k];
        }
        // A centred voice folds back to gain 1, a voice panned hard to one side to 0.707.
        if (n == 1) left = (left + right) * kMonoFold;

        const double toneDb = mSmoothers[kToneDb].current;
        if (toneDb != mToneDbSeen) {
            mToneDbSeen = toneDb;
            mShelfGain = std::pow(10.0, toneDb / 20.0);
        }
        const double doubles = mSmoothers[kDoublesGain].current;
        const double mixNorm = mSmoothers[kMix].current;
        const double voiceSum[2] = {left, right};
        double wet[2] = {}, mixed[2] = {};
        for (int c = 0; c < n; ++c) {
            const double x = voiceSum[c];
            const double low = mTone[c].Process(x);
            // Splits the signal at the low-pass and scales only the remainder: at -6 dB the highs
            // drop to about half while the lows keep their level.
            wet[c] = doubles * (low + mShelfGain * (x - low));
            if (std::fabs(wet[c]) < 1e-30) wet[c] = 0.0;
            mixed[c] = wet[c] * mixNorm;
        }

        const double mixedDoubles = mixNorm * doubles;
        if (mixedDoubles != mMixedDoublesSeen) {
            mMixedDoublesSeen = mixedDoubles;
            // Lowers the output as doubles are added: 1 with none, about 0.78 when the doubles are
            // at 0 dB and Mix is full.
            mOutLevel = 1.0 / std::sqrt(1.0 + 0.65 * mixedDoubles * mixedDoubles);
        }
        const double outLevel = mOutLevel;
        double ahead[2] = {}, direct[2] = {}, dryDelayed[2] = {}, wetDelayed[2] = {};
        ProcessGuardPair(mGuardAhead, mGuardDirect, mTrack, n, dry, 1.0, mixed, outLevel, wet, ahead, dryDelayed,
                         wetDelayed, direct);

        mSend.Advance();
        mTrack.Advance();
        mInBypass.Advance();
        const double send = mSend.Weight(), track = mTrack.Weight(), off = mInBypass.Weight();
        double out[2] = {};
        for (int c = 0; c < n; ++c) {
            // Each guard's output is paired with the wet signal of the same delay, so the Send
            // crossfade never mixes two copies that are out of step.
            const double x = blendPaths(ahead[c], wetDelayed[c], send);
            const double y = blendPaths(direct[c], wet[c], send);
            const double d = blendPaths(dryDelayed[c], dry[c], track);
            // The In crossfade comes last, so switching off gives the dry signal whatever Send and
            // Track are doing.
            out[c] = blendPaths(blendPaths(x, y, track), d, off);
            outputs[c][i] = out[c];
            // The input is metered from the dry signal as delayed for the output, so both levels
            // of a record cover the same moment.
            mInputSum[c] += d * d;
            mOutputSum[c] += finiteOrZero(out[c] * out[c]);
        }

        const double l = finiteOrZero(out[0]), r = n == 2 ? finiteOrZero(out[1]) : l;
        mProductLR = l * r + (mProductLR - l * r) * mProductCoefficient;
        mProductLL = l * l + (mProductLL - l * l) * mProductCoefficient;
        mProductRR = r * r + (mProductRR - r * r) * mProductCoefficient;

        if (mMeters.CountSample()) {
            const std::int32_t length = mMeters.FrameLength();
            float inputDb = -120.0f, outputDb = -120.0f;
            for (int c = 0; c < n; ++c) {
                inputDb = std::max(inputDb, MeterRing::LevelDb(mInputSum[c], length));
                outputDb = std::max(outputDb, MeterRing::LevelDb(mOutputSum[c], length));
            }
            const double powers = mProductLL * mProductRR;
            // Near silence reads as 1 rather than dividing by almost nothing, and the clamp
            // removes rounding beyond the limits. Opposite channels, r = -l, read -1.
            const double correlation = powers > 1e-24 ? std::clamp(mProductLR / std::sqrt(powers), -1.0, 1.0) : 1.0;
            mMeters.Push({inputDb, outputDb, static_cast<float>(correlation),
                          MeterRing::LevelDb(mProductLL + mProductRR, 2)});
            // Only the level sums belong to one frame; the products are running averages and carry
            // on across frames.
            mInputSum[0] = mInputSum[1] = mOutputSum[0] = mOutputSum[1] = 0.0;
        }
        // Moves on only after all voices have read their curves, so they share one position in
        // time.
        ++mSampleCount;
    }
}

void DoublerEngine::process(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept {
    if (hasAvx())
        processAvx(inputs, outputs, numChannels, numFrames);
    else
        processPlain(inputs, outputs, numChannels, numFrames);
}

[[gnu::flatten]] void DoublerEngine::processPlain(const double* const* inputs, double* const* outputs, int numChannels,
                                                  int numFrames) noexcept {
    run(inputs, outputs, numChannels, numFrames);
}

// Inlining the calls of run builds the helpers for AVX too; on a processor without it this form
// would hit an illegal instruction.
[[gnu::flatten]] NUVEL_TARGET_AVX void DoublerEngine::processAvx(const double* const* inputs, double* const* outputs,
                                                                 int numChannels, int numFrames) noexcept {
    run(inputs, outputs, numChannels, numFrames);
}

}  // namespace nuvel
