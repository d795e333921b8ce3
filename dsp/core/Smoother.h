#pragma once
// Smoother: the per-sample one-pole approach of a setting to its target. Each step moves `current` to
// target + (current - target) x coefficient; a value within `snap` of the target takes the target, so a
// settled smoother is exactly on it and costs one comparison per sample.
//
//   coefficient = exp(-1 / (T x rate)): after T seconds current has covered 1 - 1/e of a step.
//
// Units are the owner's (dB, ln Hz, 0..1); the record does not care. A target that is not finite is refused
// and the old target kept, and a current value that went bad (a NaN written from outside) lands on the target
// at the next step, so nothing non-finite survives a step. Plain value; no allocation; audio thread.

#include <cmath>

namespace nuvel {

struct Smoother {
    double current = 0.0;
    double target = 0.0;
    double coefficient = 0.0;  // 0 jumps to the target at the next step
    double snap = 1e-9;

    // exp(-1 / (timeSeconds x sampleRate)); 0 (jump) when that product is not above 0 or not a number.
    static double CoefficientFor(double timeSeconds, double sampleRate) noexcept
    {
        const double samples = timeSeconds * sampleRate;
        return samples > 0.0 ? std::exp(-1.0 / samples) : 0.0;
    }

    void SetTime(double timeSeconds, double sampleRate) noexcept
    {
        coefficient = CoefficientFor(timeSeconds, sampleRate);
    }
    // A value that is not finite is ignored.
    void SetTarget(double value) noexcept
    {
        if (std::isfinite(value)) target = value;
    }
    void SnapToTarget() noexcept { current = target; }
    // current and target both become value (ignored when value is not finite).
    void SnapTo(double value) noexcept
    {
        SetTarget(value);
        current = target;
    }
    // One sample; returns the new current value.
    double Step() noexcept
    {
        if (current == target) return current;
        current = (current - target) * coefficient + target;
        // Written so that a not-a-number current also lands on the target.
        if (!(std::fabs(current - target) >= snap)) current = target;
        return current;
    }
    bool IsSettled() const noexcept { return current == target; }
};

}  // namespace nuvel
