/*
 * Turns input blocks into compressed output: SetParams makes smoothed targets of the settings, and
 * ProcessChunk steps them per sample to feed the detector, the colour stages and the final mix. An
 * oversampled path with delayed gains and a low-latency path with undelayed gains share one
 * detector and one set of control arrays. Prepare sets what depends on the sample rate and ends in
 * Reset, so it must run before audio at a new rate. While the mono shortcut is active, channel 0's
 * results serve both outputs, and Reset is the one step that can turn it on again.
 */
#include "plugins/jossel/FetCompressor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "dsp/core/DenormalGuard.h"
#include "dsp/core/Rounding.h"
#include "dsp/saturation/HarmonicsLanes.h"

namespace nuvel {
namespace {

constexpr double kMinus18Db = 0.12589254117941673;  // 10^(-0.9)

// Into [lo, hi]; below lo or not a number gives lo.
inline double clampLow(double v, double lo, double hi) noexcept { return !(v >= lo) ? lo : (v > hi ? hi : v); }

// Amplitude decibels, so 20 dB gives a factor of 10 and -6 dB about 0.5.
inline double dbToGain(double db) noexcept { return std::pow(10.0, db / 20.0); }

// One NaN or infinity would otherwise stay in the recursive filters and smoothed levels long after
// the sample has passed.
inline double sanitised(double x) noexcept { return std::isfinite(x) ? x : 0.0; }

}  // namespace

namespace {

// What one advance of the colour state hands to the shaping formula; c2 is c squared, used for
// both the level detectors and the harmonics.
struct ColourStep {
    double c;    // the input bounded to +-1.5
    double c2;
    double low;  // the low-pass output
};

// The single place where the scalar colour state moves. fetColour and advanceFetColour both go
// through it, which is why a silent stage ends in the same state as a heard one.
inline ColourStep colourStep(HarmonicsStage& stage, int channel, double x) noexcept
{
    HarmonicsChannel& ch = stage.channels[channel];
    const double c = std::clamp(x, -1.5, 1.5);
    const double c2 = c * c;
    // A one-pole average written as (state - new) * k + new. A state that already equals the input
    // stays there exactly, because the difference is 0.
    ch.inputMeanSquare = (ch.inputMeanSquare - c2) * stage.inputSmoothing + c2;   // 30 ms
    ch.shapeMeanSquare = (ch.shapeMeanSquare - c2) * stage.shapeSmoothing + c2;   // 50 ms
    // The low-pass takes the unbounded x, not c; fetColour bounds its output afterwards.
    return {c, c2, harmonicsLowpass(ch, x)};
}

}  // namespace

double fetColour(HarmonicsStage& stage, int channel, double x, double drive) noexcept
{
    const ColourStep s = colourStep(stage, channel, x);
    const HarmonicsChannel& ch = stage.channels[channel];
    // The ratio reaches its cap of 2 at an RMS of about 0.252. At an RMS of 0.063 it is 0.5, and a
    // drive of 2.5 then gives u = 1.25.
    const double u = std::min(2.0, std::sqrt(ch.inputMeanSquare) / kMinus18Db) * drive;
    const double l = std::clamp(s.low, -1.5, 1.5);
    // Raises the low cubic term's factor from 0.15 to 0.225 once the drive is above 1, which ratio
    // setting 4 and ramps to or from it bring about.
    const double w = drive > 1.0 ? 1.5 : 1.0;
    // Subtracting the slow mean from c squared keeps the even term from adding a constant offset:
    // for a steady input the two become equal and the term fades to 0. The cubic term at c = 0.5
    // and u = 2 takes away 0.11 * 2 * 0.125 = 0.0275.
    return x + 0.053 * u * (s.c2 - ch.shapeMeanSquare) - 0.11 * u * s.c2 * s.c - 0.15 * w * l * l * l;
}

void advanceFetColour(HarmonicsStage& stage, int channel, double x) noexcept { colourStep(stage, channel, x); }

#if defined(__SSE2__)
// fetColour's steps in the same order in both lanes.
void fetColourBoth(HarmonicsStage& stage, int n, const double* x0, const double* x1, const double* drive, double* y0,
                   double* y1) noexcept
{
    using namespace lanes;
    // The stage's state is worked on in this copy for the whole run, so the stage itself is out of
    // date until StoreInto.
    HarmonicsLanes state(stage);
    const auto times = [](double k, __m128d v) { return _mm_mul_pd(_mm_set1_pd(k), v); };
    for (int i = 0; i < n; ++i) {
        const __m128d x = pairOf(x0[i], x1[i]);
        const __m128d c = clamp(x, -1.5, 1.5);
        const __m128d c2 = _mm_mul_pd(c, c);
        // References, not copies: the updates below must land in state to carry over to the next
        // sample.
        __m128d& fast = state.inputMeanSquare;
        __m128d& slow = state.shapeMeanSquare;
        fast = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(fast, c2), state.inputSmoothing), c2);
        slow = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(slow, c2), state.shapeSmoothing), c2);
        const __m128d lp = state.Lowpass(x);
        // Comes after both levels and the low-pass have moved, so a run without output leaves the
        // same state as one with output. Neither drive nor y1 is touched in that case.
        if (y0 == nullptr) continue;
        const __m128d d = _mm_set1_pd(drive[i]);
        const __m128d u = _mm_mul_pd(minOf(2.0, _mm_div_pd(_mm_sqrt_pd(fast), _mm_set1_pd(kMinus18Db))), d);
        const __m128d l = clamp(lp, -1.5, 1.5);
        // Plain scalar, since both lanes share the sample's drive.
        const double w = drive[i] > 1.0 ? 1.5 : 1.0;
        const __m128d even = _mm_mul_pd(times(0.053, u), _mm_sub_pd(c2, slow));
        const __m128d odd = _mm_mul_pd(_mm_mul_pd(times(0.11, u), c2), c);
        // The constant 0.15 * w is formed first and then multiplied by l three times, the order in
        // which the scalar expression is evaluated. Regrouping could change the last bit and break
        // the match with fetColour.
        const __m128d lowOdd = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(_mm_set1_pd(0.15 * w), l), l), l);
        const __m128d y = _mm_sub_pd(_mm_sub_pd(_mm_add_pd(x, even), odd), lowOdd);
        y0[i] = low(y);
        y1[i] = high(y);
    }
    // Without this the stage would keep the levels and filter state from before the run.
    state.StoreInto(stage);
}
#else
void fetColourBoth(HarmonicsStage& stage, int n, const double* x0, const double* x1, const double* drive, double* y0,
                   double* y1) noexcept
{
    // Each channel has its own state in the stage, so alternating between them per sample gives
    // the same result as running one after the other.
    for (int i = 0; i < n; ++i) {
        if (y0 == nullptr) {
            advanceFetColour(stage, 0, x0[i]);
            advanceFetColour(stage, 1, x1[i]);
        } else {
            y0[i] = fetColour(stage, 0, x0[i], drive[i]);
            y1[i] = fetColour(stage, 1, x1[i], drive[i]);
        }
    }
}
#endif

