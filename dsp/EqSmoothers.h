#pragma once
// The two smoothers of the equaliser engine. LinearRamp carries the 30 ms raised-cosine crossfades (linear
// against minimum-phase path, dry against processed, solo in and out); OnePole carries gains, mix and the
// logarithms of frequency and Q. Plain values; no allocation; audio thread.

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nuvel {

// `value` moves by `step` towards `target` each sample and stops on it.
struct LinearRamp {
    double step = 1.0 / 1440.0;
    double value = 0.0;
    double target = 0.0;

    void Advance() noexcept {
        if (value < target)
            value = std::min(target, value + step);
        else if (value > target)
            value = std::max(target, value - step);
    }
    // 0 at or below 0, 1 at or above 1, a raised cosine between.
    double Weight() const noexcept {
        if (value <= 0.0) return 0.0;
        if (value >= 1.0) return 1.0;
        return 0.5 - 0.5 * std::cos(std::numbers::pi * value);
    }
    void Snap() noexcept { value = target; }
};

// Exponential approach to `target`, landing on it exactly once within `epsilon`; a settled smoother costs
// one comparison.
struct OnePole {
    double coeff = 0.0;
    double value = 0.0;
    double target = 0.0;
    double epsilon = 1e-9;

    void Advance() noexcept {
        if (value == target) return;
        value = (value - target) * coeff + target;
        if (std::fabs(value - target) < epsilon) value = target;
    }
    void Snap() noexcept { value = target; }
    void SnapTo(double v) noexcept { value = target = v; }
};

}  // namespace nuvel
