/*
 * Runs the audio through eight dynamic cuts in series, on a delayed and an undelayed copy at once.
 * For each sample a cut measures its band on the undelayed copy, turns the excess over its line
 * into a depth in dB, and applies that same depth to both copies; the end of the loop blends the
 * copies, Mix, Listen, Output and bypass. ApplySettings moves targets that Process then steps
 * towards, and Prepare must set the rate before any coefficient is right. Peaks and the dry signal
 * reach the other thread through atomics and a ring.
 */
#include "plugins/hembra/HembraEngine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/DenormalGuard.h"
#include "dsp/core/Rounding.h"
#include "dsp/filters/Svf.h"

namespace nuvel {
namespace {

constexpr double kSineDb = 3.0103;  // a sine of peak amplitude 1 has mean square 1/2: +3.0103 dB reads 0 dB
// Envelopes under this are set to exactly 0, and levelDb answers -240 at or under it, so the
// logarithm never sees zero.
constexpr double kFloor = 1e-24;
constexpr double kLowerRatio = 0.7071067811865476, kUpperRatio = 1.4142135623730951;
constexpr double kNeighbourK = 25.0 / 144.0;  // Q 5.76

// A not-a-number takes the lower bound.
double clampOrLow(double v, double lo, double hi) noexcept { return v == v ? std::clamp(v, lo, hi) : lo; }

// One-pole coefficient: the distance to the target shrinks to 1/e in the given time. 1 ms at 48
// kHz gives exp(-1/48), about 0.979; a time of zero gives 0, an immediate jump.
double coefficientForMs(double ms, double fs) noexcept
{
    return ms > 0.0 && fs > 0.0 ? std::exp(-1.0 / (ms * 0.001 * fs)) : 0.0;
}

double levelDb(double envelope) noexcept { return envelope > kFloor ? 10.0 * std::log10(envelope) + kSineDb : -240.0; }

}  // namespace

HembraEngine::HembraEngine()
{
    Prepare(48000.0, 8192);
}

int HembraEngine::LatencySamples(double sampleRate) noexcept
{
    // The upper clamp keeps the delayed read inside the ring: a delay of kDelaySize would wrap
    // round to the sample just written.
    return std::clamp(roundToInt(0.003 * sampleRate), 1, kDelaySize - 1);
}

// Speed moves both times geometrically: attack from 5 ms to 0.3 ms, release from 120 ms to 25 ms.
// At 0.6 they are about 0.92 ms and 47 ms. The slow follower uses the release time in both
// directions, so it builds up on a lasting excess and hardly on a short peak.
void HembraEngine::SetSpeedCoefficients(double speed) noexcept
{
    const double p = std::clamp(speed, 0.0, 1.0);
    const double attackMs = 5.0 * std::pow(0.06, p);
    const double releaseMs = 120.0 * std::pow(5.0 / 24.0, p);
    mFastAttack = coefficientForMs(attackMs, mSampleRate);
    mFastRelease = coefficientForMs(0.3 * releaseMs, mSampleRate);
    mSlowAttack = coefficientForMs(releaseMs, mSampleRate);
    mSlowRelease = coefficientForMs(releaseMs, mSampleRate);
}

void HembraEngine::Prepare(double sampleRate, int maxBlock) noexcept
{
    mSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    mLatency = LatencySamples(mSampleRate);
    mDetectorCoeff = std::exp(-1.0 / (0.001 * mSampleRate));
    mSurroundCoeff = std::exp(-1.0 / (0.03 * mSampleRate));
    for (Smoother* sm : {&mDepthLimit, &mMix, &mOutputDb, &mListen}) {
        sm->SetTime(0.02, mSampleRate);
        sm->snap = 1e-12;
    }
    for (CutState& cut : mCuts) {
        for (Smoother* sm : {&cut.logFrequency, &cut.width, &cut.onGain}) sm->SetTime(0.02, mSampleRate);
        cut.logFrequency.snap = cut.width.snap = 1e-9;
        cut.onGain.snap = 1e-12;
    }
    // A fade of 30 ms: 1440 samples at 48 kHz, so 1/1440 per sample.
    const double step = 1.0 / std::max(1.0, 0.03 * mSampleRate);
    mTrackFade.step = step;
    mInFade.step = step;
    mMeter.Prepare(mSampleRate);
    // The copy is taken before speed is overwritten, since ApplySettings compares against
    // mSettings. A clamped speed can't equal -1, so the comparison there is sure to fail. Reset
    // comes after, so that the smoothers snap to the targets just set.
    HembraSettings again = mSettings;
    mSettings.speed = -1.0;  // forces the Speed coefficients for the new rate
    ApplySettings(again);
    Reset();
}

void HembraEngine::ApplySettings(const HembraSettings& settings) noexcept
{
    HembraSettings s = settings;
    for (HembraCutSettings& c : s.cuts) {
        c.frequencyHz = clampOrLow(c.frequencyHz, 200.0, 20000.0);
        c.widthOct = clampOrLow(c.widthOct, 0.1, 2.0);
        c.levelDb = clampOrLow(c.levelDb, -36.0, 0.0);
        c.aboveDb = clampOrLow(c.aboveDb, 0.0, 24.0);
        c.lineMode = c.lineMode == 1 ? 1 : 0;
    }
    s.speed = clampOrLow(s.speed, 0.0, 1.0);
    s.depthLimitDb = clampOrLow(s.depthLimitDb, 6.0, 30.0);
    s.mix = clampOrLow(s.mix, 0.0, 1.0);
    s.outputDb = clampOrLow(s.outputDb, -12.0, 12.0);
    s.quality = s.quality == 1 ? 1 : 0;
    for (int i = 0; i < kNumCuts; ++i) {
        CutState& cut = mCuts[i];
        const HembraCutSettings& c = s.cuts[i];
        // The logarithms and powers in this loop are recomputed on a change alone. The remembered
        // values start outside the clamped ranges, so the first call computes all of them.
        if (c.frequencyHz != cut.frequencyHzUsed) {
            cut.logFrequency.SetTarget(std::log(c.frequencyHz));
            cut.frequencyHzUsed = c.frequencyHz;
        }
        cut.width.SetTarget(c.widthOct);
        // Switching a cut off just moves this target to 0; Process keeps the cut running until the
        // gain has arrived there, which avoids a jump.
        cut.onGain.SetTarget(c.on ? 1.0 : 0.0);
        if (c.levelDb != cut.levelDbUsed) {
            // The line as a mean square, so that Process can compare envelopes without a
            // logarithm: -20 dB becomes about 0.005.
            cut.lineEnvelope = std::pow(10.0, (c.levelDb - kSineDb) / 10.0);
            cut.levelDbUsed = c.levelDb;
        }
        if (c.aboveDb != cut.aboveDbUsed) {
            cut.aboveRatio = std::pow(10.0, c.aboveDb / 10.0);
            cut.aboveDbUsed = c.aboveDb;
        }
    }
    mDepthLimit.SetTarget(s.depthLimitDb);
    mMix.SetTarget(s.mix);
    mOutputDb.SetTarget(s.outputDb);
    mListen.SetTarget(s.listen ? 1.0 : 0.0);
    if (s.speed != mSettings.speed) SetSpeedCoefficients(s.speed);
    // Weight 0 is the undelayed path and 1 the delayed one; for mInFade, 0 is the processed signal
    // and 1 the dry one.
    mTrackFade.SetTarget(s.track ? 0.0 : 1.0);
    mInFade.SetTarget(s.in ? 0.0 : 1.0);
    // Stored last, because the speed test above needs the previous record.
    mSettings = s;
}

// Forgets the filter memory, envelopes and followers, and marks the cut as not designed, so its
// next use starts from silence with fresh coefficients. The published peaks stay for the reader;
// Reset restores those itself.
void HembraEngine::ClearCut(CutState& cut) noexcept
{
    for (int ch = 0; ch < kMaxChannels; ++ch)
        cut.detector[ch] = cut.detector2[ch] = cut.lowerDetector[ch] = cut.upperDetector[ch] = cut.cutDelayed[ch] =
            cut.cutUndelayed[ch] = SvfState{};
    cut.bandEnvelope = cut.surroundEnvelope = 0.0;
    cut.fastFollower = cut.slowFollower = cut.cutDb = 0.0;
    cut.isDesigned = false;
    cut.designedLogFrequency = cut.designedWidth = -1.0;
}

void HembraEngine::Reset() noexcept
{
    SnapSmoothers();
    for (CutState& cut : mCuts) {
        ClearCut(cut);
        cut.peakCutDb.store(0.0f, std::memory_order_relaxed);
        cut.peakLevelDb.store(-120.0f, std::memory_order_relaxed);
        cut.surroundingDb.store(-120.0f, std::memory_order_relaxed);
    }
    for (int ch = 0; ch < kMaxChannels; ++ch) {
        // With the ring zeroed, the delayed path gives silence for the first mLatency samples.
        std::fill(std::begin(mDelay[ch]), std::end(mDelay[ch]), 0.0);
        mDelayIndex[ch] = 0;
    }
}

void HembraEngine::SnapSmoothers() noexcept
{
    for (Smoother* sm : {&mDepthLimit, &mMix, &mOutputDb, &mListen}) sm->SnapToTarget();
    for (CutState& cut : mCuts)
        for (Smoother* sm : {&cut.logFrequency, &cut.width, &cut.onGain}) sm->SnapToTarget();
    mTrackFade.SnapToTarget();
    mInFade.SnapToTarget();
}

void HembraEngine::Design(CutState& cut) noexcept
{
    const double f = std::exp(cut.logFrequency.current);
    const double w = cut.width.current;
    // Keeps the tangent away from its pole at half the sample rate. At 44.1 kHz the limit is 19845
    // Hz, so a cut set to 20000 Hz is designed there.
    const double limit = 0.45 * mSampleRate;
    auto design = [&](double hz, double k) {
        const double g = std::tan(std::numbers::pi * std::min(hz, limit) / mSampleRate);
        SvfCoefficients c;
        c.k = k;
        c.a1 = 1.0 / (1.0 + g * (g + k));
        c.a2 = g * c.a1;
        c.a3 = g * c.a2;
        return c;
    };
    // Turns a width in octaves into the damping k = 1/Q. The default 0.25 octave gives about
    // 0.1735, close to the fixed k of the two neighbours.
    cut.centre = design(f, 2.0 * std::sinh(0.5 * std::numbers::ln2 * w));
    cut.lower = design(f * kLowerRatio, kNeighbourK);
    cut.upper = design(f * kUpperRatio, kNeighbourK);
    // Process compares these exact values with the smoothers, so the filters are redesigned per
    // sample while a control moves and left alone once it rests.
    cut.designedLogFrequency = cut.logFrequency.current;
    cut.designedWidth = w;
    cut.isDesigned = true;
}

void HembraEngine::Process(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept
{
    DenormalGuard guard;
    const int n = std::clamp(numChannels, 0, kMaxChannels);
    // Energies are averaged over the channels, so one depth serves them all and the cuts don't
    // shift the stereo image.
    const double share = n > 0 ? 1.0 / n : 0.0;
    const bool isHigh = mSettings.quality == 1;
    double blockCut[kNumCuts], blockEnvelope[kNumCuts];
    std::fill(std::begin(blockCut), std::end(blockCut), 0.0);
    std::fill(std::begin(blockEnvelope), std::end(blockEnvelope), 0.0);
    double dry[kMaxChannels], dryDelayed[kMaxChannels], u[kMaxChannels], v[kMaxChannels];
    const int mask = kDelaySize - 1;

    for (int i = 0; i < numFrames && n > 0; ++i) {
        const double depthLimit = mDepthLimit.Step();
        const double mix = mMix.Step();
        const double outputDb = mOutputDb.Step();
        const double listen = mListen.Step();
        const double outputGain = outputDb == 0.0 ? 1.0 : std::pow(10.0, outputDb / 20.0);
        mTrackFade.Advance();
        mInFade.Advance();
        const double t = mTrackFade.Weight(), b = mInFade.Weight();

        for (int ch = 0; ch < n; ++ch) {
            // Non-finite input is heard and metered as 0 too: it would otherwise pass the dry terms unchanged.
            const double x = inputs[ch][i];
            const double guarded = std::isfinite(x) ? x : 0.0;
            mDelay[ch][mDelayIndex[ch]] = guarded;
            // The current sample is written before this read, and the mask wraps a negative
            // position: index 10 with latency 144 reads slot 890.
            const double delayed = mDelay[ch][(mDelayIndex[ch] - mLatency) & mask];
            mDelayIndex[ch] = (mDelayIndex[ch] + 1) & mask;
            // The cuts change u and v in place, while dry and dryDelayed keep the input for
            // working out what was removed.
            dry[ch] = u[ch] = guarded;
            dryDelayed[ch] = v[ch] = delayed;
        }

        double largestCut = 0.0;
        const bool isLast = i == numFrames - 1;
        for (int ci = 0; ci < kNumCuts; ++ci) {
            CutState& cut = mCuts[ci];
            const HembraCutSettings& cs = mSettings.cuts[ci];
            // Stepped before the skip below, so the smoothers of an idle cut still follow their
            // targets.
            const double onGain = cut.onGain.Step();
            cut.logFrequency.Step();
            cut.width.Step();
            // Both tests are needed: a cut being switched on may still have gain 0, and one being
            // switched off must fade out first. The isDesigned flag makes the clearing happen
            // once, not on each idle sample.
            if (onGain <= 0.0 && !cs.on) {
                if (cut.isDesigned) ClearCut(cut);
                continue;
            }
            if (!cut.isDesigned || cut.logFrequency.current != cut.designedLogFrequency ||
                cut.width.current != cut.designedWidth)
                Design(cut);
            const SvfCoefficients& c = cut.centre;
            double bandSum = 0.0, lowerSum = 0.0, upperSum = 0.0;
            const bool sticksOut = cs.lineMode == 1;
            for (int ch = 0; ch < n; ++ch) {
                // Here u already carries the cuts before this one, so a cut reacts to what they
                // have left. This pass must finish before u is changed further down.
                double e = c.k * svfStep(c.a1, c.a2, c.a3, c.k, u[ch], cut.detector[ch].s1, cut.detector[ch].s2).bp;
                // High sends the band through the same filter a second time, which narrows what
                // the detector hears; the audible cut keeps its shape.
                if (isHigh) e = c.k * svfStep(c.a1, c.a2, c.a3, c.k, e, cut.detector2[ch].s1, cut.detector2[ch].s2).bp;
                bandSum += e * e;
                if (sticksOut) {
                    const SvfCoefficients& lo = cut.lower;
                    const SvfCoefficients& up = cut.upper;
                    const double el =
                        lo.k * svfStep(lo.a1, lo.a2, lo.a3, lo.k, u[ch], cut.lowerDetector[ch].s1, cut.lowerDetector[ch].s2).bp;
                    const double eu =
                        up.k * svfStep(up.a1, up.a2, up.a3, up.k, u[ch], cut.upperDetector[ch].s1, cut.upperDetector[ch].s2).bp;
                    lowerSum += el * el;
                    upperSum += eu * eu;
                }
            }
            const double mean = bandSum * share;
            cut.bandEnvelope = mean + (cut.bandEnvelope - mean) * mDetectorCoeff;
            if (cut.bandEnvelope < kFloor) cut.bandEnvelope = 0.0;
            blockEnvelope[ci] = std::max(blockEnvelope[ci], cut.bandEnvelope);

            // How far the band is over its line, in dB; levels are only taken as logarithms when it is over.
            double over = 0.0;
            if (sticksOut) {
                // Mean energy of the two bands half an octave below and above the centre.
                const double m = share * (lowerSum + upperSum) * 0.5;
                cut.surroundEnvelope = m + (cut.surroundEnvelope - m) * mSurroundCoeff;
                if (cut.surroundEnvelope < kFloor) cut.surroundEnvelope = 0.0;
                // The zero test covers a silent surrounding. Against a band at 0 dB and a margin
                // of 6 dB, over becomes 234 dB, which the depth limit then holds; with both
                // envelopes silent it is minus the margin, so nothing is cut.
                if (cut.bandEnvelope > cut.surroundEnvelope * cut.aboveRatio || cut.surroundEnvelope == 0.0)
                    over = levelDb(cut.bandEnvelope) - (levelDb(cut.surroundEnvelope) + cs.aboveDb);
                if (isLast) {
                    cut.surroundingDb.store(static_cast<float>(levelDb(cut.surroundEnvelope)), std::memory_order_relaxed);
                    cut.lineDb.store(static_cast<float>(levelDb(cut.surroundEnvelope) + cs.aboveDb),
                                     std::memory_order_relaxed);
                }
            } else {
                if (cut.bandEnvelope > cut.lineEnvelope) over = levelDb(cut.bandEnvelope) - cs.levelDb;
                if (isLast) cut.lineDb.store(static_cast<float>(cs.levelDb), std::memory_order_relaxed);
            }
            // With a limit of 12 dB, a band 8 dB over its line asks for 8 dB and one 15 dB over
            // asks for 12. Scaling by onGain fades the depth when the cut is switched: halfway, 12
            // becomes 6.
            const double target = over > 0.0 ? onGain * std::min(over, depthLimit) : 0.0;

            auto follow = [&](double& follower, double attack, double release) {
                const double coeff = target > follower ? attack : release;
                follower = target + coeff * (follower - target);
                // Lands exactly on the target, since the approach alone might never get there.
                if (std::fabs(follower - target) <= 1e-12) follower = target;
            };
            follow(cut.fastFollower, mFastAttack, mFastRelease);
            follow(cut.slowFollower, mSlowAttack, mSlowRelease);
            // The deeper follower wins: the fast one catches short peaks and lets go quickly,
            // while the slow one holds the cut through a lasting resonance.
            cut.cutDb = std::max(cut.fastFollower, cut.slowFollower);
            // Drops the inaudible tail to exactly 0, so the gain below is 0 and an idle cut passes
            // its samples unchanged.
            if (target == 0.0 && cut.cutDb < 0.02) cut.fastFollower = cut.slowFollower = cut.cutDb = 0.0;

            // The share of the band to add back, negative for a cut: 6 dB gives about -0.499, 12
            // dB about -0.749.
            const double g = cut.cutDb == 0.0 ? 0.0 : std::pow(10.0, -cut.cutDb / 20.0) - 1.0;
            for (int ch = 0; ch < n; ++ch) {
                // Both filters run even when g is 0. Their memory then matches the signal when a
                // cut begins or Track fades to the other path.
                const double bpv = c.k * svfStep(c.a1, c.a2, c.a3, c.k, v[ch], cut.cutDelayed[ch].s1, cut.cutDelayed[ch].s2).bp;
                const double bpu =
                    c.k * svfStep(c.a1, c.a2, c.a3, c.k, u[ch], cut.cutUndelayed[ch].s1, cut.cutUndelayed[ch].s2).bp;
                v[ch] += g * bpv;
                u[ch] += g * bpu;
            }
            largestCut = std::max(largestCut, cut.cutDb);
            blockCut[ci] = std::max(blockCut[ci], cut.cutDb);
        }

        double largestIn = 0.0, largestOut = 0.0, sumDry = 0.0;
        for (int ch = 0; ch < n; ++ch) {
            double d, p;
            // The ends of the fade pick one path without arithmetic, so no rounding enters. Dry
            // and processed always come from the same path: their difference would otherwise
            // contain the delay as well as the cuts.
            if (t <= 0.0) {
                d = dry[ch];
                p = u[ch];
            } else if (t >= 1.0) {
                d = dryDelayed[ch];
                p = v[ch];
            } else {
                d = dry[ch] + t * (dryDelayed[ch] - dry[ch]);
                p = u[ch] + t * (v[ch] - u[ch]);
            }
            const double removed = p - d;
            // With d = 1 and p = 0.4, removed is -0.6: Mix at 0.5 gives 0.7, and Listen in full
            // gives 0.6, the part taken away.
            double y = removed == 0.0 ? d : d + removed * mix;
            if (listen >= 1.0)
                y = -removed;
            else if (listen > 0.0)
                y += listen * (-removed - y);
            if (outputGain != 1.0) y *= outputGain;
            // Comes after the output gain, so the bypassed signal is the plain input at the
            // current latency.
            if (b >= 1.0)
                y = d;
            else if (b > 0.0)
                y += b * (d - y);
            outputs[ch][i] = y;
            largestIn = std::max(largestIn, d * d);
            largestOut = std::max(largestOut, y * y);
            sumDry += d;
        }
        mMeter.Push(b >= 1.0 ? 0.0 : largestCut, largestIn, largestOut);
        const uint64_t written = mFindRing.writeCount.load(std::memory_order_relaxed);
        // The acquire pairs with the release in DrainFindRing, so a slot is reused only after it
        // was read. The entry is written before the count is released; when the ring is full the
        // new sample is dropped.
        if (written - mFindRing.readCount.load(std::memory_order_acquire) < HembraFindRing::kSize) {
            mFindRing.entries[written % HembraFindRing::kSize] = static_cast<float>(share * sumDry);
            mFindRing.writeCount.store(written + 1, std::memory_order_release);
        }
    }

    if (numFrames > 0 && n > 0) {
        for (int ci = 0; ci < kNumCuts; ++ci) {
            CutState& cut = mCuts[ci];
            const float cutPeak = static_cast<float>(blockCut[ci]);
            const float levelPeak = static_cast<float>(levelDb(blockEnvelope[ci]));
            // Only this thread raises the peaks; the reader swaps them back to their rest values.
            float seen = cut.peakCutDb.load(std::memory_order_relaxed);
            // The reader may reset the peak between the load and the exchange. A failed exchange
            // reloads seen and the test runs again, so this block's peak isn't lost.
            while (cutPeak > seen && !cut.peakCutDb.compare_exchange_weak(seen, cutPeak, std::memory_order_relaxed)) {
            }
            seen = cut.peakLevelDb.load(std::memory_order_relaxed);
            while (levelPeak > seen && !cut.peakLevelDb.compare_exchange_weak(seen, levelPeak, std::memory_order_relaxed)) {
            }
        }
    }
    for (int ch = kMaxChannels; ch < numChannels; ++ch)
        if (inputs[ch] != outputs[ch]) std::copy(inputs[ch], inputs[ch] + numFrames, outputs[ch]);
}

// Reading and restarting a peak is one exchange, so a peak raised meanwhile counts for this call
// or the next. A second consumer would take peaks away from the first.
void HembraEngine::TakeCutReadings(HembraCutReading* out) noexcept
{
    for (int ci = 0; ci < kNumCuts; ++ci) {
        CutState& cut = mCuts[ci];
        out[ci].cutDb = cut.peakCutDb.exchange(0.0f, std::memory_order_relaxed);
        out[ci].bandLevelDb = cut.peakLevelDb.exchange(-120.0f, std::memory_order_relaxed);
        out[ci].lineDb = cut.lineDb.load(std::memory_order_relaxed);
        out[ci].surroundingDb = cut.surroundingDb.load(std::memory_order_relaxed);
    }
}

}  // namespace nuvel
