#pragma once
// Biquad: one second-order section in transposed direct form II, and its low-pass / high-pass design
// (the Audio EQ Cookbook forms) for the conditioning and side-chain filters.
//
//   H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2)
//   out = b0 in + s1; s1 = b1 in - a1 out + s2; s2 = b2 in - a2 out
//
// The record is also the coefficient set of the equaliser's band designs, which are read for their
// coefficients and run in state-variable form: there `kind` stays 0 and the state is unused. No latency.
// Plain value; no allocation; any thread for the design, audio thread for Process.

#include <cmath>
#include <cstdint>

namespace nuvel {

struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;  // numerator, normalised by a0
    double a1 = 0.0, a2 = 0.0;            // denominator 1 + a1 z^-1 + a2 z^-2, normalised by a0
    double s1 = 0.0, s2 = 0.0;            // state; a design leaves it alone
    std::int32_t kind = 0;                // 0 off (pass-through), 1 low-pass, 2 high-pass: run only when not 0

    // One sample; a non-finite input reads as 0, so the state stays finite.
    double Process(double in) noexcept
    {
        if (!std::isfinite(in)) in = 0.0;
        const double out = b0 * in + s1;
        s1 = b1 * in - a1 * out + s2;
        s2 = b2 * in - a2 * out;
        return out;
    }
    // Clears the state (also after an overflow left it non-finite).
    void Reset() noexcept { s1 = s2 = 0.0; }
};

// Writes kind and the five coefficients for a low-pass (kind 1) or high-pass (any other non-zero kind) at
// cutoffHz, capped at 0.49 x sampleRate, with quality q. Kind 0, or a cutoff, rate or q that is not above 0,
// gives the pass-through (kind 0, b0 1, the rest 0). Pure; cannot fail.
void designBiquadLpHp(Biquad& section, std::int32_t kind, double cutoffHz, double q, double sampleRate) noexcept;

}  // namespace nuvel
