/*
 * Runs audio through the designed network, then through tube harmonics at twice the sample rate
 * and at the plain rate, and blends both results with the dry signal. SetParams only moves
 * targets; Process walks the smoothers and ramps towards them in chunks of at most kControlBlock
 * samples. ProcessNetwork turns moving controls into fresh designs and glides the active
 * coefficients to each. Prepare must run when the sample rate changes, since the fit grid, the
 * smoothing times and the harmonics stages depend on it.
 */
#include "plugins/eskari/EskariEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "dsp/core/DenormalGuard.h"

namespace nuvel {

using namespace eskari;

namespace {

constexpr double kSmoothingSeconds = 0.02;
constexpr double kRampSeconds = 0.03;
// Samples between designs and also the length of the crossfade, so one glide ends on the sample
// before the next design can start.
constexpr int kDesignInterval = 32;
// The dry delay's read lags its write by 128 - 60 = 68 samples.
constexpr int kDryReadOffset = 60;
// The offset and the latency have to change together, or the dry signal no longer lines up with
// the oversampled path.
static_assert(128 - kDryReadOffset == EskariEngine::kLatency);

// Limits to [lo, hi]; not a number becomes lo.
double Clamp(double v, double lo, double hi) noexcept { return v >= lo ? (v > hi ? hi : v) : lo; }
int32_t ClampIndex(int32_t v, int32_t top) noexcept { return v < 0 ? 0 : (v > top ? top : v); }
double Finite(double x) noexcept { return std::isfinite(x) ? x : 0.0; }

EskariSettings Clamped(EskariSettings s) noexcept
{
    s.lowBoost = Clamp(s.lowBoost, 0.0, 10.0);
    s.lowAtten = Clamp(s.lowAtten, 0.0, 10.0);
    s.lowFreqIndex = ClampIndex(s.lowFreqIndex, 3);
    s.highBandwidth = Clamp(s.highBandwidth, 0.0, 10.0);
    s.highBoost = Clamp(s.highBoost, 0.0, 10.0);
    s.highFreqIndex = ClampIndex(s.highFreqIndex, 6);
    s.highAtten = Clamp(s.highAtten, 0.0, 10.0);
    s.attenFreqIndex = ClampIndex(s.attenFreqIndex, 2);
    s.mix = Clamp(s.mix, 0.0, 1.0);
    // Through Clamp a NaN trim becomes -12 dB, the quietest setting.
    s.outputTrimDb = Clamp(s.outputTrimDb, -12.0, 12.0);
    return s;
}

} // namespace

NetworkSetup eskari::settingsToSetup(const EskariSettings& s) noexcept
{
    // The indexes are limited here as well because computeEskariCurve passes settings that have
    // not been through Clamped, and they select table entries.
    return {s.lowBoost,
            s.lowAtten,
            kLowFreqsHz[ClampIndex(s.lowFreqIndex, 3)],
            s.highBandwidth,
            s.highBoost,
            kHighFreqsHz[ClampIndex(s.highFreqIndex, 6)],
            s.highAtten,
            kAttenFreqsHz[ClampIndex(s.attenFreqIndex, 2)]};
}

EskariEngine::EskariEngine()
{
    // The targets must exist before Prepare, whose Reset snaps the smoothers to them and designs
    // the first network.
    SetParams(EskariSettings{});
    Prepare(48000.0, kControlBlock);
}

void EskariEngine::SetParams(const EskariSettings& settings) noexcept
{
    mSettings = Clamped(settings);
    const EskariSettings& s = mSettings;
    mSmoothers[kLowBoostS].SetTarget(s.lowBoost);
    mSmoothers[kLowAttenS].SetTarget(s.lowAtten);
    mSmoothers[kBandwidthS].SetTarget(s.highBandwidth);
    mSmoothers[kHighBoostS].SetTarget(s.highBoost);
    mSmoothers[kHighAttenS].SetTarget(s.highAtten);
    // Frequencies glide in octaves, so the midpoint between 100 and 400 Hz is 200 Hz rather than
    // 250. SmoothedSetup converts back with exp2.
    mSmoothers[kLowOctS].SetTarget(std::log2(kLowFreqsHz[s.lowFreqIndex]));
    mSmoothers[kHighOctS].SetTarget(std::log2(kHighFreqsHz[s.highFreqIndex]));
    mSmoothers[kAttenOctS].SetTarget(std::log2(kAttenFreqsHz[s.attenFreqIndex]));
    mSmoothers[kMixS].SetTarget(s.mix);
    // The trim is smoothed as a linear factor: +6 dB becomes about 1.995.
    mSmoothers[kGainS].SetTarget(std::pow(10.0, 0.05 * s.outputTrimDb));
    mTrackRamp.SetTarget(s.track ? 1.0 : 0.0);
    // The ramp runs towards bypass: 1 is the unprocessed signal, 0 the equaliser.
    mBypassRamp.SetTarget(s.eqIn ? 0.0 : 1.0);
}

void EskariEngine::Prepare(double sampleRate, int maxBlockSize) noexcept
{
    (void)maxBlockSize; // the work runs in control blocks of 64 whatever the host's block size
    // A rate that is zero, negative or NaN falls back to 48 kHz, as everything below divides by it
    // or scales with it.
    mSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    for (Smoother& s : mSmoothers)
        s.SetTime(kSmoothingSeconds, mSampleRate);
    buildFitGrid(mGrid, mSampleRate);
    prepareHarmonicsStage(mHarmonics2x, 2.0 * mSampleRate);
    prepareHarmonicsStage(mHarmonics1x, mSampleRate);
    mTrackRamp.SetTime(kRampSeconds, mSampleRate);
    mBypassRamp.SetTime(kRampSeconds, mSampleRate);
    Reset();
}

NetworkSetup EskariEngine::SmoothedSetup() const noexcept
{
    return {mSmoothers[kLowBoostS].current,       mSmoothers[kLowAttenS].current,
            std::exp2(mSmoothers[kLowOctS].current), mSmoothers[kBandwidthS].current,
            mSmoothers[kHighBoostS].current,      std::exp2(mSmoothers[kHighOctS].current),
            mSmoothers[kHighAttenS].current,      std::exp2(mSmoothers[kAttenOctS].current)};
}

void EskariEngine::RebuildNetwork() noexcept
{
    // When the design is not finite, mTarget keeps its earlier set and the lines below make that
    // one active. Copying it to all three sets and ending the crossfade makes the change
    // immediate.
    buildNetworkSections(SmoothedSetup(), mGrid, mTarget);
    mFrom = mTarget;
    mActive = mTarget;
    mCrossfadeRemaining = 0;
    mNetworkDirty = false;
}

void EskariEngine::Reset() noexcept
{
    // Snapping comes before the rebuild because the design reads the smoothers' current values,
    // not their targets.
    for (Smoother& s : mSmoothers)
        s.SnapToTarget();
    RebuildNetwork();
    for (int c = 0; c < 2; ++c) {
        mNetwork[c].Reset();
        mOversampling[c].Clear();
        mDryDelay[c] = DryDelay{};
    }
    mHarmonics2x.Clear();
    mHarmonics1x.Clear();
    mTrackRamp.SnapTo(mSettings.track ? 1.0 : 0.0);
    mBypassRamp.SnapTo(mSettings.eqIn ? 0.0 : 1.0);
    mSampleCounter = 0;
    RebuildNetwork();
}

void EskariEngine::SnapToTargets() noexcept
{
    // Jumps to the current settings like Reset, but leaves the filter states, delays and harmonics
    // stages alone, so sound already in them carries on.
    for (Smoother& s : mSmoothers)
        s.SnapToTarget();
    RebuildNetwork();
    mTrackRamp.SnapToTarget();
    mBypassRamp.SnapToTarget();
}

void EskariEngine::ProcessNetwork(int numChannels, int n) noexcept
{
    // With no control moving and no crossfade left, the coefficients are constant for the whole
    // chunk and the per-sample work can be skipped.
    bool isResting = !mNetworkDirty && mCrossfadeRemaining == 0;
    for (int k = 0; k < kNetworkSmoothers && isResting; ++k)
        isResting = mSmoothers[k].IsSettled();
    if (isResting) {
        // The counter advances here too, so designs stay on multiples of 32 samples whatever the
        // chunk sizes were.
        mSampleCounter += n;
        for (int c = 0; c < numChannels; ++c)
            mNetwork[c].ProcessBlock(mActive, mProcessed[c], mProcessed[c], n);
        return;
    }
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < kNetworkSmoothers; ++k) {
            mSmoothers[k].Step();
            // The flag collects movement across samples, so a control that moved and settled
            // between two design points still gets a design at the next one.
            mNetworkDirty = mNetworkDirty || !mSmoothers[k].IsSettled();
        }
        if (mSampleCounter % kDesignInterval == 0 && mNetworkDirty) {
            // The glide starts from the set in use, which keeps the coefficients continuous even
            // if the previous glide had not ended.
            mFrom = mActive;
            buildNetworkSections(SmoothedSetup(), mGrid, mTarget);
            mNetworkDirty = false;
            mCrossfadeRemaining = kDesignInterval;
        }
        if (mCrossfadeRemaining > 0) {
            --mCrossfadeRemaining;
            // The count drops first, so the design sample already uses x = 1 - 31/32 = 1/32 and
            // the 32nd sample uses exactly 1, the target itself.
            crossfadeCoefficients(mFrom, mTarget, 1.0 - double(mCrossfadeRemaining) / kDesignInterval, mActive);
        }
        ++mSampleCounter;
        for (int c = 0; c < numChannels; ++c)
            mProcessed[c][i] = mNetwork[c].ProcessSample(mActive, mProcessed[c][i]);
    }
}

