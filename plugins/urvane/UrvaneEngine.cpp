/*
 * Rides the level of a voice: a detector measures the input, a fader moves slowly to bring the
 * phrase level to the target, and its gain is applied to the input delayed by the look-ahead.
 * SetParams clamps the settings and sets smoother targets, and Prepare sizes the time constants
 * before it applies the settings again and resets. ProcessSpan works in short runs, first the
 * detector and fader sample by sample, then the gains and output. EndDetectorBlock updates the
 * levels about once a millisecond, and StepFader reads them on each sample.
 */
#include "plugins/urvane/UrvaneEngine.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstring>
#include <limits>

#include "dsp/core/ChannelCopy.h"
#include "dsp/core/DenormalGuard.h"
#include "dsp/core/ExpKernels.h"
#include "dsp/core/Rounding.h"

namespace nuvel {
namespace {

// The negated test is deliberate: NaN fails v >= lo and so comes out as lo.
inline double clampLow(double v, double lo, double hi) noexcept { return !(v >= lo) ? lo : (v > hi ? hi : v); }

// 1e-24 is exactly -240 dB, so the floor joins the curve without a jump and log10 never sees zero.
inline double powerDb(double power) noexcept { return power > 1e-24 ? 10.0 * std::log10(power) : -240.0; }

inline double sidechainHz(int choice) noexcept { return choice == 1 ? 80.0 : (choice == 2 ? 160.0 : 0.0); }

// The count of blocks under the floor stops here so that it can't overflow. It is also the value
// after a reset, which puts the rider in its long-silent state.
constexpr int32_t kLongBelowFloor = 1048576;
constexpr int32_t kForgetBlocks = 200;  // 200 ms under the floor forget the phrase
// Blocks are about 1 ms, so the short-term level covers about 30 ms.
constexpr int kLevelBlocks = 30;

}  // namespace

UrvaneEngine::UrvaneEngine() : mMeters(kMeterRingSize)
{
    // The settings go first because Prepare applies the stored ones again.
    SetParams(UrvaneSettings{});
    Prepare(48000.0, MonoScratch::kDefaultFrames);
}

void UrvaneEngine::Prepare(double sampleRate, int maxFrames)
{
    mSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const double fs = mSampleRate;
    for (Smoother& s : mSmoothers) s.SetTime(0.02, fs);
    mLoudness.Prepare(fs);
    // For example, 240000 samples left of 480000 at 48 kHz become 480000 of 960000 at 96 kHz. The
    // old total is needed for that, so mTenSeconds is replaced only afterwards.
    const int64_t ten = static_cast<int64_t>(roundHalfAwayFromZero(10.0 * fs));
    // A fast phase under way keeps its share of the ten seconds at the new rate.
    if (mFastPhase >= 0 && mTenSeconds > 0)
        mFastPhase = std::llrint(static_cast<double>(mFastPhase) * static_cast<double>(ten) / static_cast<double>(mTenSeconds));
    else
        mFastPhase = ten;
    mTenSeconds = ten;
    mSlowCoefficient = 1.0 - std::exp(-1.0 / (120.0 * fs));
    // 480 samples at 48 kHz, capped so that the read position stays inside the delay line.
    mLookahead = std::min(roundToInt(0.01 * fs), kDelaySize - 1);
    mBlockLength = std::max(1, roundToInt(0.001 * fs));
    mMeterFrameLength = std::max(1, roundToInt(0.004 * fs));
    // No valid choice is -1, so the SetParams call below has to design the sidechain filters again
    // for the new rate.
    mChoice = -1;
    mLookaheadRamp.SetTime(PathSwitch::kDefaultTimeSeconds, fs);
    mBypassRamp.SetTime(PathSwitch::kDefaultTimeSeconds, fs);
    mMono.Prepare(maxFrames);
    SetParams(mSettings);
    Reset();
}

void UrvaneEngine::SetParams(const UrvaneSettings& raw) noexcept
{
    // Works on a copy, which also lets Prepare pass mSettings itself.
    UrvaneSettings s = raw;
    s.targetDb = clampLow(s.targetDb, -30.0, -6.0);
    s.rangeUpDb = clampLow(s.rangeUpDb, 0.0, 12.0);
    s.rangeDownDb = clampLow(s.rangeDownDb, 0.0, 12.0);
    s.speedDbPerSecond = clampLow(s.speedDbPerSecond, 3.0, 60.0);
    s.floorDb = clampLow(s.floorDb, -60.0, -30.0);
    s.scHpf = std::clamp(s.scHpf, 0, 2);
    s.outputDb = clampLow(s.outputDb, -12.0, 12.0);
    s.mix = clampLow(s.mix, 0.0, 1.0);

    mSmoothers[kTarget].SetTarget(s.targetDb);
    mSmoothers[kRangeUp].SetTarget(s.rangeUpDb);
    mSmoothers[kRangeDown].SetTarget(s.rangeDownDb);
    // Speed is smoothed as a logarithm, so it glides by equal ratios; ProcessSpan takes the
    // exponential again.
    mSmoothers[kLogSpeed].SetTarget(std::log(s.speedDbPerSecond));
    mSmoothers[kFloor].SetTarget(s.floorDb);
    mSmoothers[kOutputGain].SetTarget(std::pow(10.0, s.outputDb / 20.0));
    mSmoothers[kMix].SetTarget(s.mix);
    mSmoothers[kAutoLevelOn].SetTarget(s.autoLevel ? 1.0 : 0.0);
    // Switching Auto Level on starts a new fast phase. This compares with the previous settings,
    // so it must come before mSettings is overwritten.
    if (s.autoLevel && !mSettings.autoLevel) mFastPhase = mTenSeconds;
    if (s.scHpf != mChoice) {
        mChoice = s.scHpf;
        for (SidechainFilter& f : mSidechain) f.Design(sidechainHz(s.scHpf), mSampleRate, true);
    }
    // Weight 1 is the undelayed input, 0 the delayed one.
    mLookaheadRamp.SetTarget(s.track || !s.lookahead ? 1.0 : 0.0);
    mBypassRamp.SetTarget(s.riderIn ? 0.0 : 1.0);
    mSettings = s;
}

// Clears the audio and detector state and finishes all glides. The Auto Level offset and what is
// left of its fast phase are not touched, so they carry over a reset.
void UrvaneEngine::Reset() noexcept
{
    for (Smoother& s : mSmoothers) s.SnapToTarget();
    for (SidechainFilter& f : mSidechain) f.Reset();
    std::memset(mDelay, 0, sizeof(mDelay));
    mDelayPos[0] = mDelayPos[1] = 0;
    mLookaheadRamp.SnapTo(mSettings.track || !mSettings.lookahead ? 1.0 : 0.0);
    mBypassRamp.SnapTo(mSettings.riderIn ? 0.0 : 1.0);
    std::fill(std::begin(mPowers), std::end(mPowers), 0.0);
    std::fill(std::begin(mActiveFlags), std::end(mActiveFlags), false);
    mBlockSum = 0.0;
    mBlockCount = 0;
    mPos = 0;
    mLevel30Db = mPhraseDb = -240.0;
    mBelowFloorBlocks = kLongBelowFloor;
    mIsActive = mIsAboveFloor = false;
    mFaderDb = 0.0;
    mLoudness.Reset();
    mEffectiveFloorDb = mSmoothers[kFloor].current;
    mMeterCount = 0;
    mInEnergy[0] = mInEnergy[1] = mOutEnergy[0] = mOutEnergy[1] = 0.0;
}

// Ends glides and crossfades at once but keeps the delay line, the detector history and the fader
// position.
void UrvaneEngine::SoftReset() noexcept
{
    for (Smoother& s : mSmoothers) s.SnapToTarget();
    for (SidechainFilter& f : mSidechain) f.EndCrossfade();
    mLookaheadRamp.SnapToTarget();
    mBypassRamp.SnapToTarget();
}

void UrvaneEngine::Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept
{
    if (numFrames <= 0) return;
    DenormalGuard guard;
    const int m = std::min(numChannels, 2);
    // ProcessSpan divides by the channel count, so it must not run with none. Channels from the
    // third on are handled by the copy below.
    if (m > 0) ProcessSpan(in, out, m, numFrames);
    copyChannelsFrom(2, in, out, numChannels, numFrames);
}

void UrvaneEngine::ProcessMono(const double* in, double* const* out, int numFrames) noexcept
{
    mMono.Run(*this, in, out, numFrames);
}

void UrvaneEngine::EndDetectorBlock() noexcept
{
    mPowers[mPos] = mBlockSum / mBlockLength;
    double sum = 0.0;
    // Walks back from the newest block; adding kBlocks keeps the index from going negative where
    // the ring wraps.
    for (int k = 0; k < kLevelBlocks; ++k) sum += mPowers[(mPos - k + kBlocks) % kBlocks];
    mLevel30Db = powerDb(sum / kLevelBlocks);
    const bool isAbove = mLevel30Db >= mEffectiveFloorDb;
    if (isAbove) {
        mBelowFloorBlocks = 0;
        mIsActive = true;
    } else if (mBelowFloorBlocks < kLongBelowFloor) {
        ++mBelowFloorBlocks;
    }
    // Equality makes this happen once per silence, when the count reaches 200. Until then the
    // phrase stays active, and short gaps are averaged into it.
    if (mBelowFloorBlocks == kForgetBlocks) {
        mIsActive = false;
        std::fill(std::begin(mActiveFlags), std::end(mActiveFlags), false);
    }
    mActiveFlags[mPos] = mIsActive;
    double phraseSum = 0.0;
    int active = 0;
    for (int k = 0; k < kBlocks; ++k)
        if (mActiveFlags[k]) {
            phraseSum += mPowers[k];
            ++active;
        }
    // The mean covers active blocks only; with none there is no phrase and the level reads -240
    // dB.
    mPhraseDb = active > 0 ? powerDb(phraseSum / active) : -240.0;
    mIsAboveFloor = isAbove;
    mBlockSum = 0.0;
    mBlockCount = 0;
    mPos = (mPos + 1) % kBlocks;
}

void UrvaneEngine::StepFader(double targetDb, double rangeUpDb, double rangeDownDb, double stepDb) noexcept
{
    double step = 0.0;
    if (mIsAboveFloor) {
        // The ranges are clamped to zero or more, so the lower bound can't pass the upper one.
        const double want = std::clamp(targetDb - mPhraseDb, -rangeDownDb, rangeUpDb);
        const double err = want - mFaderDb;
        if (std::fabs(err) > 0.25) {
            // Within 0.25 dB the fader rests; beyond that its speed grows until the error is 1.75
            // dB. An error of 1 dB gives u = 0.5.
            const double u = std::clamp(err > 0.0 ? (err - 0.25) / 1.5 : (err + 0.25) / 1.5, -1.0, 1.0);
            // Going down is twice as fast as going up: u = 0.5 moves half a step, u = -0.5 a full
            // step down.
            step = u > 0.0 ? u * stepDb : 2.0 * u * stepDb;
            // No lifting in the gaps and breaths of a phrase.
            if (step > 0.0 && mLevel30Db < mPhraseDb - 12.0) step = 0.0;
        }
    } else if (mBelowFloorBlocks > kForgetBlocks) {
        // After more than 200 blocks under the floor the fader returns to 0 dB, slowing over the
        // last 1.5 dB. A lift is taken back at up to twice the set speed, a cut at up to half. In
        // shorter gaps it holds.
        const double u = std::clamp(-mFaderDb / 1.5, -1.0, 1.0);
        step = u > 0.0 ? 0.5 * u * stepDb : 2.0 * u * stepDb;
    }
    // Clamped also while it holds: a range made smaller takes the fader in at once.
    mFaderDb = std::clamp(mFaderDb + step, -rangeDownDb, rangeUpDb);
    // Lands on an exact zero, which ProcessSpan tests for to use a gain of exactly 1.
    if (std::fabs(mFaderDb) < 1e-9) mFaderDb = 0.0;
}

void UrvaneEngine::ProcessSpan(const double* const* in, double* const* out, int m, int numFrames) noexcept
{
    Smoother* sm = mSmoothers;
    const double invM = 1.0 / m;
    // No power equals -1, so the first comparison computes the gated level.
    double gatedDb = -240.0, gatedPower = -1.0;
    // NaN differs from every value, so the first sample computes stepDb; after that the
    // exponential runs only while the speed glides.
    double speedFor = std::numeric_limits<double>::quiet_NaN(), stepDb = 0.0;

    // The fader follows the detector alone, never the output: a run of its positions goes first and becomes
    // gains in one pass.
    for (int t0 = 0; t0 < numFrames; t0 += kRun) {
        const int count = std::min(kRun, numFrames - t0);
        // A run's input is copied here before its output is written, so a channel can be processed
        // in place.
        double xs[2][kRun] = {}, dl[2][kRun] = {}, faderDb[kRun], faderGain[kRun], outputGain[kRun], mix[kRun],
            phraseDb[kRun];
        bool isAboveFloor[kRun];
        for (int k = 0; k < count; ++k) {
            const int i = t0 + k;
            const double targetDb = sm[kTarget].Step();
            const double rangeUpDb = sm[kRangeUp].Step();
            const double rangeDownDb = sm[kRangeDown].Step();
            const double logSpeed = sm[kLogSpeed].Step();
            const double floorDb = sm[kFloor].Step();
            outputGain[k] = sm[kOutputGain].Step();
            mix[k] = sm[kMix].Step();
            const double autoLevelOn = sm[kAutoLevelOn].Step();

            double frame[2], scPow = 0.0;
            for (int c = 0; c < m; ++c) {
                const double v = in[c][i];
                // A NaN or infinity is replaced before it can stay in the filter, the delay line
                // or the loudness measure.
                frame[c] = xs[c][k] = std::isfinite(v) ? v : 0.0;
                const double y = mSidechain[c].Process(frame[c]);
                scPow += y * y;
                double* line = mDelay[c];
                int32_t& pos = mDelayPos[c];
                line[pos] = frame[c];
                // The sample is written before the read, so a look-ahead of 0 returns the current
                // one. Wrapping with the mask needs kDelaySize to be a power of two.
                dl[c][k] = line[(pos - mLookahead) & (kDelaySize - 1)];
                pos = (pos + 1) & (kDelaySize - 1);
            }
            mLoudness.Push(frame, m);

            if (mLoudness.hasResult) {
                if (mFastPhase > 0) {
                    mOffsetDb = mLoudness.smoothedDb;
                    if (mLoudness.integratedPower != gatedPower) {
                        gatedPower = mLoudness.integratedPower;
                        gatedDb = 10.0 * std::log10(gatedPower + 1e-30) - 0.691;
                    }
                    // Only samples whose short-term level is within 20 dB of the gated loudness
                    // use up the fast phase, so silence doesn't spend it.
                    if (mLevel30Db > gatedDb - 20.0) --mFastPhase;
                } else {
                    // After the fast phase the offset follows the loudness with a time constant of
                    // 120 s.
                    mOffsetDb += (mLoudness.smoothedDb - mOffsetDb) * mSlowCoefficient;
                }
            }
            const double applied = autoLevelOn > 0.0 ? autoLevelOn * mOffsetDb : 0.0;
            // The offset moves the floor and the target by the same amount, so the distance
            // between them stays as set.
            mEffectiveFloorDb = floorDb + applied;

            // Averaging over the channels makes a mono signal and the same signal on both sides
            // read the same level.
            mBlockSum += scPow * invM;
            if (++mBlockCount >= mBlockLength) EndDetectorBlock();
            if (logSpeed != speedFor) {
                speedFor = logSpeed;
                stepDb = std::exp(logSpeed) / mSampleRate;
            }
            StepFader(targetDb + applied, rangeUpDb, rangeDownDb, stepDb);
            faderDb[k] = mFaderDb;
            phraseDb[k] = mPhraseDb;
            isAboveFloor[k] = mIsAboveFloor;
        }
        expArrayScaledPointwise(faderDb, faderGain, count, std::numbers::ln10 / 20.0);

        for (int k = 0; k < count; ++k) {
            const int i = t0 + k;
            // The fader gain and the output trim form one gain, so Mix blends both: at Mix 0 the
            // trim has no effect either.
            const double g = (faderDb[k] == 0.0 ? 1.0 : faderGain[k]) * outputGain[k];
            const double gain = mix[k] >= 1.0 ? g : (mix[k] <= 0.0 ? 1.0 : 1.0 + mix[k] * (g - 1.0));
            mLookaheadRamp.Advance();
            mBypassRamp.Advance();
            const double l = mLookaheadRamp.Weight();
            const double bypass = mBypassRamp.Weight();
            for (int c = 0; c < m; ++c) {
                const double x = xs[c][k], d = dl[c][k];
                // Blends the delayed and direct signals while the ramp moves. At either end only
                // one is used, so the result is exact.
                const double s = l <= 0.0 ? d : (l >= 1.0 ? x : (1.0 - l) * d + l * x);
                const double y =
                    bypass <= 0.0 ? s * gain : (bypass >= 1.0 ? s : s * ((1.0 - bypass) * gain + bypass));
                out[c][i] = y;
                mInEnergy[c] += x * x;
                mOutEnergy[c] += y * y;
            }

            if (++mMeterCount >= mMeterFrameLength) {
                const double length = mMeterFrameLength;
                // The louder channel counts. In mono the second energy stays 0 and reads -240 dB,
                // so it never wins.
                const double inDb = std::max(powerDb(mInEnergy[0] / length), powerDb(mInEnergy[1] / length));
                const double outDb = std::max(powerDb(mOutEnergy[0] / length), powerDb(mOutEnergy[1] / length));
                UrvaneMeterFrame frame;
                // Fader, phrase level and floor flag come from the run's arrays, because the
                // members already hold the state at the end of the run.
                frame.faderDb = static_cast<float>(faderDb[k]);
                frame.phraseDb = static_cast<float>(std::max(phraseDb[k], -120.0));
                frame.inputRmsDb = static_cast<float>(std::max(inDb, -120.0));
                frame.outputRmsDb = static_cast<float>(std::max(outDb, -120.0));
                frame.aboveFloor = isAboveFloor[k] ? 1.0f : 0.0f;
                mMeters.Push(frame);  // a full ring drops the frame
                mMeterCount = 0;
                mInEnergy[0] = mInEnergy[1] = mOutEnergy[0] = mOutEnergy[1] = 0.0;
            }
        }
    }
}

}  // namespace nuvel