// Builds the normal equations of a weighted fit over 512 frequencies, solves them for the taps and
// scales the result. The taps array needs room for kVintageMaxTaps values, since the unused tail
// is written too.
int designVintageFir(double sampleRate, double* taps) noexcept
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    // Gives 3 taps at 44100 and 48000, 5 at 96000 and 10 at 192000.
    const int n = std::clamp(roundToInt(2.0 * rate / 44100.0 + 1.0), 3, kVintageMaxTaps);
    // The wanted delay in samples, a fraction at common rates: 0.336 at 48000.
    const double d = 7e-6 * rate;
    const double corner = std::tan(0.55031299884311);  // 15450 Hz at 88200 Hz
    double a[kVintageMaxTaps][kVintageMaxTaps] = {};
    double b[kVintageMaxTaps] = {};
    // The points run evenly from 0 to half the rate, both ends included, as v = 511 lands on rate
    // / 2.
    for (int v = 0; v < 512; ++v) {
        const double f = v * (rate / 2.0) / 511.0;
        // Errors above 20 kHz count for a fiftieth, so the few taps are spent on the range below.
        const double weight = f <= 20000.0 ? 1.0 : 0.02;
        double target = 0.0;
        // The tangent grows without bound towards 44100 Hz, and beyond it the curve would mirror
        // and rise again. The target therefore stays 0 from just below that point, which matters
        // for rates above 88.2 kHz.
        if (f < 44055.9) {
            // At 15450 Hz r is 1 and the target 1 / sqrt(2), about 0.707.
            const double r = std::tan(std::numbers::pi * f / 88200.0) / corner;
            target = 1.0 / std::sqrt(1.0 + r * r * r * r * r * r);
        }
        const double w = 2.0 * std::numbers::pi * f / rate;
        for (int i = 0; i < n; ++i) {
            // Depends on i - k alone, which makes the matrix symmetric.
            for (int k = 0; k < n; ++k) a[i][k] += weight * std::cos((i - k) * w);
            b[i] += weight * target * std::cos((i - d) * w);
        }
    }
    // A tiny addition to the diagonal, about a billionth of the largest possible entry, keeps the
    // system solvable when the equations are nearly dependent.
    for (int i = 0; i < n; ++i) a[i][i] += 5.12e-7;
    // Gaussian elimination with partial pivoting, then back substitution.
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        // Taking the largest entry in the column as divisor limits the growth of rounding errors.
        for (int row = col + 1; row < n; ++row)
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
        if (pivot != col) {
            // Swaps whole rows of the array; the right-hand side has to follow or the equations
            // would no longer match.
            std::swap(a[pivot], a[col]);
            std::swap(b[pivot], b[col]);
        }
        for (int row = col + 1; row < n; ++row) {
            const double factor = a[row][col] / a[col][col];
            for (int k = col; k < n; ++k) a[row][k] -= factor * a[col][k];
            b[row] -= factor * b[col];
        }
    }
    double sum = 0.0;
    // Runs from the last unknown upwards, because each row needs the taps with higher indices
    // already solved.
    for (int i = n - 1; i >= 0; --i) {
        double v = b[i];
        for (int k = i + 1; k < n; ++k) v -= a[i][k] * taps[k];
        taps[i] = v / a[i][i];
        sum += taps[i];
    }
    // The fit alone only approximates a gain of 1 at DC; dividing by the sum sets it, so Vintage
    // does not shift the level of low frequencies.
    for (int i = 0; i < n; ++i) taps[i] /= sum;
    for (int i = n; i < kVintageMaxTaps; ++i) taps[i] = 0.0;
    return n;
}

