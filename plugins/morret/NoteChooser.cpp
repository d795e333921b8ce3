/*
 * Turns a stream of pitch estimates into a target note and a correction in cents. An unvoiced
 * frame either repeats the last choice or releases the note; an unsure one leans on the last
 * choice for a short time; a sure one picks the nearest allowed pitch class with hysteresis and
 * updates the state that the other two paths read. Frames must therefore come in time order. The
 * last function maps a retune speed to smoothing coefficients and needs no chooser.
 */
#include "plugins/morret/NoteChooser.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/Rounding.h"

namespace nuvel {

namespace {

constexpr double kMinConfidence = 0.5;
constexpr double kSmallMarginCents = 3.0;
constexpr double kWideMarginCents = 60.0;
constexpr std::int32_t kEngageCount = 2;
constexpr double kStrongConfidence = 0.85;
constexpr double kNearCents = 20.0;
constexpr double kInTuneCents = 3.0;
constexpr double kRecentMs = 30.0;

// Semitones folded into -6 .. 6.
double wrap(double d) noexcept { return d - 12.0 * std::floor((d + 6.0) / 12.0); }

bool allowed(std::uint32_t mask, int pitchClass) noexcept { return (mask >> (((pitchClass % 12) + 12) % 12)) & 1u; }

// One-pole coefficient for a time constant in ms; 0 ms gives 1, a jump straight to the target, and
// avoids the division by zero.
double coefficientFor(double ms, double sampleRate) noexcept
{
    return ms == 0.0 ? 1.0 : 1.0 - std::exp(-1000.0 / (ms * sampleRate));
}

}  // namespace

void NoteChooser::Reset() noexcept
{
    mNote = -1;
    mStableCount = 0;
    mPending = -1;
    mHolding = false;
    mResumeTime = -1;
    mHasOutput = mEngaged = false;
    mLast = NoteChoice{0.0, 0.0, 1e9, -1, false, false};
    mLastVoicedTime = mPeakTime = 0;
    mLastVoicedLevel = mPeakLevel = -200.0;
}

// Unlike Reset, leaves mLast and the levels as they are. With mHasOutput false the old choice is
// not repeated, and the peak goes on decaying across the break.
void NoteChooser::release() noexcept
{
    mHolding = false;
    mResumeTime = -1;
    mNote = -1;
    mHasOutput = mEngaged = false;
    mStableCount = 0;
    mPending = -1;
}

NoteChoice NoteChooser::chooseNote(const PitchEstimate& frame, std::int64_t time, std::uint32_t scaleMask, double a4Hz,
                                   double sampleRate, double levelDb) noexcept
{
    NoteChoice result;
    const double msPerSample = 1000.0 / sampleRate;
    // The remembered peak falls by 60 dB per second, so after 100 ms it counts 6 dB lower.
    const double decayedPeak = mPeakLevel - static_cast<double>(time - mPeakTime) * 60.0 / sampleRate;
    const double sinceVoicedMs = static_cast<double>(time - mLastVoicedTime) * msPerSample;
    // Written as a negation so that a NaN frequency also takes the unvoiced path.
    if (!(frame.f0Hz > 0.0 && frame.voiced)) {
        const bool levelFits = levelDb <= mLastVoicedLevel + hold.riseDb && levelDb >= decayedPeak - hold.peakDb;
        const bool inTime = sinceVoicedMs <= hold.shortHoldMs ||
                            (sinceVoicedMs <= hold.longHoldMs && levelDb >= mLastVoicedLevel - hold.fallDb);
        if (scaleMask != 0 && hold.shortHoldMs > 0.0 && mHasOutput && mLast.note >= 0 && levelFits && inTime) {
            mHolding = true;
            NoteChoice held = mLast;
            held.valid = true;
            held.held = true;
            return held;
        }
        release();
        return result;
    }
    if (scaleMask == 0) {
        release();
        result.valid = true;
        return result;
    }
    result.valid = true;
    const double p = 12.0 * std::log2(frame.f0Hz / a4Hz) + 69.0;
    if (mHolding) {
        mHolding = false;
        mResumeTime = time;
        mPending = -1;
    }
    bool recent = false;
    if (mResumeTime >= 0) {
        recent = static_cast<double>(time - mResumeTime) * msPerSample <= kRecentMs;
        if (!recent) mResumeTime = -1;
    }

    if (frame.confidence < kMinConfidence) {
        // The note is held, not chosen again, while the estimate is unsure.
        if (!mHasOutput) return result;
        // More than 53 cents off the last note, the old correction would pull to a wrong pitch, so
        // it is dropped until a sure frame chooses again.
        if (mLast.note >= 0 && std::fabs(wrap(mLast.note - p)) >= 0.5 + kSmallMarginCents / 100.0) {
            mHasOutput = mEngaged = false;
            mStableCount = 0;
            return result;
        }
        result.deviation = mLast.deviation;
        result.margin = mLast.margin;
        // Time since the last sure frame: the full correction up to 50 ms, then a fade to zero at
        // 70 ms; at 60 ms half is left.
        if (sinceVoicedMs <= 50.0) {
            result.correction = mLast.correction;
            result.note = mLast.note;
        } else if (sinceVoicedMs < 70.0) {
            result.note = mLast.note;
            result.correction = mLast.correction * (1.0 - (sinceVoicedMs - 50.0) / 20.0);
        }
        return result;
    }

    int best = -1;
    double distance = 0.0;
    for (int j = 0; j < 12; ++j) {
        if (!allowed(scaleMask, j)) continue;
        const double d = std::fabs(wrap(j - p));
        if (best < 0 || d < distance) {
            best = j;
            distance = d;
        }
    }
    const bool confident = frame.confidence >= mConfident;
    if (mNote < 0 || !allowed(scaleMask, mNote)) {
        mNote = best;
        mPending = -1;
    } else if (best == mNote) {
        mPending = -1;
    } else {
        const double margin = (confident || recent) ? kSmallMarginCents : (decisive ? decisiveMarginCents : kWideMarginCents);
        // Cents past the midpoint of the two notes. 104 cents above C with D next, the distances
        // are 1.04 and 0.96, so past is 4 and a confident frame switches. Between adjacent
        // semitones it reaches 50 at most, below the wide margin of 60.
        const double past = (std::fabs(wrap(mNote - p)) - distance) * 50.0;
        const std::int32_t earlier = mPending;
        mPending = best;
        // Shortly after a held break, two frames in a row must name the same new note, since the
        // first frames of a returning voice can be off.
        if (past >= margin && (!recent || earlier == best)) {
            mNote = best;
            mPending = -1;
        }
    }

    const double dev = wrap(mNote - p);
    result.deviation = 100.0 * dev;
    // mNote is a pitch class; adding the wrapped distance to the pitch gives the octave nearest
    // the voice. 60.3 with class 0 gives note 60.
    result.note = roundToInt(p + dev);
    int steps = 12;
    for (int i = 1; i <= 11; ++i)
        if (allowed(scaleMask, dev <= 0.0 ? mNote + i : mNote - i)) {
            steps = i;
            break;
        }
    result.margin = 50.0 * steps - std::fabs(result.deviation);

    const bool counts = decisive || (confident && !(frame.confidence < kStrongConfidence && std::fabs(result.deviation) < kNearCents));
    // A frame that does not count leaves the counter alone, while one in tune sets it to 0. Once
    // engaged, in-tune frames do not disengage it.
    if (counts) mStableCount = std::fabs(result.deviation) < kInTuneCents ? 0 : mStableCount + 1;
    if (mStableCount >= (decisive ? 1 : kEngageCount)) mEngaged = true;
    result.correction = mEngaged ? result.deviation : 0.0;
    mLast = result;
    mHasOutput = true;

    mLastVoicedTime = time;
    mLastVoicedLevel = levelDb;
    mPeakLevel = std::max(decayedPeak, levelDb);
    mPeakTime = time;
    return result;
}

RetuneSpeed retuneSpeedFor(double speedMs, double sampleRate) noexcept
{
    RetuneSpeed s;
    const double n = speedMs;
    // For 20 ms this gives 2.9 + 25.2 = 28.1 ms. The attack window is then 26 ms and the arrival
    // ends at 5 * 28.1 + 26 = 166.5 ms.
    const double arrivalMs = 2.9 * std::min(n / 10.0, 1.0) + 1.26 * n;
    s.arrivalCoef = coefficientFor(arrivalMs, sampleRate);
    s.sustainCoef = coefficientFor(1.5 * n, sampleRate);
    s.attackCoef = coefficientFor(2.0, sampleRate);
    if (n > 0.0) {
        s.attackWindowMs = 18.0 + 0.4 * n;
        s.attackScale = 1.0 / (1.0 + n / 15.0);
        s.arrivalEndMs = 5.0 * arrivalMs + s.attackWindowMs;
        s.boundaryEasing = 0.2 * std::min(n / 15.0, 1.0);
    }
    return s;
}

}  // namespace nuvel
