#pragma once
// PathSwitch: the crossfade between two signal paths (Track, look-ahead, voicing, In, modes). A linear
// position moves by a fixed step per sample towards its target (0: path A, 1: path B) and is read through a
// raised cosine, w = 0.5 - 0.5 cos(pi x); path A is heard with 1 - w, path B with w, so the two gains always
// sum to 1 and both start and end with zero slope.
//
//   A --x (1 - w)--+
//                  +--> out        x: 0 ... 1 over round(T x rate) samples (default T 30 ms)
//   B --x w -------+
//
// A switch may turn back half-way; it then returns from where it is at the same speed. The step that would
// leave less than half a step lands on the target, so a full switch lasts exactly its number of samples.
// Plain value; no allocation; audio thread.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/Rounding.h"

namespace nuvel {

// a (1 - w) + b w written as a + (b - a) w: exactly a at w <= 0 and exactly b at w >= 1, so a finished
// switch passes its path untouched.
inline double blendPaths(double a, double b, double w) noexcept
{
    if (w <= 0.0) return a;
    if (w >= 1.0) return b;
    return a + (b - a) * w;
}

struct PathGains {
    double a = 1.0;  // gain of path A (position 0)
    double b = 0.0;  // gain of path B (position 1)
};

struct PathSwitch {
    static constexpr double kDefaultTimeSeconds = 0.03;

    double position = 0.0;  // 0..1, linear
    double target = 0.0;    // 0..1
    double step = 1.0 / 1440.0;  // 30 ms at 48 kHz until SetTime

    // The step for a full switch lasting max(1, round(timeSeconds x sampleRate)) samples.
    void SetTime(double timeSeconds, double sampleRate) noexcept
    {
        step = 1.0 / std::max(1, roundToInt(timeSeconds * sampleRate));
    }
    // Clamped to 0..1; a value that is not a number is ignored.
    void SetTarget(double value) noexcept
    {
        if (value == value) target = std::clamp(value, 0.0, 1.0);
    }
    void SnapToTarget() noexcept { position = target; }
    // Position and target both at value (clamped; not-a-number ignored): the switch at rest there.
    void SnapTo(double value) noexcept
    {
        SetTarget(value);
        position = target;
    }
    // One sample towards the target.
    void Advance() noexcept
    {
        if (position == target) return;
        const double moved = position < target ? std::min(target, position + step) : std::max(target, position - step);
        position = std::fabs(target - moved) <= 0.5 * step ? target : moved;
    }
    // The raised-cosine weight of path B at the current position.
    double Weight() const noexcept
    {
        if (position <= 0.0) return 0.0;
        if (position >= 1.0) return 1.0;
        return 0.5 - 0.5 * std::cos(std::numbers::pi * position);
    }
    PathGains Gains() const noexcept
    {
        const double w = Weight();
        return {1.0 - w, w};
    }
    // Advance, then the gains of this sample.
    PathGains Step() noexcept
    {
        Advance();
        return Gains();
    }
    // The position reached its target.
    bool IsDone() const noexcept { return position == target; }
    // Done and wholly on one path: the other path need not run.
    bool IsAtRest() const noexcept { return IsDone() && (position == 0.0 || position == 1.0); }
};

}  // namespace nuvel
