/*
 * Runs a stereo chorus of one to three modulated delay voices per side. Each sample is written to
 * two rings, read back by the voices at delays swept by shared LFOs, high-passed in some modes,
 * low-passed by the tone filter, mixed with the dry signal and passed through two guards, one of
 * them with look-ahead. SetSettings only sets targets; the sample loop glides towards them and
 * crossfades between layouts (mode and voice count). Prepare must precede processing, which the
 * constructor sees to for 48 kHz, and Reset depends on the targets SetSettings has set.
 */
#include "plugins/ruskan/ChorusEngine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/CpuFeatures.h"
#include "dsp/core/DenormalGuard.h"
#include "dsp/saturation/SaturationOutput.h"
#include "dsp/fx/FxCommon.h"

namespace nuvel {
namespace {

// 15.5 ms at 192 kHz (the deepest sweep) plus the cubic's neighbours.
constexpr std::uint32_t kRingLength = nextPowerOfTwo(2976 + 16);
// How many samples pass between two looks at the gliding tone cutoff, which spares an exponential
// per sample.
constexpr int kControlInterval = 16;
constexpr int kNumModes = 3;
// The second LFO follows the rate setting too: at 1 Hz it turns at 7.3 Hz.
constexpr double kSecondLfoRatio = 7.3;
constexpr double kHighPassHz = 300.0;
// The damping of the two sections of a fourth-order Butterworth low-pass: 2 cos(3 pi / 8), 2 cos(pi / 8).
constexpr double kToneDamping[2] = {0.7653668647301796, 1.8477590650225735};
constexpr double kToneOffHz = 16000.0;

// A NaN or infinity let into the rings or the recursive filters could stay in their state long
// after the bad sample has gone.
double finiteOrZero(double x) noexcept { return std::isfinite(x) ? x : 0.0; }

// A voice's LFO is the shared one a fixed fraction of a turn ahead (k / v, and the spread on the right), so
// its sine follows from the shared point and the offset's point by the angle sum: a sine and a cosine per LFO
// and sample instead of one sine per voice, side and LFO, equal to rounding.
// The points of k / v turns, v = 1..3.
constexpr double kHalfRoot3 = 0.8660254037844386;
// Row v - 1 serves v voices and each point is cosine, then sine, so {-0.5, kHalfRoot3} is a third
// of a turn. The entries left zero in shorter rows are not read.
constexpr UnitPoint kVoiceOffsets[3][3] = {
    {{1.0, 0.0}},
    {{1.0, 0.0}, {-1.0, 0.0}},
    {{1.0, 0.0}, {-0.5, kHalfRoot3}, {-0.5, -kHalfRoot3}},
};

// The continuous fields and their ranges.
struct SettingRange {
    double ChorusSettings::*field;
    double lo;
    double hi;
};
constexpr SettingRange kSettingRanges[] = {
    {&ChorusSettings::rateHz, 0.05, 10.0},    {&ChorusSettings::depthNorm, 0.0, 1.0},
    {&ChorusSettings::spreadNorm, 0.0, 1.0},  {&ChorusSettings::toneNorm, 0.0, 1.0},
    {&ChorusSettings::mixNorm, 0.0, 1.0},
};

}  // namespace

// A mode out of range falls back to 0, while a voice count goes to the nearest limit (0 to 1, 7 to
// 3). Continuous fields are tested for finiteness before the clamp, because std::clamp lets a NaN
// through.
ChorusSettings sanitizeChorusSettings(const ChorusSettings& in) noexcept {
    const ChorusSettings defaults;
    ChorusSettings s = in;
    if (s.mode < 0 || s.mode >= kNumModes) s.mode = 0;
    s.numVoices = std::clamp(s.numVoices, 1, 3);
    for (const SettingRange& range : kSettingRanges)
        s.*range.field = std::clamp(finiteOr(s.*range.field, defaults.*range.field), range.lo, range.hi);
    return s;
}

// The cutoff falls by equal ratios: 16000 Hz just above tone 0, about 6325 Hz at 0.5 and 2500 Hz
// at 1. A tone of 0 returns 0, which has no logarithm, so SetSettings asks only for tones above 0.
double ChorusEngine::ToneCutoffHz(double tone) noexcept {
    return tone > 0.0 ? kToneOffHz * std::pow(0.15625, std::min(1.0, tone)) : 0.0;
}

ChorusEngine::ChorusEngine() {
    // Both rings share this one block, left in the first half and right in the second, so it must
    // not be resized once they are attached.
    mStorage.assign(2 * static_cast<std::size_t>(kRingLength), 0.0f);
    mRings[0].Attach(mStorage.data(), kRingLength);
    mRings[1].Attach(mStorage.data() + kRingLength, kRingLength);
    for (Smoother& smoother : mSmoothers) smoother.snap = 1e-12;
    Prepare(48000.0);
}

void ChorusEngine::Prepare(double sampleRate) noexcept {
    mSampleRate = std::isfinite(sampleRate) && sampleRate > 0.0 ? std::min(sampleRate, kMaxSampleRate) : 48000.0;
    for (Smoother& smoother : mSmoothers) smoother.SetTime(0.02, mSampleRate);
    for (PathSwitch* fade : {&mLayoutFade, &mToneBypass, &mInBypass, &mTrack})
        fade->SetTime(PathSwitch::kDefaultTimeSeconds, mSampleRate);
    // NaN is unequal to every value, itself included, so the next sample recomputes the steps even
    // when the rate setting has not moved.
    mSeenLogRate = std::numeric_limits<double>::quiet_NaN();  // the phase steps follow the rate
    mGuardAhead.Prepare(mSampleRate, true);
    mGuardDirect.Prepare(mSampleRate, false);
    mMeters.Prepare(mSampleRate);
    // The targets have to be set before Reset, which snaps the smoothers and designs the tone
    // filter from them.
    SetSettings(mSettings);
    Reset();
}

void ChorusEngine::SetSettings(const ChorusSettings& settings) noexcept {
    const ChorusSettings s = sanitizeChorusSettings(settings);
    // Gliding the logarithm makes a rate change move by equal ratios; the lower limit of 0.05 Hz
    // keeps it finite.
    mSmoothers[kLogRate].SetTarget(std::log(s.rateHz));
    mSmoothers[kDepth].SetTarget(s.depthNorm);
    mSmoothers[kSpread].SetTarget(s.spreadNorm);
    mSmoothers[kMix].SetTarget(s.mixNorm);
    // Tone 0 keeps the last cutoff while the filter fades out, so the fade hears no sweep.
    Smoother& tone = mSmoothers[kLogTone];
    if (s.toneNorm > 0.0)
        tone.SetTarget(std::log(ToneCutoffHz(s.toneNorm)));
    else if (tone.target == 0.0)
        tone.SetTarget(std::log(kToneOffHz));
    mToneBypass.SetTarget(s.toneNorm == 0.0 ? 1.0 : 0.0);
    mInBypass.SetTarget(s.isOn ? 0.0 : 1.0);
    mTrack.SetTarget(s.track ? 1.0 : 0.0);
    mSettings = s;
}

// A mode with a fixed voice count overrides the user's number; the others take numVoices as
// sanitised.
ChorusEngine::Layout ChorusEngine::SettingsLayout() const noexcept {
    const ChorusModeRow& row = ChorusModeTable[mSettings.mode];
    return {mSettings.mode, row.fixedVoices > 0 ? row.fixedVoices : mSettings.numVoices};
}

// Modes without the dry/wet filter ignore Mix. In the others both gains are 1 at Mix 0.5 and one
// of them falls on either side: at 0.25 the pair is 0.5 and 1.
inline ChorusEngine::Gains ChorusEngine::LayoutGains(const Layout& layout) const noexcept {
    if (!ChorusModeTable[layout.mode].hasDryWetFilter) return {1.0, 0.0, 0.0};
    const double x = std::clamp(mSmoothers[kMix].current, 0.0, 1.0);
    return {std::min(1.0, 2.0 * x), std::min(1.0, 2.0 * (1.0 - x)), 1.0};
}

void ChorusEngine::DesignTone(double cutoffHz) noexcept {
    const double g = svfGain(cutoffHz, mSampleRate);
    for (auto& sections : mTone)
        for (int k = 0; k < 2; ++k) sections[k].SetGk(g, kToneDamping[k]);
    // Remembered so that the sample loop redesigns only when the smoothed cutoff has really
    // changed.
    mToneHz = cutoffHz;
}

void ChorusEngine::SnapToTargets() noexcept {
    for (Smoother& smoother : mSmoothers) smoother.SnapToTarget();
    // With both layouts equal to the wanted one and the fade at its end, the next sample starts no
    // crossfade.
    mLayout = mPreviousLayout = SettingsLayout();
    mLayoutFade.SnapTo(1.0);
    DesignTone(std::exp(mSmoothers[kLogTone].target));
    for (PathSwitch* fade : {&mToneBypass, &mInBypass, &mTrack}) fade->SnapToTarget();
}

void ChorusEngine::Reset() noexcept {
    SnapToTargets();
    for (auto& sections : mTone)
        for (Svf& f : sections) f.Reset();
    for (FloatRing& ring : mRings) ring.Clear();
    mPhase = mSecondPhase = 0.0;
    // The phases have just jumped to 0, so the rotors must not turn on from their old points.
    mFirstRotor.Restart();
    mSecondRotor.Restart();
    for (Svf& f : mHighPass) {
        // A damping of sqrt 2 makes this a second-order Butterworth. It is designed here because
        // Prepare ends with Reset, which brings in a new sample rate.
        f.SetGk(svfGain(kHighPassHz, mSampleRate), std::numbers::sqrt2);
        f.Reset();
    }
    mGuardAhead.Reset();
    mGuardDirect.Reset();
    mSampleCount = 0;
    mMeters.RestartFrame();
    mInputPowerSum = mOutputPowerSum = 0.0;
}

// Unlike Reset, this keeps the ring contents, filter states and LFO phases, so sound already in
// the delays plays on.
void ChorusEngine::Resync() noexcept { SnapToTargets(); }

// Changes no state, so it can run twice on the same sample during a layout fade, once per layout,
// with the same LFO points.
inline void ChorusEngine::RenderVoices(const Layout& layout, double depth, const LfoPoints& lfo, double* wet) const noexcept {
    const ChorusModeRow& row = ChorusModeTable[layout.mode];
    const int v = layout.numVoices;
    const double sweepMs = depth * row.sweepDepthMs;
    const double samplesPerMs = mSampleRate / 1000.0;
    for (int side = 0; side < 2; ++side) {
        double sum = 0.0;
        for (int k = 0; k < v; ++k) {
            const UnitPoint& offset = kVoiceOffsets[v - 1][k];
            double delayMs = row.baseDelayMs + sweepMs * rotate(lfo.first[side], offset).sin;
            // The second LFO adds a quarter of the main sweep, so the longest delay is the base
            // plus 1.25 sweeps; kRingLength has to hold that at the highest rate.
            if (row.hasSecondLfo) delayMs += sweepMs / 4.0 * rotate(lfo.second[side], offset).sin;
            // The ring has moved past this sample already: 1 behind is a delay of 0.
            sum += mRings[side].BehindCubic(delayMs * samplesPerMs + 1.0);
        }
        // Dividing by the root of the voice count keeps the power about level when the voices are
        // uncorrelated; three voices are scaled by about 0.577.
        wet[side] = sum / std::sqrt(static_cast<double>(v));
    }
}

// Both forms of process are this one body, compiled for each instruction set: the same operations in the same
// order and no fused multiply-add, so the forms agree to the bit.
inline void ChorusEngine::run(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept {
    if (numChannels < 1 || numFrames <= 0) return;
    const DenormalGuard flushDenormals;
    copyExtraChannels(inputs, outputs, numChannels, numFrames);

    const int n = std::min(numChannels, 2);
    for (int i = 0; i < numFrames; ++i) {
        // A mono input feeds both sides, though only the first n outputs are written. Both inputs
        // are read before any output of this sample, as the buffers may be the same.
        const double dry[2] = {finiteOrZero(inputs[0][i]), n == 2 ? finiteOrZero(inputs[1][i]) : finiteOrZero(inputs[0][i])};
        mRings[0].Write(dry[0]);
        mRings[1].Write(dry[1]);

        for (Smoother& smoother : mSmoothers) smoother.Step();
        // The count runs on across blocks, so the spacing of these updates does not depend on the
        // block size.
        if (mSampleCount % kControlInterval == 0) {
            const double cutoffHz = std::exp(mSmoothers[kLogTone].current);
            if (cutoffHz != mToneHz) DesignTone(cutoffHz);
        }

        if (mSmoothers[kLogRate].current != mSeenLogRate) {
            mSeenLogRate = mSmoothers[kLogRate].current;
            mRateHz = std::exp(mSeenLogRate);
            mPhaseStep = mRateHz / mSampleRate;
            mSecondPhaseStep = kSecondLfoRatio * mRateHz / mSampleRate;
        }
        mPhase += mPhaseStep;
        if (mPhase >= 1.0) mPhase -= 1.0;
        mSecondPhase += mSecondPhaseStep;
        // floor removes however many whole turns have built up, since this phase moves 7.3 times
        // as fast as the first.
        if (mSecondPhase >= 1.0) mSecondPhase -= std::floor(mSecondPhase);

        const Layout wanted = SettingsLayout();
        // A layout change during a fade waits until that fade ends. Only the setting wanted at
        // that moment is then taken, so quick changes in between are skipped and no third layout
        // has to be rendered.
        if (mLayoutFade.IsDone() && !(wanted == mLayout)) {
            mPreviousLayout = mLayout;
            mLayout = wanted;
            mLayoutFade.SnapTo(0.0);
            mLayoutFade.SetTarget(1.0);
        }

        const double depth = mSmoothers[kDepth].current;
        const double spread = mSmoothers[kSpread].current;
        if (spread != mSeenSpread) {
            mSeenSpread = spread;
            // Full spread puts the right side a quarter of a turn ahead of the left.
            mSpreadOffset = unitPoint(spread / 4.0);
        }
        mFirstRotor.SetStep(mPhaseStep);
        mSecondRotor.SetStep(mSecondPhaseStep);
        LfoPoints lfo;
        lfo.first[0] = mFirstRotor.Next(mPhase);
        lfo.first[1] = rotate(lfo.first[0], mSpreadOffset);
        // The previous layout counts as well, because it is still rendered while it fades out.
        if (ChorusModeTable[mLayout.mode].hasSecondLfo || ChorusModeTable[mPreviousLayout.mode].hasSecondLfo) {
            lfo.second[0] = mSecondRotor.Next(mSecondPhase);
            lfo.second[1] = rotate(lfo.second[0], mSpreadOffset);
        } else {
            // The phase above keeps moving while this rotor stands still, so it has to start
            // afresh from the phase when next needed.
            mSecondRotor.Restart();
        }
        double wet[2];
        RenderVoices(mLayout, depth, lfo, wet);
        Gains gains = LayoutGains(mLayout);
        wet[0] *= gains.wet;
        wet[1] *= gains.wet;

        if (!mLayoutFade.IsDone()) {
            mLayoutFade.Advance();
            const double w = mLayoutFade.Weight();
            double previous[2];
            RenderVoices(mPreviousLayout, depth, lfo, previous);
            const Gains before = LayoutGains(mPreviousLayout);
            // Each layout's voices are weighted with that layout's own wet gain, so the gains
            // themselves are merged only after this line.
            for (int c = 0; c < 2; ++c) wet[c] = (1.0 - w) * before.wet * previous[c] + w * wet[c];
            gains.filter = (1.0 - w) * before.filter + w * gains.filter;
            gains.wet = (1.0 - w) * before.wet + w * gains.wet;
            gains.dry = (1.0 - w) * before.dry + w * gains.dry;
        }

        // The high-pass runs in every mode and only its share of the result varies, so its state
        // is already settled when a mode that uses it fades in.
        for (int c = 0; c < 2; ++c) wet[c] = blendPaths(wet[c], mHighPass[c].Process(wet[c]).hp, gains.filter);

        mToneBypass.Advance();
        mInBypass.Advance();
        const double toneBypass = mToneBypass.Weight();
        for (int c = 0; c < 2; ++c) {
            // Two second-order sections in series make the fourth-order low-pass. They run even
            // when bypassed, so fading the tone back in does not start from stale states.
            const double low = mTone[c][1].Process(mTone[c][0].Process(wet[c]).lp).lp;
            wet[c] = blendPaths(low, wet[c], toneBypass);
            // At zero wet gain the filters may still be ringing out; this leaves the dry signal
            // alone in the mix.
            if (gains.wet == 0.0) wet[c] = 0.0;
        }

        // Evens out the level as the gains change: wet alone gives about 1.47, both at 1 about
        // 0.83 and dry alone 1. The floor keeps the divisor above zero.
        const double outLevel = 1.0 / std::sqrt(std::max(1e-9, 0.46 * gains.wet * gains.wet + gains.dry * gains.dry));
        const double mix[2] = {gains.dry * dry[0] + wet[0], gains.dry * dry[1] + wet[1]};
        double ahead[2] = {}, direct[2] = {}, dryDelayed[2] = {}, mixDelayed[2] = {};
        ProcessGuardPair(mGuardAhead, mGuardDirect, mTrack, n, dry, gains.dry, wet, outLevel, mix, ahead, dryDelayed,
                         mixDelayed, direct);

        mTrack.Advance();
        const double t = mTrack.Weight();
        const double off = mInBypass.Weight();
        const double h = gains.filter;
        double inPower = 0.0, outPower = 0.0;
        for (int c = 0; c < n; ++c) {
            // Three choices are blended in turn: h between the plain mix and the guarded signal, t
            // between the delayed and the direct path, off between effect and dry. The dry signal
            // d follows the same t, so switching the effect off does not shift the sound in time.
            const double x = blendPaths(mixDelayed[c], ahead[c], h);
            const double y = blendPaths(mix[c], direct[c], h);
            const double d = blendPaths(dryDelayed[c], dry[c], t);
            const double out = blendPaths(blendPaths(x, y, t), d, off);
            outputs[c][i] = out;
            // The meters take the louder channel of each sample, and the input is measured from d
            // so that it lines up with the output.
            inPower = std::max(inPower, d * d);
            outPower = std::max(outPower, out * out);
        }

        mInputPowerSum += inPower;
        mOutputPowerSum += outPower;
        if (mMeters.CountSample()) {
            const std::int32_t length = mMeters.FrameLength();
            mMeters.Push({MeterRing::LevelDb(mInputPowerSum, length), MeterRing::LevelDb(mOutputPowerSum, length),
                          static_cast<float>(mPhase)});
            mInputPowerSum = mOutputPowerSum = 0.0;
        }
        ++mSampleCount;
    }
}

// The instruction set is chosen at run time, so the AVX form is entered only on a processor that
// has it.
void ChorusEngine::process(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept {
    if (hasAvx())
        processAvx(inputs, outputs, numChannels, numFrames);
    else
        processPlain(inputs, outputs, numChannels, numFrames);
}

// flatten inlines run and the calls inside it where possible, so the whole loop is compiled for
// this function's own instruction set.
[[gnu::flatten]] void ChorusEngine::processPlain(const double* const* inputs, double* const* outputs, int numChannels,
                                                 int numFrames) noexcept {
    run(inputs, outputs, numChannels, numFrames);
}

[[gnu::flatten]] NUVEL_TARGET_AVX void ChorusEngine::processAvx(const double* const* inputs, double* const* outputs,
                                                                int numChannels, int numFrames) noexcept {
    run(inputs, outputs, numChannels, numFrames);
}

}  // namespace nuvel
