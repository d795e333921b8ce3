/*
 * Compresses up to kMaxChannels channels with one shared gain, then applies make-up, an optional
 * limiter and a bypass fade. Settings are clamped and become smoother targets; audio is handled in
 * runs of at most kRun samples. Within a run, one pass measures levels, the next turns them into
 * reductions, and the last applies gains to the present or delayed signal and feeds the meters.
 * Prepare must set the rate before settings are turned into coefficients, and Reset then snaps the
 * smoothers and clears the signal history.
 */
#include "plugins/parvel/ParvelEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "dsp/core/ChannelCopy.h"
#include "dsp/core/DenormalGuard.h"
#include "dsp/core/ExpKernels.h"
#include "dsp/core/LogKernels.h"
#include "dsp/core/Rounding.h"

namespace nuvel {
namespace {

constexpr double kLn10Over20 = std::numbers::ln10 / 20.0;

// Into [lo, hi]; not a number gives lo.
inline double clampLow(double v, double lo, double hi) noexcept { return !(v >= lo) ? lo : (v > hi ? hi : v); }

// exp(-1 / (t x 0.001 x fs)); 0 for t or fs not above 0.
inline double timeCoefficient(double ms, double fs) noexcept
{
    return ms > 0.0 && fs > 0.0 ? std::exp(-1.0 / (ms * 0.001 * fs)) : 0.0;
}

// A choice outside the table gives 0, the same as the first entry.
inline double sidechainHz(int choice) noexcept
{
    static constexpr double kCorners[4] = {0.0, 60.0, 120.0, 250.0};
    return choice >= 0 && choice < 4 ? kCorners[choice] : 0.0;
}

// An envelope in dB one step toward target, landing on it once within 1e-12.
inline double follow(double e, double target, double coefficient) noexcept
{
    // The coefficient is the share of the distance that remains after one step, so 0 lands on the
    // target at once. The final snap ends a tail that would otherwise shrink indefinitely.
    e = target + (e - target) * coefficient;
    return std::fabs(e - target) < 1e-12 ? target : e;
}

inline double blend(double from, double to, double w) noexcept
{
    // The end weights return an input untouched, so a finished fade leaves no rounding error and a
    // non-finite value on the unused side cannot leak in.
    return w <= 0.0 ? from : (w >= 1.0 ? to : from + w * (to - from));
}

}  // namespace

double parvelCurveReductionDb(double overDb, double inverseRatio, double kneeDb) noexcept
{
    const double w = inverseRatio - 1.0;
    if (kneeDb > 1e-9 && kneeDb >= 2.0 * std::fabs(overDb)) {
        const double u = overDb + 0.5 * kneeDb;
        return -w * u * u / (2.0 * kneeDb);
    }
    return overDb > 0.0 ? -w * overDb : 0.0;
}

ParvelEngine::ParvelEngine()
{
    // Entries are matched to smoothers by index, so their order must follow the enumeration that
    // indexes mSmoothers.
    static constexpr double kSnap[kNumSmoothers] = {1e-9,  1e-12, 1e-9,  1e-9,  1e-12, 1e-15, 1e-15,
                                                    1e-15, 1e-15, 1e-15, 1e-12, 1e-12, 1e-12};
    for (int i = 0; i < kNumSmoothers; ++i) mSmoothers[i].snap = kSnap[i];
    // Comes before Prepare, which sets the window's length and resets it through SetParams and
    // Reset. kDelaySize is the longest window SetParams asks for.
    mLimiterWindow.Prepare(kDelaySize);
    Prepare(48000.0, MonoScratch::kDefaultFrames);
}

void ParvelEngine::Prepare(double sampleRate, int maxFrames)
{
    mSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const double fs = mSampleRate;
    // 2 ms, 96 samples at 48 kHz. The upper limit is the oldest sample the ring still holds once
    // the present one has been written.
    mLookahead = std::clamp(roundToInt(0.002 * fs), 1, kDelaySize - 1);
    for (Smoother& s : mSmoothers) s.SetTime(0.02, fs);
    // Over the look-ahead length the remaining distance shrinks to e^-4, about 1.8 %, whatever the
    // rate.
    mLimiterAttack = std::exp(-4.0 / mLookahead);
    mLookaheadRamp.SetTime(PathSwitch::kDefaultTimeSeconds, fs);
    mBypassRamp.SetTime(PathSwitch::kDefaultTimeSeconds, fs);
    mMeters.Prepare(fs);
    mLoudness.Prepare(fs);
    mMono.Prepare(maxFrames);
    // SetParams recomputes the time coefficients when a time setting changes; a new rate changes
    // them too, with the same settings, so it has to be forced.
    mNeedsTimes = true;
    SetParams(mSettings);
    Reset();  // designs the side chain for the new rate
}

void ParvelEngine::UpdateLevelOffset() noexcept
{
    const double offset = mSettings.levelOffsetDb + (mSettings.autoLevel ? mCorrectionDb : 0.0);
    // A level offset moves the threshold and leaves the audio alone: a threshold of -20 dB with an
    // offset of +6 dB aims for -14 dB.
    mSmoothers[kThreshold].SetTarget(mSettings.thresholdDb + offset);
    // The floor is a power, hence the division by 10: an offset of +10 dB raises it from 1e-16 to
    // 1e-15.
    mAdaptiveFloor = offset == 0.0 ? 1e-16 : 1e-16 * std::pow(10.0, offset / 10.0);
}

// Works on a clamped copy and compares it with the stored settings before replacing them, so the
// side chain and the time coefficients are recomputed just when their inputs change. A value that
// is not a number takes its lower limit.
void ParvelEngine::SetParams(const ParvelSettings& raw) noexcept
{
    ParvelSettings s = raw;
    s.thresholdDb = clampLow(s.thresholdDb, -60.0, 0.0);
    s.ratio = clampLow(s.ratio, 1.0, 100.0);
    s.kneeDb = clampLow(s.kneeDb, 0.0, 24.0);
    s.attackMs = clampLow(s.attackMs, 0.1, 300.0);
    s.releaseMs = clampLow(s.releaseMs, 10.0, 3000.0);
    s.makeupDb = clampLow(s.makeupDb, -12.0, 24.0);
    s.detector = s.detector != 0 ? 1 : 0;
    s.rmsWindowMs = clampLow(s.rmsWindowMs, 1.0, 50.0);
    if (s.scHpf < 0 || s.scHpf > 3) s.scHpf = 0;
    s.mix = clampLow(s.mix, 0.0, 1.0);
    s.adaptiveTimeMs = clampLow(s.adaptiveTimeMs, 50.0, 5000.0);
    s.longerRmsMs = clampLow(s.longerRmsMs, 0.0, 450.0);
    s.widerKneeDb = clampLow(s.widerKneeDb, 0.0, 48.0);
    s.ceilingDb = clampLow(s.ceilingDb, -30.0, 0.0);
    s.limiterReleaseMs = clampLow(s.limiterReleaseMs, 1.0, 1000.0);
    s.levelOffsetDb = clampLow(s.levelOffsetDb, -24.0, 24.0);

    const double fs = mSampleRate;
    const bool isNewSidechain = s.scHpf != mSettings.scHpf;
    const bool isNewTimes = mNeedsTimes || s.attackMs != mSettings.attackMs || s.releaseMs != mSettings.releaseMs ||
                            s.rmsWindowMs != mSettings.rmsWindowMs || s.longerRmsMs != mSettings.longerRmsMs;
    mSettings = s;
    UpdateLevelOffset();

    // The top ratio of 100 counts as infinite: its inverse is 0, not 0.01, so the curve is flat
    // above the knee.
    const double inverseRatio = s.ratio >= 100.0 ? 0.0 : 1.0 / s.ratio;
    const double kneeDb = s.kneeDb + s.widerKneeDb;
    mSmoothers[kInverseRatio].SetTarget(inverseRatio);
    mSmoothers[kKnee].SetTarget(kneeDb);
    // Automatic make-up: what the curve takes from a -18 dB level.
    const double autoDb =
        s.autoMakeup && !s.adaptiveMakeup ? parvelCurveReductionDb(-18.0 - s.thresholdDb, inverseRatio, kneeDb) : 0.0;
    // With threshold -30 dB, ratio 4 and no knee, a -18 dB level is 12 dB over and loses 9 dB, so
    // 9 dB is added to the manual make-up. Adaptive make-up replaces this estimate, which would
    // otherwise count the loss twice.
    mSmoothers[kMakeup].SetTarget(s.makeupDb + autoDb);
    mSmoothers[kMix].SetTarget(s.mix);
    mSmoothers[kAdaptiveOn].SetTarget(s.adaptiveMakeup ? 1.0 : 0.0);
    mSmoothers[kLimiterOn].SetTarget(s.limiter ? 1.0 : 0.0);
    mSmoothers[kCeiling].SetTarget(std::pow(10.0, s.ceilingDb / 20.0));
    mAdaptiveCoefficient = timeCoefficient(s.adaptiveTimeMs, fs);
    mLimiterRelease = timeCoefficient(s.limiterReleaseMs, fs);
    const bool isLookaheadActive = s.lookahead && !s.track;
    // One more than the look-ahead, so that the window spans both the sample arriving and the one
    // leaving the delay: 97 at 48 kHz. Without the delay just the present sample counts.
    mLimiterWindow.SetWindow(isLookaheadActive ? std::min(mLookahead + 1, kDelaySize) : 1);
    if (isNewTimes) {
        mNeedsTimes = false;
        mSmoothers[kAttack].SetTarget(timeCoefficient(s.attackMs, fs));
        mSmoothers[kRelease].SetTarget(timeCoefficient(s.releaseMs, fs));
        // The two extra times of the automatic release derive from the release setting: 100 ms
        // gives a fast release of 10 ms and a slow attack of 50 ms.
        mSmoothers[kFastRelease].SetTarget(timeCoefficient(0.1 * s.releaseMs, fs));
        mSmoothers[kSlowAttack].SetTarget(timeCoefficient(0.5 * s.releaseMs, fs));
        mSmoothers[kRms].SetTarget(timeCoefficient(s.rmsWindowMs + s.longerRmsMs, fs));
    }
    if (isNewSidechain)
        for (SidechainFilter& f : mSidechain) f.Design(sidechainHz(s.scHpf), fs, true);
    mLookaheadRamp.SetTarget(isLookaheadActive ? 1.0 : 0.0);
    mBypassRamp.SetTarget(s.effectIn ? 0.0 : 1.0);
}

void ParvelEngine::Reset() noexcept
{
    mLoudness.Reset();
    // The correction is taken from the freshly reset loudness and put into the threshold's target
    // before the smoothers snap; in another order the threshold would glide after a reset.
    mCorrectionDb = mLoudness.smoothedDb;
    UpdateLevelOffset();
    for (Smoother& s : mSmoothers) s.SnapToTarget();
    for (SidechainFilter& f : mSidechain) {
        f.Design(sidechainHz(mSettings.scHpf), mSampleRate, false);
        f.Reset();
    }
    std::memset(mDelay, 0, sizeof(mDelay));
    std::fill(std::begin(mDelayPos), std::end(mDelayPos), 0);
    mRmsState = mFastDb = mSlowDb = mLastReductionDb = 0.0;
    mAdaptiveIn = mAdaptiveOut = 0.0;
    mAdaptiveGain = 1.0;
    mLimiterWindow.Reset();
    mLimiterGain = 1.0;
    // Without this the first sample could be taken for a change of release mode.
    mWasAutoRelease = mSettings.autoRelease;
    mLookaheadRamp.SnapTo(mSettings.lookahead && !mSettings.track ? 1.0 : 0.0);
    mBypassRamp.SnapTo(mSettings.effectIn ? 0.0 : 1.0);
}

// Finishes running glides and fades but keeps the detector, delay and limiter state, unlike Reset.
void ParvelEngine::SoftReset() noexcept
{
    for (Smoother& s : mSmoothers) s.SnapToTarget();
    for (SidechainFilter& f : mSidechain) f.EndCrossfade();
    mLookaheadRamp.SnapToTarget();
    mBypassRamp.SnapToTarget();
}

void ParvelEngine::Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept
{
    if (numFrames <= 0) return;
    DenormalGuard guard;
    const int n = std::min(numChannels, kMaxChannels);
    // With no channels the engine's state stays as it is; channels from kMaxChannels on are left
    // to the copy below.
    if (n > 0) ProcessSpan(in, out, n, numFrames);
    copyChannelsFrom(kMaxChannels, in, out, numChannels, numFrames);
}

void ParvelEngine::ProcessMono(const double* in, double* const* out, int numFrames) noexcept
{
    mMono.Run(*this, in, out, numFrames);
}

void ParvelEngine::ProcessSpan(const double* const* in, double* const* out, int n, int numFrames) noexcept
{
    const double invN = 1.0 / n;
    const int m = std::min(n, 2);
    const bool isPeak = mSettings.detector == 0;
    const bool isAutoRelease = mSettings.autoRelease;
    const bool isLookaheadActive = mSettings.lookahead && !mSettings.track;
    const int lookahead = mLookahead;
    Smoother* sm = mSmoothers;
    double dry[kMaxChannels], wet[kMaxChannels];

    // The detector hears only the input: a run of levels goes first and is taken in dB in one pass, the
    // reductions follow, and their gains are taken in one pass each. A run ends before the loudness moves the
    // threshold's target, so that every step sees the target of its own sample.
    for (int t0 = 0; t0 < numFrames;) {
        const int limit = std::min(numFrames - t0, kRun);
        // The input of a whole run is copied to x before that run writes any output, so in and out
        // may be the same buffers.
        double x[kMaxChannels][kRun], inPow[kRun], level[kRun] = {};
        int count = 0;
        for (; count < limit; ++count) {
            const int i = t0 + count;
            if (mLoudness.gainTick == 0 && mLoudness.smoothedDb != mCorrectionDb) {
                // The run ends before this sample is pushed, so the next run meets the same
                // condition at count 0, takes the correction and moves on. Every run therefore
                // holds at least one sample.
                if (count > 0) break;
                // Tracked even with the automatic level off, so that SetParams finds a current
                // correction when it is switched on.
                mCorrectionDb = mLoudness.smoothedDb;
                if (mSettings.autoLevel) UpdateLevelOffset();
            }
            double frame[kMaxChannels];
            double power = 0.0, scPeak = 0.0, scPow = 0.0;
            for (int c = 0; c < n; ++c) {
                const double v = in[c][i];
                // The cleaned sample feeds the detector, the loudness and the audio path alike; a
                // single non-finite value would otherwise stay in the recursive states.
                frame[c] = x[c][count] = std::isfinite(v) ? v : 0.0;
                power += frame[c] * frame[c];
                const double y = mSidechain[c].Process(frame[c]);
                scPeak = std::max(scPeak, std::fabs(y));
                scPow += y * y;
            }
            inPow[count] = power;
            mLoudness.Push(frame, m);

            const double p = scPow * invN;
            // Runs in peak mode too, which keeps the average current for a change of detector. The
            // power is the mean over the channels, while the peak detector takes the loudest one.
            mRmsState = p + (mRmsState - p) * sm[kRms].Step();
            if (mRmsState < 1e-24) mRmsState = 0.0;
            level[count] = isPeak ? scPeak : mRmsState;
        }
        // Amplitudes take 20 log10 and powers 10 log10. The two floors are the same level: 20 x
        // -12 and 10 x -24 are both -240 dB.
        levelDbArrayPointwise(level, level, count, isPeak ? 20.0 : 10.0, isPeak ? 1e-12 : 1e-24, -240.0);

        double gr[kRun], gainDb[kRun];
        for (int k = 0; k < count; ++k) {
            // Each smoother steps once per sample in one of the three passes, whether or not its
            // value is used, so that the glides keep time in either release mode.
            const double levelDb = level[k];
            const double threshold = sm[kThreshold].Step();
            const double inverseRatio = sm[kInverseRatio].Step();
            const double knee = sm[kKnee].Step();
            const double makeup = sm[kMakeup].Step();
            const double attack = sm[kAttack].Step();
            const double release = sm[kRelease].Step();
            const double fastRelease = sm[kFastRelease].Step();
            const double slowAttack = sm[kSlowAttack].Step();
            const double red = parvelCurveReductionDb(levelDb - threshold, inverseRatio, knee);

            double g;
            if (isAutoRelease) {
                // The fast follower recovers quickly after a short peak, which barely moves the
                // slow one. Long compression lifts the slow follower, and the larger of the two
                // then holds the reduction back to the full release time.
                mFastDb = follow(mFastDb, red, red > mFastDb ? attack : fastRelease);
                mSlowDb = follow(mSlowDb, red, red > mSlowDb ? slowAttack : release);
                g = std::max(mFastDb, mSlowDb);
            } else {
                // Leaving the automatic release, the single follower resumes from the reduction
                // last applied. With the fast one at 2 dB and the slow one at 6 dB it starts at 6,
                // not 2, so the gain does not jump.
                if (mWasAutoRelease) mFastDb = mLastReductionDb;
                mFastDb = follow(mFastDb, red, red > mFastDb ? attack : release);
                // Keeping both followers equal lets the automatic release start from the current
                // reduction.
                g = mSlowDb = mFastDb;
            }
            mWasAutoRelease = isAutoRelease;
            mLastReductionDb = g;
            gr[k] = g;
            gainDb[k] = makeup - g;
        }
        // 10^(dB / 20) as e^(dB ln 10 / 20): the gain (makeup less the reduction) and the reduction's own.
        double gain[kRun], reductionGain[kRun];
        expArrayScaledPointwise(gainDb, gain, count, kLn10Over20);
        expArrayScaledPointwise(gr, reductionGain, count, -kLn10Over20);

        double limiterGain[kRun], inSqMax[kRun], outSqMax[kRun], meterBypass[kRun];
        for (int k = 0; k < count; ++k) {
            const int i = t0 + k;
            const double mix = sm[kMix].Step();
            const double adaptiveOn = sm[kAdaptiveOn].Step();
            double e = 1.0;
            if (adaptiveOn > 0.0) {
                const double power = inPow[k] * invN;
                // Quiet input leaves both averages as they are, so the adaptive gain holds through
                // silence.
                if (power > mAdaptiveFloor) {
                    // The gain of the reduction after the mix, without the make-up: adaptive
                    // make-up restores what compression took and does not cancel the manual
                    // setting. A steady gain of 0.5 at full mix leaves a quarter of the power, and
                    // sqrt(1 / 0.25) gives 2. The cap of 100 is 40 dB.
                    const double j = mix * reductionGain[k] + (1.0 - mix);
                    mAdaptiveIn = power + (mAdaptiveIn - power) * mAdaptiveCoefficient;
                    const double target = power * j * j;
                    mAdaptiveOut = target + (mAdaptiveOut - target) * mAdaptiveCoefficient;
                }
                if (mAdaptiveIn > mAdaptiveFloor && mAdaptiveOut > 0.0)
                    mAdaptiveGain = std::min(std::sqrt(mAdaptiveIn / mAdaptiveOut), 100.0);
                e = 1.0 + adaptiveOn * (mAdaptiveGain - 1.0);
            } else if (mAdaptiveIn != 0.0 || mAdaptiveOut != 0.0 || mAdaptiveGain != 1.0) {
                // Once faded out, the averages are cleared, so switching on again starts at unity
                // and not from old levels.
                mAdaptiveIn = mAdaptiveOut = 0.0;
                mAdaptiveGain = 1.0;
            }

            // Exactly 0 dB becomes exactly 1, whatever rounding the array exponential has.
            const double f = gainDb[k] == 0.0 ? 1.0 : gain[k];
            mLookaheadRamp.Advance();
            mBypassRamp.Advance();
            const double h = mLookaheadRamp.Weight();
            const double bypass = mBypassRamp.Weight();
            const double lim = sm[kLimiterOn].Step();
            const double ceiling = sm[kCeiling].Step();

            double inPeakSq = 0.0, wetPeak = 0.0, aheadPeak = 0.0;
            for (int c = 0; c < n; ++c) {
                const double xc = x[c][k];
                double* line = mDelay[c];
                int32_t& pos = mDelayPos[c];
                line[pos] = xc;
                // The mask wraps the index, negative values included, which needs kDelaySize to be
                // a power of two. A position of 10 with a look-ahead of 96 gives -86, which lands
                // on kDelaySize - 86.
                const double d = line[(pos - lookahead) & (kDelaySize - 1)];
                pos = (pos + 1) & (kDelaySize - 1);
                const double now = (1.0 - mix) * xc + mix * f * xc;
                // The same gain is applied to the present and the delayed sample; on the delayed
                // one it acts ahead of the sound that caused it. The dry signal is blended with
                // the same weight, which keeps it aligned with the wet one for the bypass fade.
                const double late = (1.0 - mix) * d + mix * f * d;
                dry[c] = blend(xc, d, h);
                wet[c] = blend(now, late, h);
                if (e != 1.0) wet[c] *= e;
                inPeakSq = std::max(inPeakSq, xc * xc);
                wetPeak = std::max(wetPeak, std::fabs(wet[c]));
                aheadPeak = std::max(aheadPeak, std::fabs(now * e));
            }

            double o = 1.0;
            if (lim > 0.0) {
                // Measured on the undelayed signal, so that the limiter learns of a peak before
                // the delay releases it. A ceiling of 0.5 and a peak of 0.8 give r = 0.625, and
                // 0.375 is pushed into the window. A non-finite peak asks for no reduction.
                const double r = std::isfinite(aheadPeak) && aheadPeak > ceiling ? ceiling / aheadPeak : 1.0;
                const double need = 1.0 - mLimiterWindow.Push(1.0 - r);
                if (mLimiterGain > need)
                    mLimiterGain = isLookaheadActive ? need + (mLimiterGain - need) * mLimiterAttack : need;
                else
                    mLimiterGain = need + (mLimiterGain - need) * mLimiterRelease;
                double g = mLimiterGain;
                // The smoothed attack may not have quite arrived when the peak comes out. With
                // ceiling 0.5, peak 0.8 and gain 0.64 the result would be 0.512, so this sample
                // uses 0.625. The stored gain is left alone and its glide continues.
                if (g * wetPeak > ceiling && wetPeak > 0.0) g = ceiling / wetPeak;
                o = 1.0 + lim * (g - 1.0);
            } else if (mLimiterGain != 1.0) {
                // Clears past peaks once the limiter has faded out, so they cannot pull the gain
                // down when it returns.
                mLimiterWindow.Reset();
                mLimiterGain = 1.0;
            }

            double outPeakSq = 0.0;
            for (int c = 0; c < n; ++c) {
                double y = o == 1.0 ? wet[c] : o * wet[c];
                // Full bypass outputs the dry sample itself. The detector and the gains keep
                // running underneath, so the fade back meets a settled compressor.
                if (bypass > 0.0) y = bypass >= 1.0 ? dry[c] : y + bypass * (dry[c] - y);
                out[c][i] = y;
                outPeakSq = std::max(outPeakSq, y * y);
            }
            limiterGain[k] = o;
            inSqMax[k] = inPeakSq;
            outSqMax[k] = outPeakSq;
            meterBypass[k] = bypass;
        }
        double limiterDb[kRun];
        log10ArrayAffinePointwise(limiterGain, limiterDb, count, 0.0, -20.0);
        for (int k = 0; k < count; ++k) {
            const double o = limiterGain[k];
            // The meter shows compression plus limiting: a limiter gain of 0.5 adds about 6 dB.
            // Gains down at 1e-12 count as 240 dB, which keeps the logarithm of zero off the
            // meter, and full bypass shows 0.
            const double limDb = o < 1.0 ? (o <= 1e-12 ? 240.0 : limiterDb[k]) : 0.0;
            mMeters.Push(meterBypass[k] >= 1.0 ? 0.0 : gr[k] + limDb, inSqMax[k], outSqMax[k]);
        }
        t0 += count;
    }
}

}  // namespace nuvel
