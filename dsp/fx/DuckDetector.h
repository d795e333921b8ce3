#pragma once
// DuckDetector: lowers a wet signal while the dry input is loud, as the reverb and the delay duck their tails
// under the voice. Per sample: the input's peak level drives an envelope (instant rise, 10 ms fall); the
// envelope's place between -50 dB and -38 dB gives a weight 0..1; the target gain is -24 dB x duck amount x
// weight; the gain (in dB) falls toward a lower target with 10 ms and rises with the duck-release time.
//
//   level = max |input| --> envelope --> weight --> target dB --> gain dB (10 ms down / release up) --> linear
//
// No latency, no allocation; audio thread.

namespace nuvel {

class DuckDetector {
public:
    // Coefficients for the rate (not positive counts as 48000) and the release; clears the state.
    void Prepare(double sampleRate, double releaseMs) noexcept;
    // Recomputes the release coefficient only when the release changed.
    void SetReleaseMs(double releaseMs) noexcept;
    // Envelope 0, gain 0 dB (linear 1).
    void Reset() noexcept;

    // One sample: level is the largest input magnitude, duckNorm the current duck amount 0..1. Returns the
    // linear gain for the wet signal.
    double Process(double level, double duckNorm) noexcept;

    double GainDb() const noexcept { return mGainDb; }
    double GainLin() const noexcept { return mGainLin; }

private:
    double mSampleRate = 48000.0;
    double mEnvelope = 0.0;
    double mEnvelopeRelease = 0.0;  // 10 ms
    double mGainAttack = 0.0;       // 10 ms
    double mGainRelease = 0.0;      // from the duck release
    double mReleaseMs = 300.0;
    double mGainDb = 0.0;
    double mConvertedDb = 0.0;      // the dB value mGainLin was last computed from
    double mGainLin = 1.0;
};

}  // namespace nuvel
