#pragma once
// NoteChooser: decides, frame by frame, which allowed note a sung pitch belongs to and how many cents of
// correction pull it there. Hysteresis between neighbouring notes (3 cents past the midpoint for confident
// frames, 60 otherwise), an engage rule that leaves in-tune singing alone (two counting frames off pitch),
// and a hold through short voice breaks when the level says the note goes on. Also the speed mapping that
// shapes the correction curve over time. No allocation; one chooser per chain, on the audio thread.

#include <cstdint>

#include "dsp/voice/PitchTracker.h"

namespace nuvel {

struct NoteChoice {
    double correction = 0.0;  // cents to apply; 0 until engaged
    double deviation = 0.0;   // cents from the sung pitch to the note, positive when the voice is flat
    double margin = 1e9;      // cents the voice may move towards the next allowed note before crossing the midpoint
    std::int32_t note = -1;   // MIDI
    bool valid = false;
    bool held = false;        // repeated through a voice break
};

// Break-hold rules; all 0 (no hold) unless Clean Breaks or Decisive is on.
struct BreakHold {
    double shortHoldMs = 0.0, longHoldMs = 0.0, riseDb = 0.0, fallDb = 0.0, peakDb = 0.0;
};

class NoteChooser {
public:
    explicit NoteChooser(double confidentThreshold) noexcept : mConfident(confidentThreshold) {}

    void Reset() noexcept;

    // Given by the owner before each use.
    BreakHold hold;
    double decisiveMarginCents = 10.0;
    bool decisive = false;

    // One frame at time (samples), with its level in dB (-200 when not measured).
    NoteChoice chooseNote(const PitchEstimate& frame, std::int64_t time, std::uint32_t scaleMask, double a4Hz,
                          double sampleRate, double levelDb) noexcept;

    bool IsEngaged() const noexcept { return mEngaged; }
    bool IsHolding() const noexcept { return mHolding; }

private:
    void release() noexcept;

    double mConfident;
    std::int32_t mNote = -1, mStableCount = 0, mPending = -1;
    bool mHolding = false;
    std::int64_t mResumeTime = -1;
    bool mHasOutput = false, mEngaged = false;
    NoteChoice mLast;
    std::int64_t mLastVoicedTime = 0;
    double mLastVoicedLevel = -200.0;
    double mPeakLevel = -200.0;
    std::int64_t mPeakTime = 0;
};

// Retune Speed N (ms) mapped to the correction curve: per-sample coefficients of the arrival (a1), sustain
// (a2) and attack (a3) smoothing, the attack window, its scale, the end of the arrival and the easing near
// the midpoint between notes.
struct RetuneSpeed {
    double arrivalCoef = 1.0, sustainCoef = 1.0, attackCoef = 1.0;
    double attackWindowMs = 0.0, attackScale = 1.0, arrivalEndMs = 0.0, boundaryEasing = 0.0;
};
RetuneSpeed retuneSpeedFor(double speedMs, double sampleRate) noexcept;

}  // namespace nuvel
