/*
 * Mixes dry and wet sound frame by frame, scales the wet part against a ceiling taken from the
 * held dry peak, and steers a slow output factor towards equal loudness of dry input and mix.
 * Process solves the gain a frame needs, passes it through LookAheadGain or HeldGain into mGain,
 * mixes, and adds weighted powers to block sums that EndBlock turns into the target for later
 * frames. One write position serves the delay rings and the box histories, so it moves on only
 * after both are written. ProcessGuardPair runs two such guards and hands state between them
 * through Follow and Wake.
 */
#include "dsp/fx/WetPeakGuard.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/Rounding.h"

namespace nuvel {
namespace {

constexpr double kRelativeGate = 0.1;             // -10 dB under the long-term power
constexpr double kAbsoluteGate = 1e-7;            // -70 dB mean power per sample
constexpr double kTrackCeiling = 0.7943282347242815;  // 10^-0.1: -2 dB without look-ahead
// Amplitude limits for the match gain, about 0.501 and 1.995.
const double kMatchMinimum = std::pow(10.0, -0.3);
const double kMatchMaximum = std::pow(10.0, 0.3);
// Twelve rings: six for signals, three for the delayed gains, three for the box histories. Reset
// relies on the signal rings coming first.
constexpr int kNumRings = 3 * WetPeakGuard::kMaxChannels + 3 + 3;

// The weighting filters and running sums are recursive, so a single NaN let in would stay in them.
double finiteOrZero(double x) noexcept { return std::isfinite(x) ? x : 0.0; }

// A power that has never been counted takes the first block's value; later blocks move it by the rate.
void approach(double& power, double block, double rate) noexcept {
    power = power == 0.0 ? block : power + (block - power) * rate;
}

}  // namespace

WetPeakGuard::WetPeakGuard() : mStorage(static_cast<std::size_t>(kNumRings) * kRingLength, 0.0) {
    double* next = mStorage.data();
    for (auto* rings : {&mDryRing, &mWetRing, &mAuxRing})
        for (double*& ring : *rings) {
            ring = next;
            next += kRingLength;
        }
    for (double** ring : {&mDryGainRing, &mOutFactorRing, &mOutLevelRing}) {
        *ring = next;
        next += kRingLength;
    }
    for (double*& history : mBoxHistory) {
        history = next;
        next += kRingLength;
    }
    // Sized here for the longest window, so that Prepare only has to choose a length within it.
    mMinimum.Prepare(kQueueLength - 1);
    Prepare(48000.0, true);
}

int WetPeakGuard::LookAheadSamples(double sampleRate) noexcept {
    const double fs = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    // At 48 kHz this gives 144 samples. The upper limit keeps the delayed read inside the
    // 2048-sample rings.
    return std::clamp(roundToInt(0.003 * fs), 2, kMaxLookAhead);
}

double WetPeakGuard::solveWetGain(int numChannels, double ceiling, const double* dry, double dryGain,
                                  const double* wet, double outFactor) noexcept {
    const int n = std::clamp(numChannels, 1, kMaxChannels);
    double g = 1.0;
    // Most frames need no cut: the quotient is formed only where num / |w| could come out under g. The margin
    // covers the rounding of g x |w|, so the result is the one every quotient would give.
    constexpr double kMargin = 1.0 + 1e-15;
    for (int c = 0; c < n; ++c) {
        const double w = outFactor * wet[c];
        const double p = outFactor * dryGain * dry[c];
        if (w == 0.0) continue;
        // The room left on the side the wet part pushes towards: up to +ceiling for a positive w,
        // down to -ceiling for a negative one.
        const double num = w > 0.0 ? ceiling - p : ceiling + p;
        const double magnitude = std::fabs(w);
        // With ceiling 1, p = 0.6 and w = 0.8 the room is 0.4 and g becomes 0.5. With w = -0.8 the
        // room is 1.6 and g stays 1.
        if (num < g * magnitude * kMargin) g = std::min(g, num / magnitude);
    }
    // A dry part already over the ceiling gives a negative quotient; the wet part is then muted,
    // not inverted.
    return std::max(g, 0.0);
}

void WetPeakGuard::Prepare(double sampleRate, bool hasLookAhead) noexcept {
    const double fs = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    mSampleRate = fs;
    // These two rates are applied once per 100 ms block, so 80 and 15 blocks mean time constants
    // of 8 s and 1.5 s. The rates below are applied per sample.
    mLongTermRate = 1.0 - std::exp(-1.0 / 80.0);
    mGatedRate = 1.0 - std::exp(-1.0 / 15.0);
    mMatchRate = 1.0 - std::exp(-1.0 / (0.3 * fs));
    mUnityRate = 1.0 - std::exp(-1.0 / (0.02 * fs));
    // Unlike its neighbours this is the share kept each sample, not the share moved.
    mPeakRelease = std::exp(-1.0 / (3.0 * fs));
    mGainRelease = 1.0 - std::exp(-1.0 / (0.06 * fs));
    mGainAttack = 1.0 - std::exp(-1.0 / (0.0005 * fs));
    mBlockLength = std::max(1, roundToInt(0.1 * fs));
    mPeakHoldLength = std::max(1, roundToInt(3.0 * fs));
    mGainHoldLength = std::max(1, roundToInt(0.025 * fs));
    mLookAhead = hasLookAhead ? LookAheadSamples(fs) : 0;
    // The boxes' lengths less one must add up to the look-ahead, so that a drop has passed through
    // all of them just as its frame is heard. For 144 samples: 73, 73 and 1, and 72 + 72 + 0 =
    // 144.
    mBoxLength[0] = std::max(1, (mLookAhead + 2) / 2);
    mBoxLength[1] = std::max(1, (mLookAhead + 2) - mBoxLength[0]);
    mBoxLength[2] = 1;
    for (int k = 0; k < 3; ++k) mBoxScale[k] = 1.0 / mBoxLength[k];
    // Hold plus look-ahead, 1200 + 144 + 1 = 1345 at 48 kHz. The sum is formed in 64 bits before
    // it is capped to the queue.
    const std::int64_t window = static_cast<std::int64_t>(mGainHoldLength) + mLookAhead + 1;
    mMinimum.SetWindow(static_cast<int>(std::min<std::int64_t>(kQueueLength - 1, window)));
    LoudnessMeter::Section shelf, highPass;
    LoudnessMeter::DesignKWeighting(fs, shelf, highPass);
    for (auto* weighting : {&mLevels.dryWeighting, &mLevels.outWeighting})
        for (auto& channel : *weighting) channel = {shelf, highPass};
    // Has to come last: the box sums are set from the lengths chosen above.
    Reset();
}

void WetPeakGuard::Reset() noexcept {
    mLevels.matchGain = mLevels.matchTarget = 1.0;
    mLevels.heldPeak = 0.0;
    mLevels.peakHoldCount = 0;
    mLevels.dryLongTerm = mLevels.outLongTerm = mLevels.dryGated = mLevels.outGated = 0.0;
    mLevels.drySum = mLevels.outSum = 0.0;
    mLevels.blockCount = 0;
    // Clears only the filter states; the coefficients Prepare designed stay.
    for (auto* weighting : {&mLevels.dryWeighting, &mLevels.outWeighting})
        for (auto& channel : *weighting)
            for (LoudnessMeter::Section& s : channel) s.s1 = s.s2 = 0.0;
    // The first gain ring marks the border in the storage: signals before it become silence,
    // factors from it onwards become 1.
    double* const gainsBegin = mDryGainRing;
    std::fill(mStorage.data(), gainsBegin, 0.0);
    std::fill(gainsBegin, mStorage.data() + mStorage.size(), 1.0);
    mPosition = 0;
    mFollowing = false;
    SetGainPath(1.0);
}

void WetPeakGuard::SetGainPath(double gain) noexcept {
    mReleasedGain = mSmoothedGain = mHeldMinimum = mGain = gain;
    mGainHoldCount = 0;
    for (double* history : mBoxHistory) std::fill(history, history + kRingLength, gain);
    // Each sum must equal the total of its history's newest entries, as LookAheadGain only adds
    // and subtracts from it. For gain 0.5 and length 73 that is 36.5.
    for (int k = 0; k < 3; ++k) mBoxSum[k] = gain * mBoxLength[k];
    mSinceRecount = 0;
    mMinimum.Reset();
}

void WetPeakGuard::StoreFrame(const double* dry, const double* wet, const double* aux, double dryGain,
                              double outFactor, double outLevel) noexcept {
    // Writes both channels even for a mono frame, so that a later change of channel count cannot
    // bring back old samples.
    for (int c = 0; c < kMaxChannels; ++c) {
        mDryRing[c][mPosition] = dry[c];
        mWetRing[c][mPosition] = wet[c];
        mAuxRing[c][mPosition] = aux[c];
    }
    mDryGainRing[mPosition] = dryGain;
    mOutFactorRing[mPosition] = outFactor;
    mOutLevelRing[mPosition] = outLevel;
}

void WetPeakGuard::Follow(int numChannels, const double* dryIn, double dryGainIn, const double* wetIn,
                          double outLevelIn, const double* auxIn) noexcept {
    mFollowing = true;
    if (mLookAhead == 0) return;
    const int n = std::clamp(numChannels, 1, kMaxChannels);
    double dry[kMaxChannels] = {}, wet[kMaxChannels] = {}, aux[kMaxChannels] = {};
    for (int c = 0; c < n; ++c) {
        dry[c] = finiteOrZero(dryIn[c]);
        wet[c] = finiteOrZero(wetIn[c]);
        if (auxIn) aux[c] = finiteOrZero(auxIn[c]);
    }
    // The output factor waits for the match gain Wake brings.
    StoreFrame(dry, wet, aux, finiteOrZero(dryGainIn), 1.0, finiteOrZero(outLevelIn));
    // The mask wraps 2047 + 1 to 0, which needs a ring length that is a power of two.
    mPosition = (mPosition + 1) & kRingMask;
}

void WetPeakGuard::Wake(const WetPeakGuard& heard) noexcept {
    if (!mFollowing) return;
    mFollowing = false;
    // This copies filter coefficients and the block count too, so both guards must be prepared for
    // the same rate.
    mLevels = heard.mLevels;
    // The frames still in the delay are heard with the factor the adopted match gain gives.
    for (int j = 1; j <= mLookAhead; ++j) {
        const std::int32_t at = (mPosition - j) & kRingMask;
        // Same formula as in Process, replacing the 1.0 that Follow stored. Level 0.8 with match
        // gain 0.5 gives 0.4; with 1.5 it is limited to 1.
        mOutFactorRing[at] = std::min(1.0, std::max(mOutLevelRing[at], 0.0) * mLevels.matchGain);
    }
    // Refills the box histories as well, which stood still while Follow moved the write position.
    SetGainPath(heard.mGain);
}

// Sums afresh to drop the rounding errors that running adds and subtracts pile up. It must run
// after the current entry is written and before the position advances.
void WetPeakGuard::RecountBoxes() noexcept {
    for (int k = 0; k < 3; ++k) {
        double sum = 0.0;
        for (int j = 0; j < mBoxLength[k]; ++j) sum += mBoxHistory[k][(mPosition - j) & kRingMask];
        mBoxSum[k] = sum;
    }
}

void WetPeakGuard::LookAheadGain(double v) noexcept {
    // The smallest gain solved within the window, then three running averages of it: the gain is fully down
    // L samples after the frame that needed it, when that frame leaves the delay.
    double smoothed = -mMinimum.Push(-v);
    for (int k = 0; k < 3; ++k) {
        double* history = mBoxHistory[k];
        // The newest value enters and the one a box length back leaves. If the input drops from 1
        // to 0.27 with length 73, the sum goes from 73 to 72.27 and the average to 0.99.
        mBoxSum[k] += smoothed - history[(mPosition - mBoxLength[k]) & kRingMask];
        history[mPosition] = smoothed;
        smoothed = mBoxSum[k] * mBoxScale[k];
    }
    if (++mSinceRecount >= kRecountInterval) {
        mSinceRecount = 0;
        RecountBoxes();
    }
    // Rises slowly towards 1 but is capped by the smoothed minimum, so a fall is followed at once
    // and only the return is slowed.
    mReleasedGain = std::min(mReleasedGain + (1.0 - mReleasedGain) * mGainRelease, smoothed);
    mGain = std::max(mReleasedGain, 0.0);
}

void WetPeakGuard::HeldGain(double v) noexcept {
    // A deeper cut starts the hold anew; one equal to the held minimum does not.
    if (v < mHeldMinimum) {
        mHeldMinimum = v;
        mGainHoldCount = mGainHoldLength;
    } else if (mGainHoldCount > 0) {
        --mGainHoldCount;
        v = mHeldMinimum;
    } else {
        // Here v is at or above the held minimum, so this can only raise it.
        mHeldMinimum += (std::min(v, 1.0) - mHeldMinimum) * mGainRelease;
        v = mHeldMinimum;
    }
    // Only the fall is smoothed here, since the rise was already slowed above. During that fall
    // the gain is still above v, which is what the lower ceiling makes room for.
    if (mSmoothedGain > v)
        mSmoothedGain += (v - mSmoothedGain) * mGainAttack;
    else
        mSmoothedGain = v;
    mGain = mSmoothedGain;
}

void WetPeakGuard::EndBlock() noexcept {
    const double dryPower = mLevels.drySum / mBlockLength;
    if (dryPower > kAbsoluteGate) {
        approach(mLevels.dryLongTerm, dryPower, mLongTermRate);
        // The long-term power has already taken in this block. From 0.01, a block of 0.0005 moves
        // it to about 0.00988; the gate is then 0.000988 and the block does not count. A first
        // block sets the long-term power itself and so passes.
        if (dryPower > kRelativeGate * mLevels.dryLongTerm) approach(mLevels.dryGated, dryPower, mGatedRate);
    }
    const double outPower = mLevels.outSum / mBlockLength;
    if (outPower > kAbsoluteGate) {
        approach(mLevels.outLongTerm, outPower, mLongTermRate);
        if (outPower > kRelativeGate * mLevels.outLongTerm) approach(mLevels.outGated, outPower, mGatedRate);
    }
    mLevels.drySum = mLevels.outSum = 0.0;
    // The square root turns a power ratio into an amplitude gain: gated powers of 0.01 dry and
    // 0.09 out ask for 0.333, which is limited to 0.501.
    mLevels.blockCount = 0;
    // The gated powers move only here, so the gain they ask for is found once a block.
    if (mLevels.dryGated > 0.0 && mLevels.outGated > 0.0)
        mLevels.matchTarget = std::clamp(std::sqrt(mLevels.dryGated / mLevels.outGated), kMatchMinimum, kMatchMaximum);
}

void WetPeakGuard::Process(int numChannels, const double* dryIn, double dryGainIn, const double* wetIn,
                           double outLevelIn, double* out, const double* auxIn, double* dryOut, double* auxOut) noexcept {
    const int n = std::clamp(numChannels, 1, kMaxChannels);
    double dry[kMaxChannels] = {}, wet[kMaxChannels] = {}, aux[kMaxChannels] = {};
    bool hasWet = false;
    double peak = 0.0;
    for (int c = 0; c < n; ++c) {
        dry[c] = finiteOrZero(dryIn[c]);
        wet[c] = finiteOrZero(wetIn[c]);
        if (auxIn) aux[c] = finiteOrZero(auxIn[c]);
        hasWet = hasWet || wet[c] != 0.0;
        peak = std::max(peak, std::fabs(dry[c]));
    }
    const double dryGain = finiteOrZero(dryGainIn);
    const double outLevel = finiteOrZero(outLevelIn);
    // Uses the match gain left by the previous frame. A negative level counts as 0.
    const double outFactor = std::min(1.0, std::max(outLevel, 0.0) * mLevels.matchGain);

    // The ceiling: the dry peak, held for 3 s and then falling towards the present level.
    if (peak >= mLevels.heldPeak) {
        // An equal peak also lands here and restarts the hold.
        mLevels.heldPeak = peak;
        mLevels.peakHoldCount = mPeakHoldLength;
    } else if (mLevels.peakHoldCount > 0) {
        --mLevels.peakHoldCount;
    } else {
        mLevels.heldPeak = peak + (mLevels.heldPeak - peak) * mPeakRelease;
    }

    double d = dryGain, f = outFactor, e = outLevel;
    if (mLookAhead > 0) {
        // Solved on the incoming frame, before the delay, so the gain has the whole look-ahead to
        // come down.
        LookAheadGain(solveWetGain(n, mLevels.heldPeak, dry, dryGain, wet, outFactor));
        const std::int32_t read = (mPosition - mLookAhead) & kRingMask;
        // The store has to precede the loop below, which reuses dry, wet and aux for the delayed
        // frame.
        StoreFrame(dry, wet, aux, dryGain, outFactor, outLevel);
        for (int c = 0; c < kMaxChannels; ++c) {
            dry[c] = mDryRing[c][read];
            wet[c] = mWetRing[c][read];
            aux[c] = mAuxRing[c][read];
        }
        d = mDryGainRing[read];
        f = mOutFactorRing[read];
        e = mOutLevelRing[read];
        mPosition = (mPosition + 1) & kRingMask;
        for (int c = 0; c < n; ++c) {
            if (dryOut) dryOut[c] = dry[c];
            if (auxOut) auxOut[c] = aux[c];
        }
    } else {
        HeldGain(solveWetGain(n, mLevels.heldPeak * kTrackCeiling, dry, dryGain, wet, outFactor));
        for (int c = 0; c < n; ++c) {
            if (dryOut) dryOut[c] = dry[c];
            if (auxOut && auxIn) auxOut[c] = aux[c];
        }
    }

    for (int c = 0; c < n; ++c) {
        const double mix = d * dry[c] + mGain * wet[c];
        out[c] = f * mix;
        auto& dryK = mLevels.dryWeighting[c];
        auto& outK = mLevels.outWeighting[c];
        const double dryWeighted = LoudnessMeter::RunSection(dryK[1], LoudnessMeter::RunSection(dryK[0], dry[c]));
        // Measures the mix with the plain level e instead of f, so the match gain does not enter
        // the measurement it is derived from.
        const double outWeighted = LoudnessMeter::RunSection(outK[1], LoudnessMeter::RunSection(outK[0], e * mix));
        mLevels.drySum += dryWeighted * dryWeighted;
        mLevels.outSum += outWeighted * outWeighted;
    }
    // Counts frames, not channels: the block power is the channels' powers added together.
    if (++mLevels.blockCount >= mBlockLength) EndBlock();

    if (!hasWet && dryGain == 1.0 && outLevel == 1.0) {
        // Only dry signal passes: glide back to exactly unity.
        mLevels.matchGain += (1.0 - mLevels.matchGain) * mUnityRate;
        // The glide alone only creeps closer; the snap makes the factor exactly 1, so that the dry
        // signal is no longer scaled.
        if (std::fabs(mLevels.matchGain - 1.0) < 1e-12) mLevels.matchGain = 1.0;
    } else if (mLevels.dryGated > 0.0 && mLevels.outGated > 0.0) {
        mLevels.matchGain += (mLevels.matchTarget - mLevels.matchGain) * mMatchRate;
    }
}

void ProcessGuardPair(WetPeakGuard& ahead, WetPeakGuard& direct, const PathSwitch& track, int numChannels,
                      const double* dry, double dryGain, const double* wet, double outLevel, const double* auxIn,
                      double* aheadOut, double* dryOut, double* auxOut, double* directOut) noexcept {
    // Unheard only when the switch rests at the far end. At position 0 with target 1 both guards
    // are heard, so direct wakes on the fade's first frame.
    const bool aheadHeard = !(track.position >= 1.0 && track.target >= 1.0);
    const bool directHeard = !(track.position <= 0.0 && track.target <= 0.0);
    // Both wakes come before either Process. Copied afterwards, the levels would already hold this
    // frame, and the woken guard would count it again.
    if (aheadHeard) ahead.Wake(direct);
    if (directHeard) direct.Wake(ahead);
    if (aheadHeard)
        ahead.Process(numChannels, dry, dryGain, wet, outLevel, aheadOut, auxIn, dryOut, auxOut);
    else
        ahead.Follow(numChannels, dry, dryGain, wet, outLevel, auxIn);
    // The direct guard delays nothing, so the auxiliary and dry outputs are left to the look-ahead
    // guard.
    if (directHeard)
        direct.Process(numChannels, dry, dryGain, wet, outLevel, directOut, nullptr, nullptr, nullptr);
    else
        direct.Follow(numChannels, dry, dryGain, wet, outLevel, nullptr);
}

}  // namespace nuvel
