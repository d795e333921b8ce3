#pragma once
// LORMEN's tone after the gain cell.
//
// CircuitColour: the leveller circuit's fixed colour on a HarmonicsStage record (100 Hz one-pole, 30 ms and
// 50 ms powers): odd and even harmonics that grow with the 30 ms RMS level relative to -18 dBFS (at most +6 dB),
// a low-frequency bloom that comes in above that level's 0.3 and is scaled by the colour factor (1 for Warm,
// 0.28 for Open), and a small odd term on the lows.
//
// OpenVoicing: the "Open" tone, blended in by its weight D: +0.9 dB above 11.4 kHz, -1.2 dB below 190 Hz and a
// 2.2 Hz high-pass. With D = 0 it returns its input exactly.
//
// No latency. Plain values; no allocation; audio thread.

#include "dsp/saturation/HarmonicsStage.h"
#include "dsp/filters/Svf.h"

namespace nuvel {

struct CircuitColour {
    HarmonicsStage stage;

    void Prepare(double rate) noexcept { prepareHarmonicsStage(stage, rate); }
    void Clear() noexcept { stage.Clear(); }
    // One sample of channel 0 or 1 with colour factor b.
    double Process(int channel, double x, double b) noexcept;
    // Both channels over n samples each, in time order, sample i with colour factor b[i]: y0[i] =
    // Process(0, x0[i], b[i]) and y1[i] = Process(1, x1[i], b[i]), bit for bit, the channels side by side in the
    // two lanes of a vector register.
    void ProcessBoth(int n, const double* x0, const double* x1, const double* b, double* y0, double* y1) noexcept;
};

struct OpenVoicing {
    double airCoefficient = 0.0, airState = 0.0;    // one-pole at 11.4 kHz
    double lowCoefficient = 0.0, lowState = 0.0;    // one-pole at 190 Hz
    Svf highPass;                                   // 2.2 Hz, damping 1

    void Prepare(double sampleRate) noexcept;
    void Clear() noexcept
    {
        airState = lowState = 0.0;
        highPass.Reset();
    }
    double Process(double x, double weight) noexcept;
};

}  // namespace nuvel
