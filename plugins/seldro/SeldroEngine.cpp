/*
 * Measures the level of a band-limited copy of the input and turns it into one gain that both
 * channels share. Process works in runs of up to 64 samples: a first pass filters the input and
 * collects envelopes, one call converts them to dB, and a second pass decides open or closed,
 * glides the gain and writes the output. SetParams only sets targets, which the smoothers approach
 * sample by sample. Prepare must come before processing at a new rate, because the delay, the
 * window and the hold count are stored in samples.
 */
#include "plugins/seldro/SeldroEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/core/ChannelCopy.h"
#include "dsp/core/DenormalGuard.h"
#include "dsp/core/LogKernels.h"
#include "dsp/saturation/OversamplerDesign.h"
#include "dsp/core/Rounding.h"

namespace nuvel {
namespace {

// The negated comparison sends NaN to the lower limit: clampLow(NaN, -80, 0) gives -80, so no NaN
// setting reaches a smoother.
inline double clampLow(double v, double lo, double hi) noexcept { return !(v >= lo) ? lo : (v > hi ? hi : v); }

// At weights 0 and 1 the chosen input is returned itself, free of rounding, and the other one has
// no influence, not even as a NaN.
inline double blend(double from, double to, double w) noexcept
{
    return w <= 0.0 ? from : (w >= 1.0 ? to : from + w * (to - from));
}

// The two sections of a fourth-order Butterworth response.
constexpr double kButterworthQ[2] = {0.5411961001461971, 1.3065629648763766};
// NaN differs from every number, so a cache key set to it fails its next comparison and forces a
// fresh computation.
constexpr double kNotComputed = std::numeric_limits<double>::quiet_NaN();

}  // namespace

SeldroEngine::SeldroEngine()
{
    // Room for the longest window is taken here, so Prepare can later choose any length up to it
    // without allocating.
    mWindow.Prepare(kMaxWindow);
    SetParams(SeldroSettings{});
    Prepare(48000.0, 0);
}

void SeldroEngine::SetParams(const SeldroSettings& raw) noexcept
{
    SeldroSettings s = raw;
    s.thresholdDb = clampLow(s.thresholdDb, -80.0, 0.0);
    s.rangeDb = clampLow(s.rangeDb, -80.0, 0.0);
    s.attackMs = clampLow(s.attackMs, 0.1, 50.0);
    s.holdMs = clampLow(s.holdMs, 0.0, 500.0);
    s.releaseMs = clampLow(s.releaseMs, 5.0, 2000.0);
    s.hysteresisDb = clampLow(s.hysteresisDb, 0.0, 12.0);
    if (s.mode < 0 || s.mode > 2) s.mode = 0;
    s.focusLowHz = clampLow(s.focusLowHz, 20.0, 20000.0);
    s.focusHighHz = clampLow(s.focusHighHz, 20.0, 20000.0);
    s.mix = clampLow(s.mix, 0.0, 1.0);
    mSettings = s;

    mSmoothers[kThreshold].SetTarget(s.thresholdDb);
    // Mute glides to -120 dB, below the -100 dB where TargetGain makes the range gain exactly 0.
    mSmoothers[kRange].SetTarget(s.mute ? -120.0 : s.rangeDb);
    mSmoothers[kHysteresis].SetTarget(s.hysteresisDb);
    // In logs a glide moves by equal ratios: halfway from 100 to 400 Hz lies 200 Hz. The clamps
    // above keep every argument greater than 0.
    mSmoothers[kLogFocusLow].SetTarget(std::log(s.focusLowHz));
    mSmoothers[kLogFocusHigh].SetTarget(std::log(s.focusHighHz));
    mSmoothers[kListenTrigger].SetTarget(s.listenTrigger ? 1.0 : 0.0);
    mSmoothers[kListenRemoved].SetTarget(s.listenRemoved ? 1.0 : 0.0);
    mSmoothers[kLogAttack].SetTarget(std::log(s.attackMs));
    // Multiplied after the clamp, so the release in effect can reach 10000 ms.
    mSmoothers[kLogRelease].SetTarget(std::log(s.longRelease ? 5.0 * s.releaseMs : s.releaseMs));
    mSmoothers[kMix].SetTarget(s.mix);
    mTrack.SetTarget(s.track ? 1.0 : 0.0);
    // 50 ms at 48 kHz gives 2400 samples. The count depends on the rate, which is why Prepare
    // calls SetParams again.
    mHoldSamples = roundToInt(s.holdMs * 0.001 * mSampleRate);
}

void SeldroEngine::Prepare(double sampleRate, int /*maxFrames: per-sample work only*/) noexcept
{
    mSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const double fs = mSampleRate;
    for (int i = 0; i < kNumSmoothers; ++i)
        mSmoothers[i].SetTime(i == kListenTrigger || i == kListenRemoved ? 0.01 : 0.02, fs);
    // The cap of 255 matters because a delay of 256 would wrap round to the slot just written. At
    // 48 kHz the result is 48.
    mLookahead = std::clamp(roundToInt(0.001 * fs), 1, kRingSize - 1);
    mWindow.SetWindow(std::clamp(roundToInt(0.002 * fs), 1, kMaxWindow));
    designPolyphaseIirHalfband(400.0 / fs, AllpassNetwork::kSections, mNetwork.coefficients);
    mNetwork.Reset();
    mTrack.SetTime(PathSwitch::kDefaultTimeSeconds, fs);
    mMeters.Prepare(fs);
    mLoudness.Prepare(fs);
    SetParams(mSettings);
    Reset();
}

void SeldroEngine::DesignFocus(double logLowHz, double logHighHz) noexcept
{
    const double fs = mSampleRate;
    const double lowHz = std::exp(logLowHz), highHz = std::exp(logHighHz);
    // With Focus High at 20000 Hz there is no low-pass. The limit is 19999 Hz at 48 kHz and 19845
    // Hz at 44.1 kHz; a section whose kind is 0 is skipped in Process.
    const bool hasLowPass = highHz < std::min(0.45 * fs, 19999.0);
    for (Channel& ch : mChannels)
        for (int k = 0; k < 2; ++k) {
            designBiquadLpHp(ch.focus[k], 2, lowHz, kButterworthQ[k], fs);
            designBiquadLpHp(ch.focus[2 + k], hasLowPass ? 1 : 0, highHz, kButterworthQ[k], fs);
        }
    mDesignedLow = logLowHz;
    mDesignedHigh = logHighHz;
}

// Makes every cached value stale. -1 serves as the key for the mode and the metered gain, since
// neither can take that value; the expander's threshold and range need no mark, as one mismatch is
// enough.
void SeldroEngine::DropCaches() noexcept
{
    mRangeFor = mExpanderLevel = mAttackFor = mReleaseFor = kNotComputed;
    mExpanderMode = -1;
    mMeteredGain = -1.0;
}

// Taken from the settings, not the gliding smoothers, so a reset lands on the final value: a range
// of -40 dB gives 0.01.
double SeldroEngine::ClosedGain() const noexcept
{
    return mSettings.mute ? 0.0 : std::pow(10.0, mSettings.rangeDb / 20.0);
}

void SeldroEngine::SoftReset() noexcept
{
    for (Smoother& s : mSmoothers) s.SnapToTarget();
    mTrack.SnapToTarget();
    DesignFocus(mSmoothers[kLogFocusLow].target, mSmoothers[kLogFocusHigh].target);
    DropCaches();
    // Only a closed gate on near silence jumps to its closed gain. In other cases the gain carries
    // on from where it is, so there is no step in audible sound.
    if (!mIsOpen && mLevelDb < -100.0) mGain = ClosedGain();
}

void SeldroEngine::Reset() noexcept
{
    SoftReset();
    for (Channel& ch : mChannels) {
        for (Biquad& b : ch.focus) b.Reset();
        std::fill(std::begin(ch.input), std::end(ch.input), 0.0);
        std::fill(std::begin(ch.focused), std::end(ch.focused), 0.0);
        ch.pos = 0;
    }
    mNetwork.Reset();
    mWindow.Reset();
    mControlCounter = 0;
    mHoldCounter = 0;
    mHoldSamples = roundToInt(mSettings.holdMs * 0.001 * mSampleRate);
    mIsOpen = false;
    mGain = ClosedGain();
    mLevelDb = -240.0;
    mLoudness.Reset();
    // Recording the present state keeps the next Process call from taking Auto Level as newly
    // switched on. If it is on, the old offset stays and moves on from there.
    mWasAutoLevel = mSettings.autoLevel;
    if (!mSettings.autoLevel) mOffsetDb = 0.0;
    mTrack.SnapTo(mSettings.track ? 1.0 : 0.0);
}

// Gives the gain to glide towards. An open gate returns 1 in every mode; a closed one returns the
// range gain in gate mode, or a gain that falls with the level in the expander modes. Both
// computed gains are cached with their inputs, so steady values cost no std::pow.
double SeldroEngine::TargetGain(double levelDb, double thresholdDb, double rangeDb) noexcept
{
    if (rangeDb != mRangeFor) {
        mRangeFor = rangeDb;
        mRangeGain = rangeDb <= -100.0 ? 0.0 : std::pow(10.0, rangeDb / 20.0);
    }
    if (mIsOpen) return 1.0;
    const int mode = mSettings.mode;
    if (mode == 0) return mRangeGain;
    if (levelDb != mExpanderLevel || thresholdDb != mExpanderThreshold || rangeDb != mExpanderRange ||
        mode != mExpanderMode) {
        mExpanderLevel = levelDb;
        mExpanderThreshold = thresholdDb;
        mExpanderRange = rangeDb;
        mExpanderMode = mode;
        const double ratio = mode == 2 ? 4.0 : 2.0;
        const double d = thresholdDb - levelDb;
        // With threshold -45, level -55 and ratio 2, d is 10 and the reduction 10 dB. The knee
        // meets the straight line at d = 3, where 36 / 12 gives the same 3 dB.
        double reductionDb = 0.0;
        if (std::fabs(d) <= 3.0)
            reductionDb = (ratio - 1.0) * (d + 3.0) * (d + 3.0) / 12.0;  // a 6 dB knee
        else if (d > 3.0)
            reductionDb = (ratio - 1.0) * d;
        // The range limits the expansion: at -40 dB a computed reduction of 60 dB becomes 40. From
        // -100 dB down the range gain is used, which is 0 when muted.
        const double g = std::max(std::max(rangeDb, -120.0), -reductionDb);
        mExpanderGain = g > -100.0 ? std::max(mRangeGain, std::pow(10.0, g / 20.0)) : mRangeGain;
    }
    return mExpanderGain;
}

void SeldroEngine::Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept
{
    if (numFrames <= 0) return;
    DenormalGuard guard;
    const int m = std::min(numChannels, 2);
    // Switching Auto Level on restarts the loudness measurement and takes its value at once;
    // switching it off drops the offset to 0.
    if (!mSettings.autoLevel) {
        mOffsetDb = 0.0;
    } else if (!mWasAutoLevel) {
        mLoudness.Reset();
        mOffsetDb = mLoudness.smoothedDb;
    }
    mWasAutoLevel = mSettings.autoLevel;
    const double fs = mSampleRate;
    const double fallPerRead = 32.0 / fs;  // 2 dB/s in steps of 16 samples
    const int lookahead = mLookahead;
    Smoother* sm = mSmoothers;

    // The focus filters, the window and the loudness hear only the input: a run of levels goes first and is
    // taken in dB in one pass; the gate then runs on them.
    for (int t0 = 0; m > 0 && t0 < numFrames; t0 += kRun) {
        const int count = std::min(kRun, numFrames - t0);
        double x[2][kRun] = {}, f[2][kRun] = {}, inPow[kRun], offsetDb[kRun], level[kRun] = {};
        for (int k = 0; k < count; ++k) {
            const int i = t0 + k;
            double frame[2] = {0.0, 0.0};
            double power = 0.0;
            for (int c = 0; c < m; ++c) {
                const double v = in[c][i];
                // Replaced before the filters, because one NaN would stay in their feedback state
                // and spoil all later samples.
                frame[c] = x[c][k] = std::isfinite(v) ? v : 0.0;
                power = std::max(power, frame[c] * frame[c]);
            }
            inPow[k] = power;
            if (mSettings.autoLevel) {
                // Changes below 0.25 dB are ignored. From an offset of 3, a reading of 3.2 does
                // nothing, 3.3 is taken at once, and 2 lowers the offset by one small step per
                // reading.
                if (mLoudness.gainTick == 0) {
                    const double c = mLoudness.smoothedDb;
                    if (c >= mOffsetDb + 0.25)
                        mOffsetDb = c;
                    else if (c <= mOffsetDb - 0.25)
                        mOffsetDb = std::max(c, mOffsetDb - fallPerRead);
                }
                mLoudness.Push(frame, m);
            }
            // Kept per sample, since this pass runs ahead of the gate pass, which needs the offset
            // as it stood at its own sample.
            offsetDb[k] = mOffsetDb;

            const double logLow = sm[kLogFocusLow].Step();
            const double logHigh = sm[kLogFocusHigh].Step();
            // The smoothers step on every sample but the design is checked on every 16th, and
            // skipped once both frequencies have settled. The counter carries over between blocks,
            // so the spacing does not depend on block size.
            if (mControlCounter == 0 && (logLow != mDesignedLow || logHigh != mDesignedHigh))
                DesignFocus(logLow, logHigh);
            mControlCounter = (mControlCounter + 1) & 15;

            for (int c = 0; c < m; ++c) {
                double y = frame[c];
                for (Biquad& b : mChannels[c].focus)
                    if (b.kind != 0) y = b.Process(y);
                f[c][k] = y;
            }
        }
        // The network two samples at a time, whose chains step side by side; a mono input runs the second lane
        // on silence and its result is not read.
        for (int k = 0; k < count; k += 2) {
            const int pair = std::min(2, count - k);
            double a[2][2], b[2][2];
            const double early[2] = {f[0][k], f[1][k]};
            if (pair == 2) {
                const double late[2] = {f[0][k + 1], f[1][k + 1]};
                mNetwork.ProcessPair(early, late, a[0], b[0], a[1], b[1]);
            } else {
                mNetwork.Process(early, a[0], b[0]);
            }
            // The louder channel sets the envelope, so both channels get the same gain and the
            // stereo balance holds. The root of a² + b² stays steady where the waveform itself
            // crosses zero.
            for (int p = 0; p < pair; ++p) {
                double envelope = 0.0;
                for (int c = 0; c < m; ++c)
                    envelope = std::max(
                        {envelope, std::fabs(f[c][k + p]), std::sqrt(a[p][c] * a[p][c] + b[p][c] * b[p][c])});
                level[k + p] = mWindow.Push(envelope);
            }
        }
        double levelDb[kRun];
        levelDbArrayPointwise(level, levelDb, count, 20.0, 1e-12, -240.0);

        for (int k = 0; k < count; ++k) {
            const int i = t0 + k;
            const double thresholdDb = sm[kThreshold].Step() + offsetDb[k];
            const double rangeDb = sm[kRange].Step();
            const double hysteresisDb = sm[kHysteresis].Step();
            const double kt = sm[kListenTrigger].Step();
            const double kr = sm[kListenRemoved].Step();
            const double logAttack = sm[kLogAttack].Step();
            const double logRelease = sm[kLogRelease].Step();
            const double mix = sm[kMix].Step();
            mTrack.Advance();
            const double u = mTrack.Weight();

            const double peak = level[k];
            mLevelDb = levelDb[k];
            // Within a hair of an edge the gate decides on std::log10's own level, so that it opens and closes
            // on the very samples it always did (the vector form lies within 1e-13 dB of it).
            if (peak > 1e-12 && (std::fabs(mLevelDb - thresholdDb) < 1e-9 ||
                                 std::fabs(mLevelDb - (thresholdDb - hysteresisDb)) < 1e-9))
                mLevelDb = 20.0 * std::log10(peak);

            // With threshold -45 and hysteresis 4, the gate opens at -45 dB and refills its hold
            // at every sample down to -49. Below that the hold counts down; a hold of 0 closes on
            // the first such sample.
            if (mLevelDb >= thresholdDb) {
                mIsOpen = true;
                mHoldCounter = mHoldSamples;
            } else if (mIsOpen) {
                if (mLevelDb >= thresholdDb - hysteresisDb) {
                    mHoldCounter = mHoldSamples;
                } else if (--mHoldCounter <= 0) {
                    mIsOpen = false;
                }
            }
            const double target = TargetGain(mLevelDb, thresholdDb, rangeDb);

            double coefficient;
            // After the set time a tenth of the step remains. For 1 ms at 48 kHz that is 48
            // samples and a coefficient of about 0.953.
            if (target > mGain) {
                if (logAttack != mAttackFor) {
                    mAttackFor = logAttack;
                    mAttack = std::exp(-std::numbers::ln10 / (std::exp(logAttack) * 0.001 * fs));
                }
                coefficient = mAttack;
            } else {
                if (logRelease != mReleaseFor) {
                    mReleaseFor = logRelease;
                    mRelease = std::exp(-std::numbers::ln10 / (std::exp(logRelease) * 0.001 * fs));
                }
                coefficient = mRelease;
            }
            mGain = target + coefficient * (mGain - target);
            // The glide alone would only creep towards its target. Landing on it makes an open
            // gate exactly 1 and a muted one exactly 0.
            if (std::fabs(mGain - target) < 1e-6) mGain = target;

            double outPow = 0.0;
            for (int c = 0; c < m; ++c) {
                Channel& ch = mChannels[c];
                const double xc = x[c][k], fc = f[c][k];
                ch.input[ch.pos] = xc;
                ch.focused[ch.pos] = fc;
                // The mask wraps negative positions: pos 10 with a look-ahead of 48 gives -38,
                // which becomes slot 218.
                const int late = (ch.pos - lookahead) & (kRingSize - 1);
                const double y = ch.input[late], side = ch.focused[late];
                ch.pos = (ch.pos + 1) & (kRingSize - 1);
                // With gain 0.25 and full mix, a sample of 0.8 becomes 0.2, and listening to the
                // removed part gives 0.6. The trigger listen is blended last and so overrides
                // both.
                auto result = [&](double dry, double sideSample) {
                    const double z = blend(dry, dry * mGain, mix);
                    return blend(blend(z, dry - z, kr), sideSample, kt);
                };
                // A path with no weight is not computed; its 0.0 is never heard, because blend
                // returns the other side unchanged.
                const double ahead = u >= 1.0 ? 0.0 : result(y, side);
                const double now = u <= 0.0 ? 0.0 : result(xc, fc);
                const double o = blend(ahead, now, u);
                // The whole run of input was copied to x before this write, so in and out may be
                // the same buffers.
                out[c][i] = o;
                outPow = std::max(outPow, o * o);
            }

            // The logarithm is taken again only when the gain has moved by about 0.01 dB or has
            // reached its target, so the meter still ends on the exact value.
            if (mGain != mMeteredGain &&
                (mGain == target || mGain > mMeteredGain * 1.001152 || mGain < mMeteredGain * 0.9988493)) {
                mMeteredReductionDb = mGain <= 1e-10 ? 120.0 : std::min(120.0, -20.0 * std::log10(mGain));
                mMeteredGain = mGain;
            }
            mMeters.Push(mMeteredReductionDb, inPow[k], outPow);
        }
    }
    copyChannelsFrom(2, in, out, numChannels, numFrames);
}

}  // namespace nuvel
