// The rotating LFO point against the cosine and sine of its phase: held steps from the slowest to a fast one,
// a step that changes, a phase that jumps after a restart, and long runs where rotation alone would drift.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dsp/fx/LfoRotor.h"

namespace nuvel {
namespace {

// Drives the rotor with a phase wrapped into 0..1 as its owners keep it, and returns the largest distance from
// the exact point over the run.
double LargestError(LfoRotor& rotor, double& phase, double step, int samples) {
    double worst = 0.0;
    rotor.SetStep(step);
    for (int n = 0; n < samples; ++n) {
        phase += step;
        if (phase >= 1.0) phase -= 1.0;
        if (phase < 0.0) phase += 1.0;
        const UnitPoint p = rotor.Next(phase);
        const double angle = 2.0 * std::numbers::pi * phase;
        worst = std::max({worst, std::fabs(p.cos - std::cos(angle)), std::fabs(p.sin - std::sin(angle))});
    }
    return worst;
}

TEST(LfoRotor, FollowsThePhaseWithinRounding) {
    struct Row {
        const char* what;
        double step;
    };
    const Row rows[] = {
        {"0.05 Hz at 192 kHz", 0.05 / 192000.0},
        {"10 Hz at 44.1 kHz", 10.0 / 44100.0},
        {"73 Hz at 48 kHz", 73.0 / 48000.0},
        {"backwards", -3.0 / 48000.0},
        {"a tenth of a turn a sample", 0.1},
    };
    for (const Row& row : rows) {
        LfoRotor rotor;
        double phase = 0.3;
        // A million samples: without re-anchoring the rotations' rounding would have grown far past this bound.
        EXPECT_LT(LargestError(rotor, phase, row.step, 1000000), 5e-14) << row.what;
    }
}

TEST(LfoRotor, ANewStepAndARestartTakeEffectAtOnce) {
    LfoRotor rotor;
    double phase = 0.0;
    EXPECT_LT(LargestError(rotor, phase, 1.0 / 480.0, 1000), 5e-14);
    // The rate moves every sample, as it does while a smoothed rate control glides.
    for (int n = 0; n < 200; ++n) EXPECT_LT(LargestError(rotor, phase, (1.0 + 0.01 * n) / 480.0, 1), 5e-14) << n;
    EXPECT_LT(LargestError(rotor, phase, 7.0 / 480.0, 1000), 5e-14);

    // The owner moves the phase (a reset) and restarts: the next point is that phase's, not the old one turned on.
    phase = 0.625;
    rotor.Restart();
    const UnitPoint p = rotor.Next(phase);
    EXPECT_NEAR(p.cos, std::cos(2.0 * std::numbers::pi * 0.625), 1e-15);
    EXPECT_NEAR(p.sin, std::sin(2.0 * std::numbers::pi * 0.625), 1e-15);
    EXPECT_LT(LargestError(rotor, phase, 7.0 / 480.0, 1000), 5e-14);
}

}  // namespace
}  // namespace nuvel