void EskariEngine::Process(const double* const* inputs, double* const* outputs, int numChannels,
                           int numFrames) noexcept
{
    const DenormalGuard denormals;
    const int channels = std::min(numChannels, 2);
    // Read once, so the analyser gets either the whole call or none of it.
    const bool isFeedOn = feedOn.load(std::memory_order_relaxed);
    for (int start = 0; start < numFrames; start += kControlBlock) {
        const int n = std::min(kControlBlock, numFrames - start);
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < n; ++i) {
                const double x = inputs[c][start + i];
                mDry[c][i] = x;
                // A NaN or infinity would stay in the recursive filter states long after the bad
                // sample, so the processed path gets 0 instead. mDry keeps the raw value. Copying
                // the chunk before any output is written also lets outputs share the input
                // buffers.
                mProcessed[c][i] = Finite(x);
            }
        }
        ProcessNetwork(channels, n);

        bool needs2x = false;
        for (int i = 0; i < n; ++i) {
            mMix[i] = mSmoothers[kMixS].Step();
            mGain[i] = mSmoothers[kGainS].Step();
            mTrackRamp.Advance();
            mTrackWeight[i] = mTrackRamp.Weight();
            mBypassRamp.Advance();
            mBypassWeight[i] = mBypassRamp.Weight();
            // The oversampled result is needed as soon as one sample in the chunk is not fully on
            // Track. During a ramp both paths are heard.
            needs2x = needs2x || mTrackWeight[i] < 1.0;
        }

        if (isFeedOn && channels > 0) {
            for (int i = 0; i < n; ++i) {
                double sum = 0.0;
                for (int c = 0; c < channels; ++c)
                    sum += Finite(mDry[c][i]);
                // The analyser sees the input before the equaliser, averaged over the channels;
                // non-finite samples count as 0 there.
                analyserRing.Push(float(sum / channels));
            }
        }

        // Each channel's 2x samples in time order (the first of each pair, then the second), so that both
        // channels' harmonics run side by side.
        for (int c = 0; c < channels; ++c) {
            mOversampling[c].Up(mProcessed[c], n, mFirst, mSecond);
            for (int i = 0; i < n; ++i) {
                mUpSequence[c][2 * i] = mFirst[i];
                mUpSequence[c][2 * i + 1] = mSecond[i];
            }
        }
        bool isTrackHeard = false;
        for (int i = 0; i < n; ++i) isTrackHeard = isTrackHeard || mTrackWeight[i] > 0.0;
        if (channels == 2) {
            // The 2x stage runs even when only Track is heard, so its state is current when Track
            // is switched off.
            mHarmonics2x.ProcessTubeBoth(2 * n, mUpSequence[0], mUpSequence[1], mTubeSequence[0], mTubeSequence[1]);
            // A sample whose Track weight is 0 does not read its 1x output: the detectors move the same either way.
            if (isTrackHeard) {
                mHarmonics1x.ProcessTubeBoth(n, mProcessed[0], mProcessed[1], mOutputTrack[0], mOutputTrack[1]);
                for (double* track : mOutputTrack)
                    for (int i = 0; i < n; ++i) track[i] *= mGain[i];
            } else
                mHarmonics1x.UpdateDetectorsBoth(n, mProcessed[0], mProcessed[1]);
        } else {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i) {
                    // The two halves of a pair must go through in time order, because the stage
                    // carries state from sample to sample.
                    mTubeSequence[c][2 * i] = mHarmonics2x.ProcessTube(c, mUpSequence[c][2 * i]);
                    mTubeSequence[c][2 * i + 1] = mHarmonics2x.ProcessTube(c, mUpSequence[c][2 * i + 1]);
                    // Where the weight is 0, mOutputTrack keeps an old value; the mixing loop
                    // below tests the same weight before reading it.
                    if (mTrackWeight[i] > 0.0)
                        mOutputTrack[c][i] = mGain[i] * mHarmonics1x.ProcessTube(c, mProcessed[c][i]);
                    else
                        mHarmonics1x.UpdateDetectors(c, mProcessed[c][i]);
                }
        }

        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < n; ++i) {
                mTubeFirst[i] = mTubeSequence[c][2 * i];
                mTubeSecond[i] = mTubeSequence[c][2 * i + 1];
            }
            mOversampling[c].Down(mTubeFirst, mTubeSecond, n, mDecimated, needs2x);
            // The zeros are never heard: they are written only when each Track weight in the chunk
            // is at least 1, and then the mixing loop replaces y with y1.
            for (int i = 0; i < n; ++i) mOutput2x[c][i] = needs2x ? mGain[i] * mDecimated[i] : 0.0;
            DryDelay& delay = mDryDelay[c];
            double* out = outputs[c] + start;
            for (int i = 0; i < n; ++i) {
                const double x = mDry[c][i];
                // The ring is fed in Track mode too, so the delayed dry signal has its history
                // ready when Track is switched off.
                delay.ring[delay.write] = x;
                // With write at 100, (100 + 60) & 127 is 32, which was written 68 samples earlier.
                // The mask works because the ring length is a power of two.
                const double d = delay.ring[(delay.write + kDryReadOffset) & 127];
                delay.write = (delay.write + 1) & 127;
                const double m = mMix[i];
                const double t = mTrackWeight[i];
                const double b = mBypassWeight[i];
                // Exactly the wet path at full mix: a non-finite input sample reaches the output only where the
                // dry signal is heard.
                double y = blendPaths(d, mOutput2x[c][i], m);
                double r = d;
                // Track pairs its output with the undelayed input x, the oversampled path with the
                // delayed d. The reference r for bypass follows the same weights, so switching the
                // equaliser out does not shift the signal in time.
                if (t > 0.0) {
                    const double y1 = blendPaths(x, mOutputTrack[c][i], m);
                    y = t >= 1.0 ? y1 : (1.0 - t) * y + t * y1;
                    r = t >= 1.0 ? x : (1.0 - t) * d + t * x;
                }
                // Full bypass takes r directly: (1 - b) * y would still be NaN for a non-finite y,
                // even with a factor of 0.
                if (b > 0.0)
                    y = b >= 1.0 ? r : (1.0 - b) * y + b * r;
                out[i] = y;
            }
        }
    }
    // Channels past the second are copied unprocessed. The pointer test matters because memcpy
    // must not be given overlapping buffers.
    for (int c = channels; c < numChannels; ++c)
        if (outputs[c] != inputs[c])
            std::memcpy(outputs[c], inputs[c], sizeof(double) * size_t(numFrames));
}

