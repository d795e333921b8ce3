#pragma once
// HarmonicsStage: level-dependent tube-style harmonics for two channels. A second harmonic (the square of the
// sample relative to its own level, its slow mean removed) and a compressive third harmonic grow with the
// signal's RMS level; the content below the stage's low-pass corner gets a third harmonic of its own, weighted
// by its own level. Quiet signals pass almost untouched.
//
//   x --> inputMeanSquare (30 ms) --> A --> u = bound(x / A) --> shapeMeanSquare (50 ms) --> 2nd and 3rd terms
//   x --> one-pole low-pass (100 Hz) --> p --> lowMeanSquare (50 ms) --> B --> low 3rd term
//   y = x + terms
//
// The record is also the state of the compressors' colour stages, which prepare it with their own corner and
// run their own stage functions on the same fields. No latency. Plain value; no allocation; audio thread.

namespace nuvel {

struct HarmonicsChannel {
    double lowpassCoefficient = 0.0;  // G / (1 + G) of a trapezoidal one-pole, G = tan(pi fc / rate)
    double lowpassState = 0.0;
    double inputMeanSquare = 0.0;
    double shapeMeanSquare = 0.0;
    double lowMeanSquare = 0.0;
};

struct HarmonicsStage {
    HarmonicsChannel channels[2];
    double inputSmoothing = 0.0;  // exp(-1 / (0.03 rate))
    double shapeSmoothing = 0.0;  // exp(-1 / (0.05 rate))
    double lowSmoothing = 0.0;    // exp(-1 / (0.05 rate))

    // One sample of channel 0 or 1.
    double ProcessTube(int channel, double x) noexcept;
    // Advances the detectors and the low-pass as ProcessTube would, without an output: a stage that is not heard
    // stays ready to take over without a jump.
    void UpdateDetectors(int channel, double x) noexcept;
    // Both channels over n samples each, in time order: y0[i] = ProcessTube(0, x0[i]) and y1[i] =
    // ProcessTube(1, x1[i]), bit for bit, with the channels side by side in the two lanes of a vector register.
    void ProcessTubeBoth(int n, const double* x0, const double* x1, double* y0, double* y1) noexcept;
    // The same for UpdateDetectors.
    void UpdateDetectorsBoth(int n, const double* x0, const double* x1) noexcept;
    // States of both channels to 0; coefficients stay.
    void Clear() noexcept;
};

// The sample's trapezoidal one-pole low-pass step on a channel's lowpassState: v = (x - s) g, p = s + v,
// s = p + v; returns p.
inline double harmonicsLowpass(HarmonicsChannel& ch, double x) noexcept
{
    const double v = (x - ch.lowpassState) * ch.lowpassCoefficient;
    const double p = ch.lowpassState + v;
    ch.lowpassState = p + v;
    return p;
}

// Coefficients for the rate the stage runs at, one-pole corner at min(0.49 rate, cornerHz); states cleared.
// A rate of 0 or below gives smoothing coefficients of 0 (no smoothing). Any thread; no allocation.
void prepareHarmonicsStage(HarmonicsStage& stage, double rate, double cornerHz = 100.0) noexcept;

}  // namespace nuvel
