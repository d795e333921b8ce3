#pragma once
// OnePole: the trapezoidal (topology-preserving) one-pole low-pass of the engines, G = t / (1 + t) with
// t = tan(pi f / fs) and f capped at 0.49 fs:
//
//   d = (x - s) G; low = s + d; s = low + d          (the high-pass part is x - low)
//
// No latency. Plain value; no allocation; audio thread.

#include "dsp/filters/Svf.h"

namespace nuvel {

// G for a corner at hz; the rate must be above 0.
inline double onePoleCoefficient(double hz, double sampleRate) noexcept
{
    const double t = svfGain(hz, sampleRate);
    return t / (1.0 + t);
}

struct OnePole {
    double coefficient = 0.0;
    double state = 0.0;

    // One sample in, the low-pass out.
    double Process(double x) noexcept
    {
        const double d = (x - state) * coefficient;
        const double low = d + state;
        state = low + d;
        return low;
    }
    void Reset() noexcept { state = 0.0; }
};

}  // namespace nuvel