// The order counts. The ratio values are set by hand because SetParams starts a ramp only when the
// index differs from the stored one, and with defaults both are 0. Prepare comes last, since it
// reads the settings and its Reset snaps the smoothers.
FetCompressor::FetCompressor() : mMeters()
{
    mRatioOld = mRatioNew = mRatioNow = ratioSetting(0);
    SetParams(JosselSettings{});
    Prepare(48000.0);
}

// Works on a clamped copy and stores it in mSettings near the end, so the comparisons before that
// still see the previous settings. Not-a-number values fall to the lower limit of their range.
void FetCompressor::SetParams(const JosselSettings& raw) noexcept
{
    JosselSettings s = raw;
    s.inputDb = clampLow(s.inputDb, -20.0, 40.0);
    s.outputDb = s.wideGain ? clampLow(s.outputDb, -54.0, 44.0) : clampLow(s.outputDb, -30.0, 20.0);
    s.headroomDb = clampLow(s.headroomDb, 0.0, 30.0);
    s.attackKnob = clampLow(s.attackKnob, 1.0, 7.0);
    s.releaseKnob = clampLow(s.releaseKnob, 1.0, 7.0);
    s.mix = clampLow(s.mix, 0.0, 1.0);
    // An index out of range falls back to 0, not to the nearest valid choice.
    if (s.ratioIndex < 0 || s.ratioIndex > 4) s.ratioIndex = 0;
    if (s.sidechainFilter < 0 || s.sidechainFilter > 2) s.sidechainFilter = 0;

    if (!s.autoLevel) mAutoLevelDb = 0.0;
    // Headroom and the Auto Level offset are taken off here and put back on the output. With input
    // 10, headroom 6, offset 2 and output 0, the gains are +2 dB and +8 dB, still 10 dB together.
    mInputGain.SetTarget(dbToGain(s.inputDb - s.headroomDb - mAutoLevelDb));
    mOutputGain.SetTarget(dbToGain(s.headroomDb + s.outputDb + mAutoLevelDb));
    mVoicing.SetTarget(s.voicing == 1 ? 1.0 : 0.0);
    mMix.SetTarget(s.mix);
    // Smoothed as a logarithm so that a knob move passes through equal ratios of time;
    // ProcessChunk takes the exponential.
    mAttackLog.SetTarget(std::log(attackSeconds(s.attackKnob)));
    mReleaseLog.SetTarget(std::log(releaseSeconds(s.releaseKnob)));
    mTrack.SetTarget(s.track ? 1.0 : 0.0);
    if (s.ratioIndex != mSettings.ratioIndex) {
        // Starts from the present blend, not from the previous target, so a change in the middle
        // of a ramp does not jump.
        mRatioOld = mRatioNow;
        mRatioNew = ratioSetting(s.ratioIndex);
        mRatioRamp = 0.0;
    }
    // Has to be taken before mSettings is overwritten on the next line.
    const bool isNewSidechain = s.sidechainFilter != mSettings.sidechainFilter;
    mSettings = s;
    if (isNewSidechain) mDetector.SetSidechainFilter(s.sidechainFilter, true);
}

