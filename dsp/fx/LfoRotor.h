#pragma once
// LfoRotor: the cosine and sine of a slow oscillator's phase without a sine and a cosine every sample. While the
// step per sample stays put the point moves by one rotation through it; it is taken afresh from the phase every
// kAnchorInterval samples, on a new step and after Restart, so the rounding the rotations add stays within a
// few units in the last place. The owner keeps the phase itself (its own wrap and readout). Audio thread.

#include <cmath>
#include <numbers>

namespace nuvel {

struct UnitPoint {
    double cos = 1.0, sin = 0.0;
};

inline UnitPoint unitPoint(double turns) noexcept {
    const double angle = 2.0 * std::numbers::pi * turns;
    return {std::cos(angle), std::sin(angle)};
}

// p turned on by the angle of by (the angle sum).
inline UnitPoint rotate(const UnitPoint& p, const UnitPoint& by) noexcept {
    return {p.cos * by.cos - p.sin * by.sin, p.sin * by.cos + p.cos * by.sin};
}

class LfoRotor {
public:
    static constexpr int kAnchorInterval = 64;

    // The phase's step per sample, in turns; a new one starts from the phase at the next Next.
    void SetStep(double turns) noexcept {
        if (turns == mStepTurns) return;
        mStepTurns = turns;
        mStepFound = false;
        mAge = 0;
    }
    // The next Next takes its point from the phase (after a reset, a jump of the phase, or a pause).
    void Restart() noexcept { mAge = 0; }
    // The point of phase (turns), which is the last one's phase plus the step.
    UnitPoint Next(double phase) noexcept {
        if (mAge == 0) {
            mPoint = unitPoint(phase);
        } else {
            if (!mStepFound) {
                mStep = unitPoint(mStepTurns);
                mStepFound = true;
            }
            mPoint = rotate(mPoint, mStep);
        }
        mAge = (mAge + 1) % kAnchorInterval;
        return mPoint;
    }

private:
    UnitPoint mPoint;
    UnitPoint mStep;
    double mStepTurns = 0.0;
    bool mStepFound = false;
    int mAge = 0;
};

}  // namespace nuvel