void computeEskariCurve(const EskariSettings& settings, double sampleRate, float* values, int count, double fMin,
                        double fMax) noexcept
{
    if (count < 1)
        return;
    FitGrid grid;
    grid.Clear();
    buildFitGrid(grid, sampleRate);
    // Starting from identity gives buildNetworkSections a valid set to leave in place if the
    // design is not finite.
    NetworkCoefficients set = NetworkCoefficients::Identity();
    buildNetworkSections(settingsToSetup(settings), grid, set);
    const double g = std::pow(10.0, 0.05 * Clamp(settings.outputTrimDb, -12.0, 12.0));
    const double m = Clamp(settings.mix, 0.0, 1.0);
    for (int i = 0; i < count; ++i) {
        // Points are spaced evenly in octaves: 20 to 20000 Hz in 4 steps gives 20, 200, 2000 and
        // 20000. A single point is handled apart because count - 1 would be 0.
        const double f = count == 1 ? fMin : fMin * std::pow(fMax / fMin, double(i) / (count - 1));
        double a = 1.0;
        // Dry and wet are added as complex values, so phase differences between them show in the
        // curve. The trim acts on the wet part only, as in Process; the harmonics are not
        // included.
        if (settings.eqIn)
            a = std::abs((1.0 - m) + m * g * networkResponseAt(set, f, sampleRate));
        // The floor joins the curve without a step, as 1e-12 is -240 dB. It also catches a NaN
        // magnitude and keeps log10 away from 0.
        values[i] = a > 1e-12 ? float(20.0 * std::log10(a)) : -240.0f;
    }
}

} // namespace nuvel