void FetCompressor::Prepare(double sampleRate) noexcept
{
    mSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const double rate = mSampleRate;
    for (Smoother* s : {&mInputGain, &mOutputGain, &mMix, &mAttackLog, &mReleaseLog}) s->SetTime(0.02, rate);
    // Hands over the choice without a crossfade; the detector's own Prepare then designs the
    // filter again for the new rate.
    mDetector.SetSidechainFilter(mSettings.sidechainFilter, false);
    // The detector and the oversampled colour see two samples per host sample, hence the doubled
    // rate.
    mDetector.Prepare(2.0 * rate);
    prepareHarmonicsStage(mColourOversampled, 2.0 * rate, 90.0);
    prepareHarmonicsStage(mColourTrack, rate, 90.0);
    mTrack.SetTime(PathSwitch::kDefaultTimeSeconds, rate);
    mVoicing.SetTime(PathSwitch::kDefaultTimeSeconds, rate);
    mVintageCount = designVintageFir(rate, mVintageTaps);
    mLoudness.Prepare(rate);
    mMeters.Prepare(rate);
    // The ratio ramp lasts 30 ms, which is 1440 steps at 48000.
    mRatioStep = 1.0 / (0.03 * rate);
    Reset();
}

// Moves the two gain targets by opposite amounts and leaves the glide to the smoothers, so the
// drive changes without a step in level.
void FetCompressor::ApplyAutoLevelOffset(double offsetDb) noexcept
{
    mAutoLevelDb = offsetDb;
    mInputGain.SetTarget(dbToGain(mSettings.inputDb - mSettings.headroomDb - offsetDb));
    mOutputGain.SetTarget(dbToGain(mSettings.headroomDb + mSettings.outputDb + offsetDb));
}

void FetCompressor::Reset() noexcept
{
    mRatioOld = mRatioNew = mRatioNow = ratioSetting(mSettings.ratioIndex);
    mRatioRamp = 1.0;
    mDetector.Reset();
    mColourOversampled.Clear();
    mColourTrack.Clear();
    for (Channel& ch : mChannels) {
        ch.fir.Clear();
        ch.dry.Clear();
        ch.vintageOversampled = {};
        ch.vintageTrack = {};
    }
    mGainDelay0.Clear();
    mGainDelay1.Clear();
    mTrack.SnapTo(mSettings.track ? 1.0 : 0.0);
    mVoicing.SnapTo(mSettings.voicing == 1 ? 1.0 : 0.0);
    // Both channels have just been cleared to equal states, which the shortcut relies on. Once
    // left, it stays off until the next Reset.
    mIsMonoShortcutActive = mIsMonoShortcutEnabled;
    mLoudness.Reset();
    const double m = mSettings.autoLevel ? mLoudness.smoothedDb : 0.0;
    // Must precede the snapping below, so that the smoothers land on gains that include the
    // offset.
    if (m != mAutoLevelDb) ApplyAutoLevelOffset(m);
    for (Smoother* s : {&mInputGain, &mOutputGain, &mMix, &mAttackLog, &mReleaseLog}) s->SnapToTarget();
    // NaN differs from every value, so the first processed sample is sure to compute the attack
    // and release times.
    mAttackLogCached = mReleaseLogCached = std::numeric_limits<double>::quiet_NaN();
}

