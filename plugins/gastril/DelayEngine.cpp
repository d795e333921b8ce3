/*
 * Runs a stereo feedback delay: two rings are read behind the write position, filtered by the
 * cuts, driven, then limited and written back with the input, while the same wet signal goes
 * through width, ducking and mix to the outputs. ApplySettings mostly sets targets, and ProcessRun
 * moves the smoothed values towards them sample by sample. Process splits the block into runs
 * short enough that a run's reads do not need its own writes. Prepare must precede processing at a
 * new rate, as it derives the coefficients and clears the state. PredictRepeats and TailSeconds
 * work from their arguments alone.
 */
#include "plugins/gastril/DelayEngine.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "dsp/core/DenormalGuard.h"
#include "dsp/saturation/SaturationOutput.h"
#include "dsp/fx/FxCommon.h"
#include "dsp/fx/Interpolation.h"
#include "dsp/core/Rounding.h"

namespace nuvel {
namespace {

// 5 s at 192 kHz, the drive's 10 samples and the deepest wow, with room for the cubic's neighbours.
constexpr std::uint32_t kRingLength = nextPowerOfTwo(960000 + 64);
// Samples between two looks at the smoothed cutoffs, so that a sweep does not redesign the filters
// at each sample.
constexpr int kControlInterval = 16;
// The drive stage's clean and clipped signals leave this many samples late.
constexpr double kDriveLatency = 10.0;
// The read stays this far behind the write position, so that the cubic's newer neighbour is written already;
// only rates under about 3 kHz come near it with the shortest time and the deepest wow.
constexpr double kMinReadPosition = 2.0;
constexpr double kMaxTapeStep = 0.25;
constexpr double kWowHz = 0.55;
// Peak deviation at full wow, 57.6 samples at 48 kHz.
constexpr double kWowDepthSeconds = 0.0012;
constexpr double kWowNoiseHz = 1.7;
constexpr double kPresenceThreshold = 0.001;

// A NaN or infinity let into the rings would circulate with the feedback, so the input passes
// through here first.
double finiteOrZero(double x) noexcept { return std::isfinite(x) ? x : 0.0; }

// The upper cap matters because the ring length is fixed: a higher rate would ask for more samples
// than it holds.
double validRate(double sampleRate) noexcept {
    return std::isfinite(sampleRate) && sampleRate > 0.0 ? std::min(sampleRate, DelayEngine::kMaxSampleRate) : 48000.0;
}

// The continuous fields and their ranges.
struct SettingRange {
    double DelaySettings::*field;
    double lo;
    double hi;
};
// A new continuous field needs a row here, or sanitizeDelaySettings passes it on unchecked.
constexpr SettingRange kSettingRanges[] = {
    {&DelaySettings::timeMs, DelayEngine::kMinDelayMs, DelayEngine::kMaxDelayMs},
    {&DelaySettings::feedbackNorm, 0.0, 1.1},
    {&DelaySettings::lowCutHz, 20.0, 2000.0},
    {&DelaySettings::highCutHz, 1000.0, 20000.0},
    {&DelaySettings::driveNorm, 0.0, 1.0},
    {&DelaySettings::wowNorm, 0.0, 1.0},
    {&DelaySettings::widthNorm, 0.0, 1.0},
    {&DelaySettings::duckNorm, 0.0, 1.0},
    {&DelaySettings::duckReleaseMs, 50.0, 2000.0},
    {&DelaySettings::mixNorm, 0.0, 1.0},
};

// The drive's curve: a knee of 1 (hardness 0), the negative side scaled by 1 / 1.1, unit ceiling, no dead zone.
SaturationShape driveShape() noexcept {
    SaturationShape shape;
    shape.hardness = 0.0;
    shape.asymmetry = 0.1;
    shape.ceiling = 1.0;
    shape.mix = 1.0;
    shape.deadZone = 0.0;
    shape.knee = -1.0;
    return shape;
}

// The second-order Butterworth sections of the loop at a frequency, as the bilinear transform maps them.
std::complex<double> butterworthAt(double hz, double cutoffHz, double sampleRate, bool isHighPass) noexcept {
    // The ratio of the two prewarped frequencies is 1 at the cutoff, where the magnitude is 1 /
    // sqrt(2), or -3 dB, for both filter types. The caps keep both tangents below their pole at
    // half the sample rate.
    const double w = std::tan(std::numbers::pi * std::min(hz, 0.4999 * sampleRate) / sampleRate) /
                     std::tan(std::numbers::pi * std::min(cutoffHz, 0.49 * sampleRate) / sampleRate);
    const std::complex<double> denominator(1.0 - w * w, std::numbers::sqrt2 * w);
    return (isHighPass ? -w * w : 1.0) / denominator;
}

}  // namespace

DelaySettings sanitizeDelaySettings(const DelaySettings& in) noexcept {
    const DelaySettings defaults;
    DelaySettings s = in;
    s.note = std::clamp(s.note, 0, kNumDelayNotes - 1);
    if (!std::isfinite(s.tempoBpm) || !(s.tempoBpm > 0.0)) s.tempoBpm = defaults.tempoBpm;
    if (s.timeChange != 1) s.timeChange = 0;
    // The default replaces a non-finite value before the clamp, since a clamp would let a NaN
    // through.
    for (const SettingRange& range : kSettingRanges)
        s.*range.field = std::clamp(finiteOr(s.*range.field, defaults.*range.field), range.lo, range.hi);
    return s;
}

double delayTimeMs(const DelaySettings& settings) noexcept {
    double ms = finiteOr(settings.timeMs, DelaySettings{}.timeMs);
    if (settings.timeMode == 1) {
        const int note = std::clamp(settings.note, 0, kNumDelayNotes - 1);
        ms = noteLengthMs(kDelayNotes[note].beats, settings.tempoBpm);
        // Doubled before the final clamp, so a long note at half time still ends at kMaxDelayMs at
        // most.
        if (settings.isHalfTime) ms *= 2.0;
    }
    return std::clamp(ms, DelayEngine::kMinDelayMs, DelayEngine::kMaxDelayMs);
}

// The value depends on the seed and the index alone, so any point can be drawn again in any order.
// Index -1, needed at the very start, simply wraps in the unsigned multiplication.
double WowNoise::Draw(std::int64_t k) const noexcept {
    const std::uint64_t s = mSeed;
    const std::uint64_t key = (s | s << 32) ^ (static_cast<std::uint64_t>(k) * 0x9e3779b97f4a7c15ull);
    return signedUnitDraw(mixBits64(key));
}

// Smooth noise through one random point per whole x: at x = 2.25 the curve runs a quarter of the
// way from point 2 to point 3, with points 1 and 4 shaping it. The four points are kept until x
// enters another interval, so most calls at audio rate draw nothing.
double WowNoise::Value(double x) noexcept {
    const double whole = std::floor(x);
    const std::int64_t a = static_cast<std::int64_t>(whole);
    if (!mHasPoints || mPointsAt != a) {
        for (int j = 0; j < 4; ++j) mPoints[j] = Draw(a - 1 + j);
        mPointsAt = a;
        mHasPoints = true;
    }
    // The cubic can overshoot its points; the clamp keeps the wow within the depth that RunLength
    // allows for.
    return std::clamp(catmullRom(mPoints[0], mPoints[1], mPoints[2], mPoints[3], x - whole), -1.0, 1.0);
}

DelayEngine::DelayEngine() {
    // One allocation serves both rings, which are attached to its two halves; resizing it later
    // would leave them with stale pointers.
    mStorage.assign(2 * static_cast<std::size_t>(kRingLength), 0.0f);
    mRings[0].Attach(mStorage.data(), kRingLength);
    mRings[1].Attach(mStorage.data() + kRingLength, kRingLength);
    for (Smoother& smoother : mSmoothers) smoother.snap = 1e-12;
    mDriveStage.SetParams(driveShape());
    // Only the low-latency path: its clean signal is the 10-sample dry.
    mDriveStage.isFirOn = false;
    mDriveStage.isIirOn = true;
    mDriveStage.isReadingOn = false;
    Prepare(48000.0);
}

// Settings survive a rate change: mSettings is applied again once the new rate is stored, because
// the target delay is counted in samples. Reset comes last so that the smoothers start on those
// targets instead of gliding to them.
void DelayEngine::Prepare(double sampleRate, int /*maxFrames*/) noexcept {
    mSampleRate = validRate(sampleRate);
    const double fs = mSampleRate;
    for (Smoother& smoother : mSmoothers) smoother.SetTime(0.02, fs);
    mDelayFade.SetTime(0.05, fs);
    // One-pole coefficient for a 75 ms time constant: at 48 kHz that is 3600 samples, and the
    // remaining distance shrinks by about 1/3600 per sample.
    mGlideCoefficient = std::exp(-1.0 / (0.075 * fs));
    mCuts.SetRate(fs);
    for (PathSwitch* fade : {&mPingPong, &mOffWeight}) fade->SetTime(PathSwitch::kDefaultTimeSeconds, fs);
    mDriveStage.Prepare(fs, 20.0);
    mWowStep = kWowHz / fs;
    mPresenceRelease = std::exp(-1.0 / (0.3 * fs));
    mPresenceCoefficient = std::exp(-1.0 / (0.1 * fs));
    mLimiterRelease = std::exp(-1.0 / (0.15 * fs));
    mDuck.Prepare(fs, mSettings.duckReleaseMs);
    mMeters.Prepare(fs);
    ApplySettings(mSettings);
    Reset();
}

void DelayEngine::ApplySettings(const DelaySettings& settings) noexcept {
    const DelaySettings s = sanitizeDelaySettings(settings);
    mSmoothers[kFeedback].SetTarget(s.feedbackNorm);
    mSmoothers[kDrive].SetTarget(s.driveNorm);
    mSmoothers[kWow].SetTarget(s.wowNorm);
    mSmoothers[kWidth].SetTarget(s.widthNorm);
    mSmoothers[kMix].SetTarget(s.mixNorm);
    mSmoothers[kDuck].SetTarget(s.duckNorm);
    // The cutoffs are smoothed as logarithms, so a sweep moves evenly in octaves rather than in
    // hertz.
    mSmoothers[kLogLowCut].SetTarget(std::log(s.lowCutHz));
    mSmoothers[kLogHighCut].SetTarget(std::log(s.highCutHz));
    mSmoothers[kDryGain].SetTarget(s.isSend ? 0.0 : 1.0);
    mCuts.SetTargets(s.lowCutHz, s.highCutHz);
    mPingPong.SetTarget(s.isPingPong ? 1.0 : 0.0);
    mOffWeight.SetTarget(s.isOn ? 0.0 : 1.0);
    mDuck.SetReleaseMs(s.duckReleaseMs);
    // Changing between fade and tape hands the read position over, so that the new mode starts
    // from where the old one stood or was heading, not from values left over from its last use.
    if (s.timeChange != mTimeChange) {
        if (s.timeChange == 1) {
            // The glide starts where the read is heading.
            mTapeDelay = mTapeTarget = mDelayFade.IsDone() ? mCurrentDelay : mNewDelay;
        } else {
            mCurrentDelay = mNewDelay = mTapeDelay;
            // Marks the fade as finished; StepDelay then starts a new one if the tape had not yet
            // reached the target.
            mDelayFade.SnapTo(1.0);
        }
        mTimeChange = s.timeChange;
    }
    mSettings = s;
    // Rounding to 1/65536 sample removes floating-point residue: 100 ms at 48 kHz becomes exactly
    // 4800, and ReadRings can then take the stored sample without interpolating.
    mTargetDelay = roundHalfAwayFromZero(delayTimeMs(s) * 0.001 * mSampleRate * 65536.0) / 65536.0;
}

void DelayEngine::CheckCuts() noexcept {
    const double logLow = mSmoothers[kLogLowCut].current;
    const double logHigh = mSmoothers[kLogHighCut].current;
    // Exact comparison is intended: cutoffs that have stopped moving cost two compares, and any
    // change at all leads on to the design check.
    if (mAreCutsDesigned && logLow == mSeenLogLowCut && logHigh == mSeenLogHighCut) return;
    mAreCutsDesigned = true;
    mSeenLogLowCut = logLow;
    mSeenLogHighCut = logHigh;
    const double lowCutHz = std::exp(logLow), highCutHz = std::exp(logHigh);
    if (!mCuts.IsDesignedFor(lowCutHz, highCutHz)) mCuts.Design(lowCutHz, highCutHz);
}

// Puts the controls on their targets and restarts the wow phase, sample count and meter sums, but
// leaves the audio in the rings and the filter states alone.
void DelayEngine::SnapToTargets() noexcept {
    for (Smoother& smoother : mSmoothers) smoother.SnapToTarget();
    mDriveStage.SnapSmoothing();
    mCurrentDelay = mNewDelay = mTargetDelay;
    mTapeDelay = mTapeTarget = mTargetDelay;
    mDelayFade.SnapTo(1.0);
    mSeenLogLowCut = mSmoothers[kLogLowCut].current;
    mSeenLogHighCut = mSmoothers[kLogHighCut].current;
    mCuts.Design(std::exp(mSeenLogLowCut), std::exp(mSeenLogHighCut));
    mAreCutsDesigned = true;
    mCuts.SnapBypass();
    for (PathSwitch* fade : {&mPingPong, &mOffWeight}) fade->SnapToTarget();
    // Drive is never negative, so -1 makes the next sample compute the gain and mix afresh.
    mLastDrive = -1.0;
    mWowPhase = 0.0;
    mMeters.RestartFrame();
    mInputPowerSum = mOutputPowerSum = mWetPowerSum[0] = mWetPowerSum[1] = 0.0;
    mSampleCount = 0;
}

// Beyond the snap, this empties what carries sound or level from the past: rings, filters, drive
// stage, envelopes and ducking.
void DelayEngine::Reset() noexcept {
    SnapToTargets();
    for (FloatRing& ring : mRings) ring.Clear();
    mCuts.ClearStates();
    mDriveStage.Reset();
    mWowNoise.Reset();
    mPresenceEnvelope = mPresence = 0.0;
    mLimiterEnvelope = 0.0;
    mDuck.Reset();
}

// Unlike Reset, repeats already in the rings keep sounding.
void DelayEngine::Settle() noexcept { SnapToTargets(); }

// Gives the read position for one sample. Tape mode slides a single read, which bends the pitch;
// fade mode keeps two fixed reads and returns the weight of the new one, with 0 meaning that the
// second read can be skipped.
void DelayEngine::StepDelay(bool isTape, double& delay, double& newDelay, double& newWeight) noexcept {
    newWeight = 0.0;
    if (isTape) {
        if (mTapeDelay != mTargetDelay || mTapeTarget != mTargetDelay) {
            const double follow = 1.0 - mGlideCoefficient;
            mTapeTarget += (mTargetDelay - mTapeTarget) * follow;
            // Two followers in series make the glide start softly, and the clamp bounds its speed.
            // Going from 4800 to 24000 samples takes at least 19200 / 0.25 = 76800 samples, 1.6 s
            // at 48 kHz.
            mTapeDelay += std::clamp((mTapeTarget - mTapeDelay) * follow, -kMaxTapeStep, kMaxTapeStep);
            // Both followers only approach the target, so they are set onto it once within 1e-5
            // sample; the block above is then skipped.
            if (std::fabs(mTapeDelay - mTargetDelay) < 1e-5 && std::fabs(mTapeTarget - mTargetDelay) < 1e-5)
                mTapeDelay = mTapeTarget = mTargetDelay;
        }
        delay = newDelay = mTapeDelay;
        return;
    }
    // A target that changes during a fade waits for the fade to end, so there are never more than
    // two reads to blend.
    if (mDelayFade.IsDone() && mTargetDelay != mCurrentDelay) {
        mNewDelay = mTargetDelay;
        mDelayFade.SnapTo(0.0);
        mDelayFade.SetTarget(1.0);
    }
    delay = mCurrentDelay;
    newDelay = mNewDelay;
    if (mDelayFade.IsDone()) return;
    mDelayFade.Advance();
    newWeight = mDelayFade.Weight();
    // The old position is replaced only after the fade's last weight has been taken, so this
    // sample still blends the proper pair.
    if (mDelayFade.IsDone()) mCurrentDelay = mNewDelay;
}

void DelayEngine::ReadRings(double delaySamples, int pending, double* x) const noexcept {
    // FloatRing::BehindCubic for both rings, the position's whole part and fraction found once. The position
    // is at least kMinReadPosition, so truncation is the floor. The run's pending samples are not written yet,
    // so every sample lies that many writes nearer.
    const double position = std::max(delaySamples - kDriveLatency, kMinReadPosition);
    const std::uint32_t whole = static_cast<std::uint32_t>(position);
    // For a delay of 4800.25 with 3 samples pending, the position is 4790.25 and the read lies at
    // 4787, a quarter of the way to the older sample at 4788.
    const std::uint32_t n = whole - static_cast<std::uint32_t>(pending);
    const double fraction = position - static_cast<double>(whole);
    for (int c = 0; c < 2; ++c) {
        const FloatRing& ring = mRings[c];
        x[c] = ring.Behind(n);
        if (fraction != 0.0) x[c] = catmullRom(ring.Behind(n - 1), x[c], ring.Behind(n + 1), ring.Behind(n + 2), fraction);
    }
}

// Worked at 48 kHz: the reach is 10 + 57.6 + 0.25 * kRun + 3, so full runs need a shortest delay
// of 70.6 + 1.25 * kRun samples. Below that the loop goes one sample at a time. Both modes'
// positions count, whichever is active, which can only make the choice more cautious.
int DelayEngine::RunLength(double wowDepth) const noexcept {
    // A run's reads all come before its writes, so they must lie behind the whole run: the shortest delay the
    // run can reach (a tape glide moves 0.25 samples a sample, the wow at most its depth), less the drive's
    // latency and the cubic's newer neighbour, must be at least the run.
    const double shortest = std::min({mCurrentDelay, mNewDelay, mTapeDelay, mTapeTarget, mTargetDelay});
    const double reach = kDriveLatency + wowDepth + kMaxTapeStep * kRun + 3.0;
    return shortest - reach >= kRun ? kRun : 1;
}

void DelayEngine::Process(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept {
    if (numChannels < 1 || numFrames <= 0) return;
    const DenormalGuard flushDenormals;
    copyExtraChannels(inputs, outputs, numChannels, numFrames);

    const bool isStereo = numChannels >= 2;
    const bool isTape = mTimeChange == 1;
    const double wowDepth = kWowDepthSeconds * mSampleRate;
    for (int done = 0; done < numFrames;) {
        // Asked again for each run, because the positions move while the block is processed.
        const int n = std::min(RunLength(wowDepth), numFrames - done);
        ProcessRun(inputs, outputs, isStereo, isTape, wowDepth, done, n);
        done += n;
    }
}

// Works in three passes over the run: controls and ring reads, then the drive, then feedback, ring
// writes and outputs. The per-sample control values are stored in arrays so that the later passes
// use the values of their own sample. Input is copied before any output of the run is written.
void DelayEngine::ProcessRun(const double* const* inputs, double* const* outputs, bool isStereo, bool isTape,
                             double wowDepth, int offset, int n) noexcept {
    // Each sample's controls, and the loop's reads through the cuts.
    double in[2][kRun], loop[2][kRun], driven[2][kRun], mixes[kRun], gains[kRun], levels[kRun];
    double feedbacks[kRun], presences[kRun], widths[kRun], ducks[kRun], wetMixes[kRun], dryGains[kRun];
    for (int j = 0; j < n; ++j) {
        const int i = offset + j;
        in[0][j] = finiteOrZero(inputs[0][i]);
        // A mono input feeds both lines, so the stereo loop below needs no separate mono path.
        in[1][j] = isStereo ? finiteOrZero(inputs[1][i]) : in[0][j];

        for (Smoother& smoother : mSmoothers) smoother.Step();
        // Counting samples since the last snap, not since the block start, keeps the redesign
        // points independent of the block size.
        if (mSampleCount % kControlInterval == 0) CheckCuts();

        const double level = std::max(std::fabs(in[0][j]), std::fabs(in[1][j]));
        // The envelope jumps up at once and falls with a 0.3 s time constant, so gaps between
        // syllables do not count as silence.
        mPresenceEnvelope = level >= mPresenceEnvelope ? level : (mPresenceEnvelope - level) * mPresenceRelease + level;
        const double presenceGoal = mPresenceEnvelope > kPresenceThreshold ? 1.0 : 0.0;
        mPresence = (mPresence - presenceGoal) * mPresenceCoefficient + presenceGoal;

        double wowOffset = 0.0;
        const double wow = mSmoothers[kWow].current;
        if (wow > 0.0) {
            mWowPhase += mWowStep;
            if (mWowPhase >= 1.0) mWowPhase -= 1.0;
            const double noise = mWowNoise.Value(static_cast<double>(mSampleCount) * kWowNoiseHz / mSampleRate);
            // The weights 0.25 and 0.75 add up to 1, so the offset stays within wow * wowDepth,
            // the bound that RunLength relies on.
            wowOffset = (0.25 * noise + 0.75 * std::sin(2.0 * std::numbers::pi * mWowPhase)) * wow * wowDepth;
        }

        double delay, newDelay, newWeight;
        StepDelay(isTape, delay, newDelay, newWeight);

        mCuts.Advance();

        const double drive = mSmoothers[kDrive].current;
        if (drive != mLastDrive) {
            mLastDrive = drive;
            // Up to 6 dB of gain into the curve: a drive of 0.5 gives 3 dB, a factor of about
            // 1.41. The blend below is already complete at a drive of 0.1.
            mDriveGain = std::pow(10.0, drive * 6.0 * 0.05);
            mDriveMix = std::min(10.0 * drive, 1.0);
        }
        mixes[j] = mDriveMix;
        gains[j] = mDriveGain;

        double x[2];
        // j earlier samples of this run are still unwritten, hence the pending count.
        ReadRings(delay + wowOffset, j, x);
        if (newWeight > 0.0) {
            double xNew[2];
            ReadRings(newDelay + wowOffset, j, xNew);
            for (int c = 0; c < 2; ++c) x[c] += (xNew[c] - x[c]) * newWeight;
        }
        for (int c = 0; c < 2; ++c) {
            loop[c][j] = mCuts.Process(c, x[c]);
            driven[c][j] = loop[c][j] * mDriveGain;
        }

        levels[j] = level;
        feedbacks[j] = mSmoothers[kFeedback].current;
        presences[j] = mPresence;
        widths[j] = mSmoothers[kWidth].current;
        ducks[j] = mSmoothers[kDuck].current;
        wetMixes[j] = mSmoothers[kMix].current;
        dryGains[j] = mSmoothers[kDryGain].current;
        ++mSampleCount;
    }

    // The drive. Without it the loop hears the clean signal alone, so the stage only delays it; its clipping
    // path restarts cleared when the drive returns, while the blend rises from 0 over the drive's smoothing.
    double wets[2][kRun];
    for (int start = 0; start < n;) {
        // The run is divided where the drive starts or stops, so each stretch goes through one of
        // the two paths as a whole.
        const bool isDriven = mixes[start] != 0.0;
        int end = start + 1;
        while (end < n && (mixes[end] != 0.0) == isDriven) ++end;
        if (!isDriven) {
            for (int j = start; j < end; ++j) {
                mDriveStage.AdvanceSmoothing(mixes[j]);
                for (int c = 0; c < 2; ++c) wets[c][j] = mDriveStage.PassDry(c, loop[c][j]);
            }
        } else {
            double iirWet[2][kRun], dry10[2][kRun];
            // The stage gets both versions: the clean signal for the blend and the gained one for
            // clipping.
            const double* dry[2] = {loop[0] + start, loop[1] + start};
            const double* input[2] = {driven[0] + start, driven[1] + start};
            double* wetOut[2] = {iirWet[0], iirWet[1]};
            double* dryOut[2] = {dry10[0], dry10[1]};
            mDriveStage.ProcessIirRun(end - start, mixes + start, dry, input, wetOut, dryOut);
            // The stage's outputs count from the start of the stretch, the control arrays from the
            // start of the run. Dividing by the gain takes the boost out again, so drive adds
            // colour without raising the loop's gain.
            for (int j = start; j < end; ++j)
                for (int c = 0; c < 2; ++c)
                    wets[c][j] = (1.0 - mixes[j]) * dry10[c][j - start] + mixes[j] * iirWet[c][j - start] / gains[j];
        }
        start = end;
    }

    // The feedback into the rings, and the output.
    for (int j = 0; j < n; ++j) {
        const int i = offset + j;
        double wet[2] = {wets[0][j], wets[1][j]};
        // Above 100 % the loop swells while the voice sings and falls to 2 - feedback once it is gone.
        double feedback = feedbacks[j];
        // With a feedback of 1.1, a presence of 1 keeps 1.1, 0.5 gives 1.0 and 0 gives 0.9, so the
        // loop dies away after the voice stops.
        if (feedback > 1.0) feedback = (2.0 * std::clamp(presences[j], 0.0, 1.0) - 1.0) * (feedback - 1.0) + 1.0;
        double fbL = feedback * wet[0], fbR = feedback * wet[1];
        const double loopPeak = std::max(std::fabs(fbL), std::fabs(fbR));
        mLimiterEnvelope = loopPeak >= mLimiterEnvelope ? loopPeak : (mLimiterEnvelope - loopPeak) * mLimiterRelease + loopPeak;
        // Both sides are divided by the same envelope, which preserves their balance. As the
        // envelope is never below the current peak, neither side leaves here above 1.
        if (mLimiterEnvelope > 1.0) {
            fbL /= mLimiterEnvelope;
            fbR /= mLimiterEnvelope;
        }

        // Ping-pong: the mono input enters the left line only and the feedback crosses sides.
        mPingPong.Advance();
        const double p = mPingPong.Weight();
        const double inL = in[0][j], inR = in[1][j];
        const double straightL = fbL + inL, straightR = fbR + inR;
        // At p = 1 the left line holds the mono input plus the right feedback, and the right line
        // the left feedback alone; at p = 0 each line keeps its own side.
        mRings[0].Write(straightL + (((inL + inR) * 0.5 + fbR) - straightL) * p);
        mRings[1].Write(straightR + (fbL - straightR) * p);

        // Width comes after the ring writes, so it shapes what is heard without building up from
        // repeat to repeat.
        const double mid = (wet[0] + wet[1]) * 0.5;
        const double side = (wet[0] - wet[1]) * 0.5 * widths[j];
        wet[0] = mid + side;
        wet[1] = mid - side;

        const double duckGain = mDuck.Process(levels[j], ducks[j]);

        const double mix = wetMixes[j];
        // At a mix of 0.5 both gains are 1. At 0.25 the wet gain is 0.5 and the dry gain stays 1;
        // the upper half of the range lowers the dry signal instead.
        const double wetGain = std::min(2.0 * mix, 1.0);
        const double dryGain = std::min(2.0 * (1.0 - mix), 1.0) * dryGains[j];
        mOffWeight.Advance();
        const double off = mOffWeight.Weight();
        double out[2], wetSample[2];
        for (int c = 0; c < 2; ++c) {
            wetSample[c] = duckGain * wet[c];
            if (std::fabs(wetSample[c]) < 1e-30) wetSample[c] = 0.0;
            out[c] = wetGain * wetSample[c] + dryGain * in[c][j];
            // Blends with the plain input, not the scaled dry signal, so send mode does not mute
            // the sound when the delay is off. The loop keeps running meanwhile.
            out[c] = blendPaths(out[c], in[c][j], off);
        }
        outputs[0][i] = out[0];
        if (isStereo) outputs[1][i] = out[1];

        // The louder side's power counts, so material on one side reads the same as on both.
        mInputPowerSum += std::max(inL * inL, inR * inR);
        mOutputPowerSum += isStereo ? std::max(out[0] * out[0], out[1] * out[1]) : out[0] * out[0];
        mWetPowerSum[0] += wetSample[0] * wetSample[0];
        mWetPowerSum[1] += isStereo ? wetSample[1] * wetSample[1] : wetSample[0] * wetSample[0];
        if (mMeters.CountSample()) {
            const std::int32_t length = mMeters.FrameLength();
            mMeters.Push({MeterRing::LevelDb(mInputPowerSum, length), MeterRing::LevelDb(mOutputPowerSum, length),
                          MeterRing::LevelDb(mWetPowerSum[0], length), MeterRing::LevelDb(mWetPowerSum[1], length)});
            mInputPowerSum = mOutputPowerSum = mWetPowerSum[0] = mWetPowerSum[1] = 0.0;
        }
    }
}

// Estimates the audible repeats at 1 kHz. The first has passed the cuts once, and each later one
// is multiplied by feedback times the cuts' gain. With open cuts and a feedback of 0.5 the levels
// run 0, -6, -12 dB and so on, and 10 repeats fit above -60 dB. Returns how many entries were
// written.
int DelayEngine::PredictRepeats(const DelaySettings& settings, double sampleRate, int maxCount, double* timesMs,
                                double* levelsDb, std::int32_t* sides) noexcept {
    const DelaySettings s = sanitizeDelaySettings(settings);
    const double fs = validRate(sampleRate);
    const double intervalMs = delayTimeMs(s);
    std::complex<double> loop = 1.0;
    if (s.lowCutHz > 20.0) loop *= butterworthAt(1000.0, s.lowCutHz, fs, true);
    if (s.highCutHz < 20000.0) loop *= butterworthAt(1000.0, s.highCutHz, fs, false);
    double v = std::abs(loop);
    const double step = s.feedbackNorm * v;
    int count = 0;
    for (int i = 1; count < maxCount; ++i) {
        const double levelDb = std::min(0.0, 20.0 * std::log10(std::max(v, 1e-12)));
        if (levelDb < -60.0) break;
        timesMs[count] = i * intervalMs;
        levelsDb[count] = levelDb;
        // Side 0 is the left line, which ping-pong feeds first, 1 the right, and 2 stands for
        // both.
        sides[count] = s.isPingPong ? (i - 1) % 2 : 2;
        ++count;
        v *= step;
    }
    return count;
}

double DelayEngine::TailSeconds(const DelaySettings& settings, double sampleRate) noexcept {
    // The presence lets go of a full-scale voice in 1.9 s (0.3 s release down to the threshold, 500 times lower)
    // and its 0.1 s follower then crosses the middle within 0.1 s: until then a feedback above 100 % still swells.
    constexpr double kLetGoSeconds = 2.5;
    // The loop at its limit: the limiter holds the feedback at full scale, and the input adds to it.
    constexpr double kStartLevel = 2.0;
    constexpr double kSilentLevel = 1e-6;
    // The cuts' and the drive stage's own ringing after the last repeat: 0.26 s measured to -120 dBFS for a
    // full-scale sine at a feedback of 0.
    constexpr double kRingSeconds = 0.35;
    constexpr int kNumProbes = 96;
    const DelaySettings s = sanitizeDelaySettings(settings);
    if (!s.isOn) return 0.0;
    const double fs = validRate(sampleRate);
    double cutsPeak = 0.0;
    // The feedback lasts longest where the cuts weaken it least, so the largest gain over a
    // logarithmic grid sets the decay.
    for (int k = 0; k < kNumProbes; ++k) {
        const double hz = 20.0 * std::pow(1000.0, k / double(kNumProbes - 1)); // 20 Hz .. 20 kHz
        std::complex<double> loop = 1.0;
        if (s.lowCutHz > 20.0) loop *= butterworthAt(hz, s.lowCutHz, fs, true);
        if (s.highCutHz < 20000.0) loop *= butterworthAt(hz, s.highCutHz, fs, false);
        cutsPeak = std::max(cutsPeak, std::abs(loop));
    }
    const bool swells = s.feedbackNorm > 1.0;
    const double loopGain = (swells ? 2.0 - s.feedbackNorm : s.feedbackNorm) * cutsPeak;
    // A loop that does not lose level has no finite tail, as with a feedback of 1 and both cuts
    // open.
    if (loopGain >= 1.0) return std::numeric_limits<double>::infinity();
    const double intervalSeconds = delayTimeMs(s) / 1000.0 + kWowDepthSeconds;
    // For a loop gain of 0.5 the fall from 2 to 1e-6 takes 21 repeats. With a 500 ms delay the
    // tail is then 0.5012 * 22 + 0.35, about 11.4 s; the extra interval covers the first repeat.
    const double numRepeats = loopGain > 0.0 ? std::ceil(std::log(kSilentLevel / kStartLevel) / std::log(loopGain)) : 0.0;
    return (swells ? kLetGoSeconds : 0.0) + intervalSeconds * (numRepeats + 1.0) + kRingSeconds;
}

}  // namespace nuvel
