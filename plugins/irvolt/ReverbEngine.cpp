/*
 * Runs the reverb one sample at a time. ApplySettings only stores the settings and sets targets;
 * Process then steps the smoothers, lets ControlStep, SilenceCheck and SwitchStep update the two
 * tanks, and only after that computes the audio from their state. The tanks trade roles through
 * mActiveTank, mSwitchState and mSwitchFade, which those three steps share with Reset and Settle.
 * Prepare fixes the sample rate, on which delays and line lengths depend, so it ends by applying
 * the stored settings again and resetting.
 */
#include "plugins/irvolt/ReverbEngine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/DenormalGuard.h"
#include "dsp/fx/FxCommon.h"
#include "dsp/core/Rounding.h"

namespace nuvel {
namespace {

// 250 ms at 192 kHz plus margin.
constexpr std::uint32_t kPreDelayRingLength = nextPowerOfTwo(48004);
// Tied to the ring length above: at 192 kHz this is 48000 samples and the read goes one sample
// further back, so a larger limit needs a longer ring.
constexpr double kMaxPreDelayMs = 250.0;
constexpr int kControlInterval = 16;
constexpr int kSilenceCheckInterval = 2048;
constexpr double kSilentEnergy = 1e-22;

// Sized for the worst case: the size control at most doubles a reflection time, and 192 kHz is 192
// samples per millisecond. A latest reflection of 50 ms would need 19204 samples with the margin,
// rounded up to 32768.
std::uint32_t earlySourceRingLength() noexcept {
    double latestMs = 0.0;
    for (const ReverbAlgorithmRow& row : ReverbAlgorithmTable) latestMs = std::max(latestMs, row.latestReflectionMs);
    return nextPowerOfTwo(static_cast<std::uint32_t>(std::ceil(2.0 * latestMs * 192.0)) + 4);
}

// The first two tests settle everything below 9 and all multiples of 2 and 3, so the loop tries
// only odd divisors from 5 up to the square root. For 49 it passes 5 and stops at 7.
bool isPrimeLength(std::int32_t n) noexcept {
    if (n == 2 || n == 3 || n == 5 || n == 7) return true;
    if (n % 2 == 0 || n < 9 || n % 3 == 0) return false;
    for (std::int32_t h = 5; h * h <= n; h += 2)
        if (n % h == 0) return false;
    return true;
}

double finiteOrZero(double x) noexcept { return std::isfinite(x) ? x : 0.0; }

// The continuous fields and their ranges.
struct SettingRange {
    double ReverbSettings::*field;
    double lo;
    double hi;
};
// A new continuous field needs a row here, or it reaches the engine unchecked. The lower ends of
// decay and both cuts stay above zero because their logarithms are taken later.
constexpr SettingRange kSettingRanges[] = {
    {&ReverbSettings::preDelayMs, 0.0, kMaxPreDelayMs},  {&ReverbSettings::decaySeconds, 0.2, 20.0},
    {&ReverbSettings::sizeNorm, 0.0, 1.0},               {&ReverbSettings::dampingNorm, 0.0, 1.0},
    {&ReverbSettings::lowDampNorm, 0.0, 1.0},            {&ReverbSettings::diffusionNorm, 0.0, 1.0},
    {&ReverbSettings::modulationNorm, 0.0, 1.0},         {&ReverbSettings::earlyLateNorm, 0.0, 1.0},
    {&ReverbSettings::lowCutHz, 20.0, 1000.0},           {&ReverbSettings::highCutHz, 1000.0, 20000.0},
    {&ReverbSettings::widthNorm, 0.0, 1.0},              {&ReverbSettings::duckNorm, 0.0, 1.0},
    {&ReverbSettings::duckReleaseMs, 50.0, 2000.0},      {&ReverbSettings::mixNorm, 0.0, 1.0},
};

}  // namespace

ReverbSettings sanitizeReverbSettings(const ReverbSettings& in) noexcept {
    const ReverbSettings defaults;
    ReverbSettings s = in;
    if (s.algorithm < 0 || s.algorithm >= kNumReverbAlgorithms) s.algorithm = 0;
    s.preDelayNote = std::clamp(s.preDelayNote, 0, kNumPreDelayNotes - 1);
    if (!std::isfinite(s.tempoBpm) || !(s.tempoBpm > 0.0)) s.tempoBpm = defaults.tempoBpm;
    for (const SettingRange& range : kSettingRanges)
        s.*range.field = std::clamp(finiteOr(s.*range.field, defaults.*range.field), range.lo, range.hi);
    return s;
}

double preDelayNoteMs(const ReverbSettings& settings) noexcept {
    double ms = settings.preDelayMs;
    if (settings.preDelaySync) {
        const int note = std::clamp(settings.preDelayNote, 0, kNumPreDelayNotes - 1);
        // A quarter-beat note at 120 beats per minute gives 125 ms; a full beat gives 500 ms,
        // which the limit below cuts to 250.
        ms = noteLengthMs(kPreDelayNotes[note].beats, settings.tempoBpm);
    }
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up as
    // 0.
    if (!(ms >= 0.0)) return 0.0;
    return std::min(ms, kMaxPreDelayMs);
}

double ReverbEngine::TailSeconds(const ReverbSettings& settings, double sampleRate) noexcept {
    // Above full scale the tank can hold this much (dB) for a long decay; from there to -120 dBFS.
    constexpr double kHeadroomDb = 12.0;
    constexpr double kSilentDb = 120.0;
    const ReverbSettings s = sanitizeReverbSettings(settings);
    if (!s.isOn) return 0.0;
    const double fs = std::isfinite(sampleRate) && sampleRate > 0.0 ? std::min(sampleRate, kMaxSampleRate) : 48000.0;
    const ReverbAlgorithmRow& row = ReverbAlgorithmTable[s.algorithm];
    const double sizeScale = std::exp2((s.sizeNorm - 0.5) * 2.0);
    const double buildSeconds = (row.latestReflectionMs * sizeScale + row.longestLineMs * sizeScale) / 1000.0;
    const ReverbTankControls controls{std::log(s.decaySeconds), s.dampingNorm, s.lowDampNorm, s.diffusionNorm};
    const double stretch = ReverbTank::DecayStretch(controls, TankLineLengths(s.algorithm, s.sizeNorm, fs), fs);
    // The level has 132 dB to fall, which is 2.2 decay times: with a stretch of 1 and a decay of
    // 1.8 s that part lasts 3.96 s.
    return preDelayNoteMs(s) / 1000.0 + buildSeconds + stretch * s.decaySeconds * (kSilentDb + kHeadroomDb) / 60.0;
}

std::array<std::int32_t, ReverbTank::kNumLines> ReverbEngine::TankLineLengths(int algorithm, double sizeNorm,
                                                                              double sampleRate) noexcept {
    const ReverbAlgorithmRow& row = ReverbAlgorithmTable[algorithm >= 0 && algorithm < kNumReverbAlgorithms ? algorithm : 0];
    // The square root halves the size range in octaves: the lines scale by about 0.71 at size 0,
    // by 1 at 0.5 and by about 1.41 at 1.
    const double lengthScale = std::sqrt(std::exp2((sizeNorm - 0.5) * 2.0));
    std::array<std::int32_t, ReverbTank::kNumLines> lengths{};
    std::int32_t previous = 0;
    for (int j = 0; j < ReverbTank::kNumLines; ++j) {
        // Spaces the lines geometrically, each longer than the one before by the same ratio, from
        // the shortest at j = 0 to the longest at j = 15.
        const double ms = row.shortestLineMs * std::pow(row.longestLineMs / row.shortestLineMs, j / 15.0);
        std::int32_t length = roundToInt(ms * lengthScale * 0.001 * sampleRate);
        // Starting above the previous length keeps the lines distinct even when two round to the
        // same value. The search then only goes up: 20 ms at 48 kHz and size 0.5 is 960 samples,
        // and the next prime is 967.
        length = std::max({length, previous + 1, 5});
        while (!isPrimeLength(length)) ++length;
        lengths[j] = previous = length;
    }
    return lengths;
}

void ReverbEngine::SetupAlgorithm(ReverbTank& tank, int algorithm, double sizeNorm) noexcept {
    tank.Build(algorithm, sizeNorm, mSampleRate);
}

ReverbEngine::ReverbEngine() {
    const std::uint32_t earlyLength = earlySourceRingLength();
    // The four rings are carved out of this one block, so it must get its full size here and must
    // not be resized later.
    mStorage.assign(2 * carvedFloats(kPreDelayRingLength) + 2 * carvedFloats(earlyLength), 0.0f);
    float* next = mStorage.data();
    for (FloatRing& ring : mPreDelay) ring.Carve(next, kPreDelayRingLength);
    for (FloatRing& ring : mEarlySource) ring.Carve(next, earlyLength);
    for (Smoother& smoother : mSmoothers) smoother.snap = 1e-12;
    Prepare(48000.0);
}

void ReverbEngine::Prepare(double sampleRate, int /*maxFrames*/) noexcept {
    mSampleRate = std::isfinite(sampleRate) && sampleRate > 0.0 ? std::min(sampleRate, kMaxSampleRate) : 48000.0;
    for (Smoother& smoother : mSmoothers) smoother.SetTime(0.02, mSampleRate);
    for (PathSwitch* fade : {&mPreDelayFade, &mSwitchFade, &mOffWeight})
        fade->SetTime(PathSwitch::kDefaultTimeSeconds, mSampleRate);
    mCuts.SetRate(mSampleRate);
    mDuck.Prepare(mSampleRate, mSettings.duckReleaseMs);
    mMeters.Prepare(mSampleRate);
    // The pre-delay target is held in samples and has to be recomputed for the new rate: 20 ms is
    // 960 samples at 48 kHz but 1920 at 96 kHz. Reset then jumps to the new targets.
    ApplySettings(mSettings);
    Reset();
}

void ReverbEngine::ApplySettings(const ReverbSettings& settings) noexcept {
    const ReverbSettings s = sanitizeReverbSettings(settings);
    // Decay and cut frequencies glide as logarithms, so they move by equal ratios: halfway from 1
    // s to 4 s the decay is 2 s.
    mSmoothers[kLogDecay].SetTarget(std::log(s.decaySeconds));
    mSmoothers[kDamping].SetTarget(s.dampingNorm);
    mSmoothers[kLowDamp].SetTarget(s.lowDampNorm);
    mSmoothers[kDiffusion].SetTarget(s.diffusionNorm);
    mSmoothers[kModulation].SetTarget(s.modulationNorm);
    mSmoothers[kEarlyLate].SetTarget(s.earlyLateNorm);
    mSmoothers[kLogLowCut].SetTarget(std::log(s.lowCutHz));
    mSmoothers[kLogHighCut].SetTarget(std::log(s.highCutHz));
    mSmoothers[kWidth].SetTarget(s.widthNorm);
    mSmoothers[kMix].SetTarget(s.mixNorm);
    mSmoothers[kDuck].SetTarget(s.duckNorm);
    mSmoothers[kDryGain].SetTarget(s.isSend ? 0.0 : 1.0);
    mPreDelayTarget = roundToInt(preDelayNoteMs(s) * 0.001 * mSampleRate);
    mCuts.SetTargets(s.lowCutHz, s.highCutHz);
    mOffWeight.SetTarget(s.isOn ? 0.0 : 1.0);
    mDuck.SetReleaseMs(s.duckReleaseMs);
    // Algorithm and size have no smoother; storing them here is what lets ControlStep see that the
    // active tank no longer matches.
    mSettings = s;
}

ReverbTankControls ReverbEngine::TankControls() const noexcept {
    return {mSmoothers[kLogDecay].current, mSmoothers[kDamping].current, mSmoothers[kLowDamp].current,
            mSmoothers[kDiffusion].current};
}

void ReverbEngine::SnapSmoothers() noexcept {
    for (Smoother& smoother : mSmoothers) smoother.SnapToTarget();
}

// Call after SnapSmoothers, as Reset and Settle do: the cut design reads the smoothers' current
// values, not their targets.
void ReverbEngine::SnapPreDelayCutsAndSwitch() noexcept {
    mPreDelayCurrent = mPreDelayNew = mPreDelayTarget;
    mPreDelayFade.SnapTo(1.0);
    mCuts.Design(std::exp(mSmoothers[kLogLowCut].current), std::exp(mSmoothers[kLogHighCut].current));
    mCuts.SnapBypass();
    mOffWeight.SnapToTarget();
}

void ReverbEngine::StartTank(ReverbTank& tank, double inputGain) noexcept {
    SetupAlgorithm(tank, mSettings.algorithm, mSettings.sizeNorm);
    // Uses the controls as smoothed at this moment, so a tank started in the middle of a glide
    // matches the one already playing.
    tank.UpdateCoefficients(TankControls(), true);
    tank.SetRampState(0);
    tank.SetInputGain(inputGain);
    tank.SetOutputGain(1.0);
    tank.SetRunning(true);
}

void ReverbEngine::Reset() noexcept {
    // Comes first because StartTank and the cut design below read the smoothed values.
    SnapSmoothers();
    for (FloatRing& ring : mPreDelay) ring.Clear();
    for (FloatRing& ring : mEarlySource) ring.Clear();
    mCuts.ClearStates();

    StartTank(mTanks[0], 1.0);
    mTanks[1].SetRunning(false);
    mTanks[1].SetInputGain(1.0);
    mTanks[1].SetOutputGain(1.0);
    mActiveTank = 0;
    mSwitchState = 0;
    mSwitchFade.SnapTo(1.0);

    SnapPreDelayCutsAndSwitch();

    mDuck.Reset();
    mMeters.RestartFrame();
    mInputPowerSum = mOutputPowerSum = mWetPowerSum = 0.0;
    // Starting from zero makes the first sample processed run a control step and a silence check.
    mSampleCount = 0;
}

void ReverbEngine::Settle() noexcept {
    SnapSmoothers();
    ReverbTank* active = &mTanks[mActiveTank];
    ReverbTank* other = &mTanks[1 - mActiveTank];
    // In state 2 the other tank is already the new one, so it takes the whole input at once and
    // the old one rings on. In state 1 it is only an old tail being faded out, so it is stopped.
    if (mSwitchState == 2) {
        other->SetInputGain(1.0);
        active->SetInputGain(0.0);
        mActiveTank = 1 - mActiveTank;
        // Keeps the local pointers in step with mActiveTank, so the comparison below looks at the
        // tank that now takes the input.
        std::swap(active, other);
    } else if (mSwitchState == 1) {
        other->SetRunning(false);
        other->SetOutputGain(1.0);
        other->ClearEnergy();
    }
    mSwitchState = 0;
    mSwitchFade.SnapTo(1.0);
    // Still needed after a finished switch, because the settings may have changed again while it
    // ran. The other tank is reused even if it was ringing.
    if (active->Algorithm() != mSettings.algorithm || active->SizeNorm() != mSettings.sizeNorm) {
        StartTank(*other, 1.0);
        active->SetInputGain(0.0);
        mActiveTank = 1 - mActiveTank;
    }
    for (ReverbTank& tank : mTanks) {
        if (!tank.IsRunning()) continue;
        tank.UpdateCoefficients(TankControls(), true);
        tank.SetRampState(0);
    }
    SnapPreDelayCutsAndSwitch();
}

void ReverbEngine::ControlStep() noexcept {
    const bool isMoving = !mSmoothers[kLogDecay].IsSettled() || !mSmoothers[kDamping].IsSettled() ||
                          !mSmoothers[kLowDamp].IsSettled() || !mSmoothers[kDiffusion].IsSettled();
    for (ReverbTank& tank : mTanks) {
        if (!tank.IsRunning()) continue;
        // Ramp state 1 means the controls are moving, 2 that one last ramp to the settled values
        // was issued, and 0 that the coefficients are at rest. Once movement stops, a tank goes
        // from 1 to 2 at the next control step and to 0, with snapped coefficients, at the one
        // after.
        if (isMoving || tank.RampState() == 1) {
            tank.UpdateCoefficients(TankControls(), false);
            tank.SetRampState(isMoving ? 1 : 2);
        } else if (tank.RampState() == 2) {
            tank.UpdateCoefficients(TankControls(), true);
            tank.SetRampState(0);
        }
    }

    const double lowCutHz = std::exp(mSmoothers[kLogLowCut].current);
    const double highCutHz = std::exp(mSmoothers[kLogHighCut].current);
    if (!mCuts.IsDesignedFor(lowCutHz, highCutHz)) mCuts.Design(lowCutHz, highCutHz);

    // One switch at a time. Changes made meanwhile wait, and since the comparison below uses the
    // stored settings, only the latest algorithm and size are built.
    if (mSwitchState != 0) return;
    const ReverbTank& active = mTanks[mActiveTank];
    if (active.Algorithm() == mSettings.algorithm && active.SizeNorm() == mSettings.sizeNorm) return;
    ReverbTank& other = mTanks[1 - mActiveTank];
    if (!other.IsRunning()) {
        StartTank(other, 0.0);
        mSwitchState = 2;
    } else {
        mSwitchState = 1;  // the other tank still rings: fade it out first
    }
    mSwitchFade.SnapTo(0.0);
    mSwitchFade.SetTarget(1.0);
}

void ReverbEngine::SilenceCheck() noexcept {
    ReverbTank& other = mTanks[1 - mActiveTank];
    // The exact comparison with zero works because a finished switch writes 0.0 itself. Energy is
    // cleared at each check, so the test covers only the time since the last one.
    if (mSwitchState == 0 && other.IsRunning() && other.InputGain() == 0.0 && other.Energy() < kSilentEnergy)
        other.SetRunning(false);
    for (ReverbTank& tank : mTanks) tank.ClearEnergy();
}

void ReverbEngine::SwitchStep() noexcept {
    if (mSwitchState == 0) return;
    mSwitchFade.Advance();
    const double w = mSwitchFade.Weight();
    ReverbTank& active = mTanks[mActiveTank];
    ReverbTank& other = mTanks[1 - mActiveTank];
    const bool isDone = mSwitchFade.IsDone();
    if (mSwitchState == 2) {
        // While the crossfade runs the two input gains add up to 1, for example 0.25 and 0.75. At
        // the end exact values replace the computed ones, because SilenceCheck tests for exactly
        // zero.
        other.SetInputGain(isDone ? 1.0 : w);
        active.SetInputGain(isDone ? 0.0 : 1.0 - w);
        if (isDone) {
            mActiveTank = 1 - mActiveTank;  // the old tank rings out without input until the silence check
            mSwitchState = 0;
        }
    } else {
        // Fades the output, not the input: this tank already gets no input, and its tail is what
        // has to disappear.
        other.SetOutputGain(1.0 - w);
        if (isDone) {
            other.SetRunning(false);
            other.SetOutputGain(1.0);
            other.ClearEnergy();
            mSwitchState = 0;  // the new tank is built at the next control step
        }
    }
}

double ReverbEngine::PreDelayWeight() noexcept {
    if (mPreDelayFade.IsDone()) {
        // A new target is taken up only here, between fades, so a change during a crossfade waits
        // until it has finished and neither read position jumps while it is audible.
        if (mPreDelayTarget == mPreDelayCurrent) return 0.0;
        mPreDelayNew = mPreDelayTarget;
        mPreDelayFade.SnapTo(0.0);
        mPreDelayFade.SetTarget(1.0);
    }
    mPreDelayFade.Advance();
    // From this sample on both positions are the same, so the weight returned no longer affects
    // the result.
    if (mPreDelayFade.IsDone()) mPreDelayCurrent = mPreDelayNew;
    return mPreDelayFade.Weight();
}

double ReverbEngine::ReadPreDelay(const FloatRing& ring, double weight) const noexcept {
    // Delay 0 is the sample just written.
    const double current = ring.Behind(static_cast<std::uint32_t>(mPreDelayCurrent) + 1);
    if (weight == 0.0) return current;
    const double next = ring.Behind(static_cast<std::uint32_t>(mPreDelayNew) + 1);
    return next * weight + current * (1.0 - weight);
}

void ReverbEngine::Process(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept {
    if (numChannels < 1 || numFrames <= 0) return;
    const DenormalGuard flushDenormals;
    for (int ch = 2; ch < numChannels; ++ch)
        if (outputs[ch] != inputs[ch]) std::copy(inputs[ch], inputs[ch] + numFrames, outputs[ch]);

    const bool isStereo = numChannels >= 2;
    for (int i = 0; i < numFrames; ++i) {
        // Both channels are read before any output is written, since the buffers may be the same.
        // A single NaN let in here would stay in the recursive filters.
        const double inL = finiteOrZero(inputs[0][i]);
        const double inR = isStereo ? finiteOrZero(inputs[1][i]) : inL;

        for (Smoother& smoother : mSmoothers) smoother.Step();
        if (mSampleCount % kControlInterval == 0) ControlStep();
        if (mSampleCount % kSilenceCheckInterval == 0) SilenceCheck();
        SwitchStep();

        // Taken once for both channels because the call advances the fade; a call per channel
        // would double its speed and split left from right.
        const double preDelayWeight = PreDelayWeight();
        mPreDelay[0].Write(inL);
        mPreDelay[1].Write(inR);
        const double preL = ReadPreDelay(mPreDelay[0], preDelayWeight);
        const double preR = ReadPreDelay(mPreDelay[1], preDelayWeight);
        mEarlySource[0].Write(preL);
        mEarlySource[1].Write(preR);

        ReverbTankOutput sum;
        const double modulation = mSmoothers[kModulation].current;
        for (ReverbTank& tank : mTanks) {
            if (!tank.IsRunning()) continue;
            const ReverbTankOutput o = tank.ProcessSample(preL, preR, mEarlySource[0], mEarlySource[1], modulation);
            sum.earlyLeft += o.earlyLeft;
            sum.earlyRight += o.earlyRight;
            sum.tailLeft += o.tailLeft;
            sum.tailRight += o.tailRight;
        }

        const double earlyLate = mSmoothers[kEarlyLate].current;
        // Both parts are at full gain at 0.5, and moving away from the middle lowers only one of
        // them: at 0.6 the tail stays at 1 and the early reflections drop to 0.8.
        const double tailGain = std::min(2.0 * earlyLate, 1.0);
        const double earlyGain = std::min(2.0 * (1.0 - earlyLate), 1.0);
        double wet[2] = {tailGain * sum.tailLeft + earlyGain * sum.earlyLeft,
                         tailGain * sum.tailRight + earlyGain * sum.earlyRight};

        mCuts.Advance();
        for (int c = 0; c < 2; ++c) wet[c] = mCuts.Process(c, wet[c]);

        const double mid = (wet[0] + wet[1]) * 0.5;
        // Width scales only the difference between the sides: 0 gives both the same signal, and
        // 0.5 turns a wet pair of 1 and 0 into 0.75 and 0.25.
        const double side = (wet[0] - wet[1]) * 0.5 * mSmoothers[kWidth].current;
        wet[0] = mid + side;
        wet[1] = mid - side;

        // Follows the louder side of the input before any delay, so ducking starts with the voice
        // itself and both wet sides get the same gain.
        const double duckGain = mDuck.Process(std::max(std::fabs(inL), std::fabs(inR)), mSmoothers[kDuck].current);

        const double mix = mSmoothers[kMix].current;
        // The same law as the early/late balance: a mix of 0.25 gives wet 0.5 with dry at 1. Send
        // removes only the dry part, so the wet level still follows the mix and is full from 0.5
        // up.
        const double wetGain = std::min(2.0 * mix, 1.0);
        const double dryGain = std::min(2.0 * (1.0 - mix), 1.0) * mSmoothers[kDryGain].current;
        mOffWeight.Advance();
        const double off = mOffWeight.Weight();
        const double in[2] = {inL, inR};
        double out[2];
        double wetPower = 0.0, outPower = 0.0;
        const int numProcessed = isStereo ? 2 : 1;
        for (int c = 0; c < 2; ++c) {
            double wetSample = duckGain * wet[c];
            if (std::fabs(wetSample) < 1e-30) wetSample = 0.0;
            out[c] = wetGain * wetSample + dryGain * in[c];
            // Blends towards the raw input, not the dry-gained one, so switching off brings the
            // voice back even in send mode.
            if (off > 0.0) out[c] += (in[c] - out[c]) * off;
            // With one channel the second output is computed but not written, so it must not count
            // in the meters.
            if (c < numProcessed) {
                wetPower = std::max(wetPower, wetSample * wetSample);
                outPower = std::max(outPower, out[c] * out[c]);
            }
        }
        outputs[0][i] = out[0];
        if (isStereo) outputs[1][i] = out[1];

        mInputPowerSum += std::max(inL * inL, inR * inR);
        mOutputPowerSum += outPower;
        mWetPowerSum += wetPower;
        if (mMeters.CountSample()) {
            const std::int32_t n = mMeters.FrameLength();
            mMeters.Push({MeterRing::LevelDb(mInputPowerSum, n), MeterRing::LevelDb(mOutputPowerSum, n),
                          MeterRing::LevelDb(mWetPowerSum, n), static_cast<float>(mDuck.GainDb())});
            // Restarting the sums with each record keeps a frame's levels free of the samples
            // before it.
            mInputPowerSum = mOutputPowerSum = mWetPowerSum = 0.0;
        }
        ++mSampleCount;
    }
}

}  // namespace nuvel