// Ends every glide, crossfade and ramp at once while filter histories, delays and levels carry on.
void FetCompressor::SoftReset() noexcept
{
    for (Smoother* s : {&mInputGain, &mOutputGain, &mMix, &mAttackLog, &mReleaseLog}) s->SnapToTarget();
    mDetector.EndCrossfades();
    mTrack.SnapToTarget();
    mVoicing.SnapToTarget();
    mRatioOld = mRatioNow = mRatioNew;
    mRatioRamp = 1.0;
}

// Gives channel 1 the state it would have had if it had been computed. The dry delays are not
// copied, because ProcessChunk feeds both of them even during the shortcut.
void FetCompressor::LeaveMonoShortcut() noexcept
{
    mDetector.CopyChannelZeroToOne();
    mColourOversampled.channels[1] = mColourOversampled.channels[0];
    mColourTrack.channels[1] = mColourTrack.channels[0];
    // Channel 1's interpolator and decimator did not run: with identical inputs their histories are channel 0's.
    mChannels[1].fir = mChannels[0].fir;
    mChannels[1].vintageOversampled = mChannels[0].vintageOversampled;
    mChannels[1].vintageTrack = mChannels[0].vintageTrack;
    mIsMonoShortcutActive = false;
}

// Each call pushes a sample, so a ring takes exactly one call per sample; a second call would
// shift its history.
double FetCompressor::Vintage(TwiceWrittenRing<kVintageMaxTaps>& ring, double x) const noexcept
{
    ring.Push(x);
    const double* r = ring.Newest();
    double y = 0.0;
    for (int k = 0; k < mVintageCount; ++k) y += mVintageTaps[k] * r[k];
    return y;
}

void FetCompressor::Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept
{
    if (numFrames <= 0) return;
    DenormalGuard guard;
    const int c = std::min(numChannels, 2);
    // The whole block is compared before any of it is processed, so the shortcut ends at a block
    // boundary. The comparison is by bytes: 0.0 against -0.0 counts as different and merely gives
    // up the saving. Testing c first keeps in[1] unread with fewer than two channels.
    if (mIsMonoShortcutActive &&
        (c != 2 || std::memcmp(in[0], in[1], sizeof(double) * static_cast<size_t>(numFrames)) != 0))
        LeaveMonoShortcut();
    const bool isShortcut = mIsMonoShortcutActive && c == 2;
    // Cuts the block to fit the fixed stack arrays: 100 frames become 32, 32, 32 and 4.
    if (c > 0)
        for (int offset = 0; offset < numFrames; offset += kChunk)
            ProcessChunk(in, out, c, offset, std::min(kChunk, numFrames - offset), isShortcut);
    for (int ch = 2; ch < numChannels; ++ch)
        if (in[ch] != out[ch]) std::memcpy(out[ch], in[ch], sizeof(double) * static_cast<size_t>(numFrames));
}

