/*
 * Shifts a voice's formants and pitch through two shifters, a fast one in slot 0 and a studio one
 * with tracker look-ahead in slot 1, and mixes each with dry input delayed by that shifter's own
 * latency. ApplySettings only stores cleaned values; the next Process call picks them up, warms up
 * a newly wanted shifter beside the current one, then crossfades. A change of fixed latency
 * instead fades the output to silence, resets the fast shifter and fades back in. Prepare ends in
 * Reset, which clears the history, while SoftUpdate jumps to the targets and keeps the dry rings.
 */
#include "plugins/sandil/FormantEngine.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/DenormalGuard.h"
#include "dsp/core/Rounding.h"
#include "dsp/voice/PitchTracker.h"

namespace nuvel {

namespace {

constexpr double kWarmUpSeconds = 0.12;
constexpr double kCrossfadeSeconds = 0.03;
constexpr double kLatencyFadeSeconds = 0.01;
constexpr double kSmoothingSeconds = 0.02;
constexpr double kCharacterOffsets[5] = {0.0, -2.0, 2.0, -4.0, 4.0};

double finiteOr(double v, double fallback) noexcept { return std::isfinite(v) ? v : fallback; }
// 12 semitones give 2, -12 give 0.5.
double semitoneRatio(double st) noexcept { return st == 0.0 ? 1.0 : std::exp2(st / 12.0); }

}  // namespace

// The character's offset is added before the clamp, so 11 semitones with character 4 (+4) give 12,
// not 15. The index has its own clamp, which keeps an out-of-range character from reading past the
// table.
double effectiveFormant(double formantSt, std::int32_t character) noexcept
{
    return std::clamp(formantSt + kCharacterOffsets[std::clamp(character, 0, 4)], -12.0, 12.0);
}

FormantEngine::FormantEngine()
{
    for (int k = 0; k < 2; ++k) {
        mSlots[k] = std::make_unique<ShifterSlot>();
        mSlots[k]->studio = k == 1;
    }
    for (auto& ring : mDryRing) ring.assign(kDryRingSize, 0.0);
    mMix.snap = mOutputDb.snap = 1e-9;
    mFormant.snap = mPitch.snap = 1e-6;
    mXfade.step = mPower.step = 1.0 / 1440.0;
    SnapToTargets();
}

FormantEngine::~FormantEngine() = default;

void FormantEngine::ApplySettings(const FormantSettings& in) noexcept
{
    // Non-finite values are replaced before the clamp because std::clamp lets NaN through; an
    // infinity therefore becomes the default, not the nearest limit.
    FormantSettings s = in;
    s.formantSt = std::clamp(finiteOr(s.formantSt, 0.0), -12.0, 12.0);
    s.pitchSt = std::clamp(finiteOr(s.pitchSt, 0.0), -12.0, 12.0);
    s.mix = std::clamp(finiteOr(s.mix, 1.0), 0.0, 1.0);
    s.character = std::clamp(s.character, 0, 4);
    s.inputType = std::clamp(s.inputType, 0, 2);
    s.quality = std::clamp(s.quality, 0, 1);
    s.outputDb = std::clamp(finiteOr(s.outputDb, 0.0), -12.0, 12.0);
    mSettings = s;
}

void FormantEngine::Prepare(double sampleRate) noexcept
{
    // NaN fails the comparison and, like zero or a negative rate, gives 48000; 4000 is raised to
    // 8000.
    mSampleRate = sampleRate > 0.0 ? std::clamp(sampleRate, 8000.0, 192000.0) : 48000.0;
    const double sr = mSampleRate;
    const VoicePitchRange range = voicePitchRange(mSettings.inputType);
    mPreparedInputType = mSettings.inputType;
    mCurrentFixedMs = mWantedFixedMs = voiceFixedLatencyMs(mSettings.inputType);
    PitchTrackerSettings studio;
    studio.quality = 1;
    for (auto& slot : mSlots) {
        VoiceShifterSettings vs;
        vs.trackerQuality = 0;
        vs.minHz = range.minHz;
        vs.maxHz = range.maxHz;
        vs.fixedLatencyMs = mCurrentFixedMs;
        // Look-ahead is the only setting in which the slots differ. It sets their latencies apart,
        // which is why Process reads the dry signal once for each slot.
        vs.lookaheadSamples = slot->studio ? trackerLookahead(studio, sr) : 0;
        vs.unvoicedAtUnity = true;
        vs.onsetCatchUp = true;
        vs.handoverMode = 0;
        vs.handoverCents = 100.0;
        vs.formantCorrection = false;
        slot->shifter.Prepare(sr, vs);
        slot->latency = shifterLatency(vs, sr);
    }
    mLatencyChangePending = false;
    mLatencyFade.step = 1.0 / (kLatencyFadeSeconds * sr);
    mLatencyFade.SnapTo(1.0);
    for (Smoother* s : {&mMix, &mFormant, &mPitch, &mOutputDb}) s->SetTime(kSmoothingSeconds, sr);
    mXfade.step = mPower.step = 1.0 / std::max(1.0, kCrossfadeSeconds * sr);
    Reset();
}

// The new pitch range goes to both shifters at once. A different fixed latency would make the
// sound jump in time, so it is only flagged here, to be applied once the output has faded out or
// at a Reset or SoftUpdate.
void FormantEngine::ApplyInputType() noexcept
{
    const VoicePitchRange range = voicePitchRange(mSettings.inputType);
    for (auto& slot : mSlots) slot->shifter.SetPitchRange(range.minHz, range.maxHz);
    mPreparedInputType = mSettings.inputType;
    mWantedFixedMs = voiceFixedLatencyMs(mSettings.inputType);
    if (mWantedFixedMs != mCurrentFixedMs) mLatencyChangePending = true;
}

void FormantEngine::ApplyPendingLatency() noexcept
{
    ShifterSlot& fast = *mSlots[0];
    fast.shifter.Reset(mWantedFixedMs);
    // Process delays the dry signal by this value, so it has to follow the shifter's new latency
    // or dry and wet would drift apart. The studio slot keeps its latency from Prepare.
    fast.latency = fast.shifter.Latency();
    mCurrentFixedMs = mWantedFixedMs;
    mLatencyChangePending = false;
}

void FormantEngine::SelectShifter(int slot) noexcept
{
    ShifterSlot& wanted = *mSlots[slot];
    // The callback starts the wanted shifter and marks it running, so Process feeds it while the
    // current one is still heard. The warm-up is 5760 samples at 48 kHz.
    mChain.Request(slot, wanted.running, mSampleCount, roundToInt(kWarmUpSeconds * mSampleRate), [&] {
        wanted.shifter.ApplySettings();
        wanted.running = true;
    });
}

void FormantEngine::SetTargets() noexcept
{
    // The target is the slot index, 0 fast and 1 studio. It follows the current slot, not the
    // wanted one, so the crossfade stays put during a warm-up.
    mXfade.SetTarget(mChain.current);
    mPower.SetTarget(mSettings.formantIn ? 1.0 : 0.0);
    mMix.SetTarget(mSettings.mix);
    mOutputDb.SetTarget(mSettings.outputDb);
    mFormant.SetTarget(EffectiveFormant());
    mPitch.SetTarget(mSettings.pitchSt);
}

void FormantEngine::SnapToTargets() noexcept
{
    SetTargets();
    mXfade.SnapToTarget();
    mPower.SnapToTarget();
    for (Smoother* s : {&mMix, &mFormant, &mPitch, &mOutputDb}) s->SnapToTarget();
    // The derived values are refreshed as well: Process recomputes the gain only when the dB value
    // moves and the formant ratio only at a step boundary, so old ones would linger.
    mLastOutputDb = mOutputDb.current;
    mOutputGain = mLastOutputDb == 0.0 ? 1.0 : std::pow(10.0, 0.05 * mLastOutputDb);
    mFormantRatio = semitoneRatio(mFormant.current);
}

void FormantEngine::Reset() noexcept
{
    mChain.current = WantedSlot();
    mChain.switching = false;
    // The input type goes first, since it may raise the flag that the next line acts on.
    if (mSettings.inputType != mPreparedInputType) ApplyInputType();
    if (mLatencyChangePending) ApplyPendingLatency();
    mLatencyFade.SnapTo(1.0);
    for (int k = 0; k < 2; ++k) {
        mSlots[k]->shifter.ApplySettings();
        mSlots[k]->running = k == mChain.current;
    }
    for (auto& ring : mDryRing) std::fill(ring.begin(), ring.end(), 0.0);
    mSampleCount = 0;
    // The envelope ring is not emptied here; this mark makes PopEnvelope drop the pairs pushed
    // before the reset.
    mEnvelopeStart.store(mEnvelope.WriteCount(), std::memory_order_release);
    SnapToTargets();
}

void FormantEngine::SoftUpdate() noexcept
{
    if (mSettings.inputType != mPreparedInputType) ApplyInputType();
    if (mLatencyChangePending) ApplyPendingLatency();
    mLatencyFade.SnapTo(1.0);
    const int wanted = WantedSlot();
    if (wanted != mChain.current) {
        ShifterSlot& slot = *mSlots[wanted];
        // With no crossfade to wait for, a stopped shifter is started here without a warm-up.
        if (!slot.running) {
            slot.shifter.ApplySettings();
            slot.running = true;
        }
        mChain.current = wanted;
    }
    mChain.switching = false;
    SnapToTargets();
}

// Brings higher rates down to about 48000 pairs a second: 192 kHz gives 4, 44.1 kHz gives 1, and 8
// kHz, which rounds to 0, is held at 1.
int FormantEngine::EnvelopeDecimation() const noexcept { return std::max(1, roundToInt(mSampleRate / 48000.0)); }

bool FormantEngine::PopEnvelope(EnvelopePair& pair) noexcept
{
    const std::uint64_t start = mEnvelopeStart.load(std::memory_order_acquire);
    while (mEnvelope.ReadCount() < start)
        if (!mEnvelope.Pop(pair)) break;
    return mEnvelope.Pop(pair);
}

inline double FormantEngine::DryAt(int channel, std::int64_t time, std::int32_t latency) const noexcept
{
    // Before the latency has elapsed there is no input to return, hence silence. The mask acts as
    // a modulo only if kDryRingSize is a power of two, and the latency has to stay below that
    // size.
    if (time < latency) return 0.0;
    return mDryRing[channel][static_cast<size_t>((time - latency) & (kDryRingSize - 1))];
}

void FormantEngine::Process(const double* const* in, double* const* out, int channels, int frames) noexcept
{
    if (frames <= 0 || channels <= 0) return;
    const DenormalGuard guard;
    const int numChannels = std::min(channels, 2);
    if (mSettings.inputType != mPreparedInputType) ApplyInputType();
    SelectShifter(WantedSlot());
    SetTargets();
    const std::int64_t decimation = EnvelopeDecimation();

    int done = 0;
    while (done < frames) {
        const std::int64_t b = mSampleCount;
        // Pieces end on multiples of kStep in the running sample count, not in the host's block,
        // so step-rate work falls on the same samples however the blocks are cut.
        const int n = static_cast<int>(std::min<std::int64_t>(kStep - b % kStep, frames - done));
        // Waits until the output is fully faded out, so the reset of the fast shifter is not
        // heard.
        if (mLatencyChangePending && mLatencyFade.position <= 0.0 && b % kStep == 0) ApplyPendingLatency();
        if (mChain.TakeOver(b)) mXfade.SetTarget(mChain.current);
        // The shifter being left has to run on through the crossfade, because its output is still
        // part of the blend.
        ShifterSlot& idle = *mSlots[mChain.current ^ 1];
        if (idle.running && mChain.IdleMayStop(mXfade.position)) idle.running = false;

        // The whole piece is copied before any output is written, so out may share its buffers
        // with in.
        for (int ch = 0; ch < numChannels; ++ch)
            for (int j = 0; j < n; ++j) {
                const double x = in[ch][done + j];
                mStepIn[ch][static_cast<size_t>(j)] = std::isfinite(x) ? x : 0.0;
            }
        // One formant ratio serves the whole step although its smoother moves every sample; the
        // pitch ratio is passed per sample.
        if (b % kStep == 0) mFormantRatio = semitoneRatio(mFormant.current);
        for (int j = 0; j < n; ++j) {
            mFormant.Step();
            const double st = mPitch.Step();
            if (st != mPitchRatioSt) {
                mPitchRatioSt = st;
                mPitchRatioValue = semitoneRatio(st);
            }
            mPitchRatio[static_cast<size_t>(j)] = mPitchRatioValue;
        }
        const double* stepIn[2] = {mStepIn[0].data(), mStepIn[1].data()};
        for (int k = 0; k < 2; ++k) {
            ShifterSlot& slot = *mSlots[k];
            double* slotOut[2] = {mSlotOut[k][0].data(), mSlotOut[k][1].data()};
            if (!slot.running) {
                // The blend below reads both slots, so a stopped one has to supply zeros and not
                // its last samples.
                for (auto& channel : mSlotOut[k]) std::fill(channel.begin(), channel.begin() + n, 0.0);
                continue;
            }
            slot.shifter.SetFormantRatio(mFormantRatio);
            slot.shifter.Process(stepIn, slotOut, numChannels, n, mPitchRatio.data(), nullptr);
        }

        const std::int32_t fastLatency = mSlots[0]->latency, studioLatency = mSlots[1]->latency;
        for (int j = 0; j < n; ++j) {
            const std::int64_t m = b + j;
            mXfade.Advance();
            mPower.Advance();
            const double u = mXfade.Weight();
            const double t = mPower.Weight();
            const double mix = mMix.Step();
            const double db = mOutputDb.Step();
            if (db != mLastOutputDb) {
                mLastOutputDb = db;
                mOutputGain = db == 0.0 ? 1.0 : std::pow(10.0, 0.05 * db);
            }
            const double amount = t * mix;
            // The output gain fades with the power switch, so switching the formant off brings the
            // level back to 1: a gain of 2 at t 0.5 gives 1.5.
            const double level = mOutputGain == 1.0 ? 1.0 : 1.0 + (mOutputGain - 1.0) * t;
            // Set per sample, so the fade turns back up as soon as the pending change has been
            // applied.
            mLatencyFade.SetTarget(mLatencyChangePending ? 0.0 : 1.0);
            mLatencyFade.Advance();
            const double fade = mLatencyFade.Weight();
            double beforeSum = 0.0, afterSum = 0.0;
            for (int ch = 0; ch < numChannels; ++ch) {
                const size_t jj = static_cast<size_t>(j);
                // Stored before DryAt reads, so a latency of 0 would return the present sample.
                mDryRing[ch][static_cast<size_t>(m & (kDryRingSize - 1))] = mStepIn[ch][jj];
                const double h = DryAt(ch, m, fastLatency);
                const double g = DryAt(ch, m, studioLatency);
                double a = mSlotOut[0][ch][jj];
                double s = mSlotOut[1][ch][jj];
                // At exactly 1 the wet samples skip the mix and its rounding; at 0 the sum is the
                // delayed dry signal.
                if (amount != 1.0) {
                    a = h + amount * (a - h);
                    s = g + amount * (s - g);
                }
                // The fade covers both paths, so a latency change mutes the output even while the
                // studio shifter is the current one.
                double y = blendPaths(a, s, u) * fade;
                if (level != 1.0) y *= level;
                out[ch][done + j] = y;
                // The dry read of the path with the greater weight is used, which keeps the before
                // value in time with the after value.
                beforeSum += u < 0.5 ? h : g;
                afterSum += y;
            }
            // Testing the running count, not j, keeps the pairs evenly spaced across pieces and
            // blocks.
            if (m % decimation == 0)
                mEnvelope.Push({static_cast<float>(beforeSum / numChannels), static_cast<float>(afterSum / numChannels)});
        }
        mSampleCount += n;
        done += n;
    }
}

}  // namespace nuvel