// Per sample first the control values and the driven input, then the interpolators of the chunk, the detector
// and colour per sample, the decimators of the chunk, and the output mix per sample.
void FetCompressor::ProcessChunk(const double* const* in, double* const* out, int c, int offset, int n,
                                 bool isShortcut) noexcept
{
    const int computed = isShortcut ? 1 : c;
    // Read once, so one chunk is metered either completely or not at all.
    const bool areMetersEnabled = mAreMetersEnabled.load(std::memory_order_relaxed);
    double x[2][kChunk], d[2][kChunk], u0[2][kChunk], u1[2][kChunk];
    double wetI[2][kChunk], wetJ[2][kChunk], track[2][kChunk], over[2][kChunk];
    double outGain[kChunk], mix[kChunk], trackWeight[kChunk], voicingWeight[kChunk], attack[kChunk],
        release[kChunk], inPeak[kChunk], reduction[kChunk];
    FetRatioSetting setting[kChunk];

    for (int i = 0; i < n; ++i) {
        double frame[2] = {0.0, 0.0};
        inPeak[i] = 0.0;
        for (int ch = 0; ch < c; ++ch) {
            // The input is kept in x, and the outputs are written in the last loop, which is what
            // lets a buffer be processed in place.
            frame[ch] = x[ch][i] = sanitised(in[ch][offset + i]);
            inPeak[i] = std::max(inPeak[i], frame[ch] * frame[ch]);
        }
        // The offset comes from the samples before this one, as Push follows. Comparing first
        // avoids new gain targets when nothing has changed.
        if (mLoudness.gainTick == 0 && mSettings.autoLevel && mLoudness.smoothedDb != mAutoLevelDb)
            ApplyAutoLevelOffset(mLoudness.smoothedDb);
        mLoudness.Push(frame, c);
        const double inGain = mInputGain.Step();
        outGain[i] = mOutputGain.Step();
        mix[i] = mMix.Step();
        // While the knob is at rest the value repeats and the exponential is skipped.
        if (mAttackLog.Step() != mAttackLogCached) {
            mAttackLogCached = mAttackLog.current;
            mAttackSeconds = std::exp(mAttackLogCached);
        }
        if (mReleaseLog.Step() != mReleaseLogCached) {
            mReleaseLogCached = mReleaseLog.current;
            mReleaseSeconds = std::exp(mReleaseLogCached);
        }
        attack[i] = mAttackSeconds;
        release[i] = mReleaseSeconds;
        trackWeight[i] = mTrack.Step().b;
        voicingWeight[i] = mVoicing.Step().b;
        if (mRatioRamp < 1.0) {
            // The minimum makes the ramp end at exactly 1, after which the block is skipped.
            // Halfway from setting 0 to 3, the ratio is 12 and the knee 4 dB.
            mRatioRamp = std::min(1.0, mRatioRamp + mRatioStep);
            const double r = mRatioRamp;
            const FetRatioSetting& o = mRatioOld;
            const FetRatioSetting& w = mRatioNew;
            mRatioNow = {o.thresholdDb + r * (w.thresholdDb - o.thresholdDb), o.ratio + r * (w.ratio - o.ratio),
                         o.kneeDb + r * (w.kneeDb - o.kneeDb), o.pivotDb + r * (w.pivotDb - o.pivotDb),
                         o.pivotSlope + r * (w.pivotSlope - o.pivotSlope),
                         o.timeScale + r * (w.timeScale - o.timeScale),
                         o.colourDrive + r * (w.colourDrive - o.colourDrive)};
        }
        setting[i] = mRatioNow;
        for (int ch = 0; ch < c; ++ch) d[ch][i] = inGain * x[ch][i];
    }

    for (int ch = 0; ch < computed; ++ch) mChannels[ch].fir.Up(d[ch], n, u0[ch], u1[ch]);
    // Track at rest off with Open voicing: the low-latency path is not heard and feeds no roll-off, so only its
    // colour's detectors run (the same states as a heard path's, for a switch back without a jump).
    bool isTrackHeard = false;
    // One sample with weight is enough to compute the path for the whole chunk.
    for (int i = 0; i < n; ++i) isTrackHeard = isTrackHeard || trackWeight[i] > 0.0 || voicingWeight[i] > 0.0;

    double late0[kChunk], late1[kChunk], gainJ[kChunk], drive[kChunk];
    double gainI[kChunk];
    const double* const driven[2] = {d[0], d[1]};
    mDetector.ProcessRun(setting, driven, computed, attack, release, n, gainI, gainJ, reduction);
    for (int i = 0; i < n; ++i) {
        // The delay lines the gains up with the interpolated samples. The low-latency path uses
        // gainJ undelayed, as its input has not passed the interpolator.
        late0[i] = mGainDelay0.Process(gainI[i]);
        late1[i] = mGainDelay1.Process(gainJ[i]);
        drive[i] = setting[i].colourDrive;
    }
    if (computed == 2) {
        // Each channel's 2x samples in time order (the first of each pair, then the second), so that both
        // channels' colour runs side by side.
        double sequence[2][2 * kChunk], coloured[2][2 * kChunk], drive2x[2 * kChunk], trackIn[2][kChunk];
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i) {
                // Host sample 3 goes to places 6 and 7, each with the gain of its own half.
                sequence[ch][2 * i] = late0[i] * u0[ch][i];
                sequence[ch][2 * i + 1] = late1[i] * u1[ch][i];
                trackIn[ch][i] = gainJ[i] * d[ch][i];
            }
        for (int i = 0; i < n; ++i) drive2x[2 * i] = drive2x[2 * i + 1] = drive[i];
        fetColourBoth(mColourOversampled, 2 * n, sequence[0], sequence[1], drive2x, coloured[0], coloured[1]);
        if (isTrackHeard)
            fetColourBoth(mColourTrack, n, trackIn[0], trackIn[1], drive, track[0], track[1]);
        else
            fetColourBoth(mColourTrack, n, trackIn[0], trackIn[1], drive, nullptr, nullptr);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i) {
                // The output gain follows the colour, so turning it does not change the harmonics.
                wetI[ch][i] = outGain[i] * coloured[ch][2 * i];
                wetJ[ch][i] = outGain[i] * coloured[ch][2 * i + 1];
                // Without a heard path the track array was never filled and must not be read.
                if (isTrackHeard) track[ch][i] *= outGain[i];
            }
    } else {
        for (int i = 0; i < n; ++i) {
            // The first half has to go before the second, because each call moves the colour state
            // on in time.
            wetI[0][i] = outGain[i] * fetColour(mColourOversampled, 0, late0[i] * u0[0][i], drive[i]);
            wetJ[0][i] = outGain[i] * fetColour(mColourOversampled, 0, late1[i] * u1[0][i], drive[i]);
            if (isTrackHeard)
                track[0][i] = outGain[i] * fetColour(mColourTrack, 0, gainJ[i] * d[0][i], drive[i]);
            else
                advanceFetColour(mColourTrack, 0, gainJ[i] * d[0][i]);
        }
    }

    for (int ch = 0; ch < computed; ++ch) mChannels[ch].fir.Down(wetI[ch], wetJ[ch], n, over[ch], true);

    for (int i = 0; i < n; ++i) {
        const double t = trackWeight[i];
        const double v = voicingWeight[i];
        double outPeak = 0.0;
        // Declared outside the channel loop so that channel 1 can reuse channel 0's values during
        // the shortcut.
        double m = 0.0, u = 0.0;
        for (int ch = 0; ch < c; ++ch) {
            Channel& state = mChannels[ch];
            if (ch < computed) {
                m = over[ch][i];
                u = isTrackHeard ? track[ch][i] : 0.0;
                if (v > 0.0) {
                    const double mv = Vintage(state.vintageOversampled, m);
                    const double uv = Vintage(state.vintageTrack, u);
                    // At full weight the filtered value is taken as it is, free of rounding from
                    // the blend.
                    m = v >= 1.0 ? mv : m + v * (mv - m);
                    u = v >= 1.0 ? uv : u + v * (uv - u);
                }
            }  // else channel 1 of the shortcut: channel 0's m and u
            // Runs for each channel even in the shortcut or with Track on, so the delay holds
            // valid history whenever it is needed.
            const double dry = state.dry.Process(x[ch][i]);
            const double p = mix[i] * m + (1.0 - mix[i]) * dry;
            // Uses the undelayed input, since the low-latency path has no delay to match.
            const double q = mix[i] * u + (1.0 - mix[i]) * x[ch][i];
            // At either end one path passes through unchanged; in between the weights add up to 1.
            const double y = t <= 0.0 ? p : (t >= 1.0 ? q : p * (1.0 - t) + q * t);
            out[ch][offset + i] = y;
            outPeak = std::max(outPeak, y * y);
        }
        if (areMetersEnabled) mMeters.Push(reduction[i], inPeak[i], outPeak);
    }
}

}  // namespace nuvel
