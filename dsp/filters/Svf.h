#pragma once
// Svf: the trapezoidal (topology-preserving) state-variable section, the family's engine filter. From the
// integrator gain g = tan(pi f / fs) and the damping k = 1 / Q it derives
//
//   a1 = 1 / (1 + g (g + k)), a2 = g a1, a3 = g a2
//
// and each sample gives three outputs of one resonance at f, with x = hp + k bp + lp exactly:
//
//   x --> v3 = x - ic2; bp = a1 ic1 + a2 v3; lp = ic2 + a2 ic1 + a3 v3; hp = x - k bp - lp
//         ic1 = 2 bp - ic1, ic2 = 2 lp - ic2
//
// lp and hp are the second-order low- and high-pass, k bp the band-pass with unity gain at f; shelves and
// bells are blends of them. No latency. svfStep is the arithmetic itself, for owners that keep coefficients
// and states apart (one set of coefficients over several channels); Svf bundles one of each. Plain values; no
// allocation; audio thread.

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nuvel {

struct SvfOutputs {
    double lp = 0.0;
    double bp = 0.0;  // k bp is the unity-gain band-pass
    double hp = 0.0;
};

// One sample through a section with the derived coefficients a1, a2, a3 and damping k; ic1 and ic2 are the
// section's two integrator states, updated in place.
inline SvfOutputs svfStep(double a1, double a2, double a3, double k, double x, double& ic1, double& ic2) noexcept
{
    const double v3 = x - ic2;
    const double bp = a1 * ic1 + a2 * v3;
    const double lp = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2.0 * bp - ic1;
    ic2 = 2.0 * lp - ic2;
    return {lp, bp, x - k * bp - lp};
}

// tan(pi f / fs) with f capped at 0.49 fs. The rate must be above 0.
inline double svfGain(double cutoffHz, double sampleRate) noexcept
{
    return std::tan(std::numbers::pi * std::min(cutoffHz, 0.49 * sampleRate) / sampleRate);
}

struct Svf {
    double k = 2.0;  // until set: g 1, k 2
    double a1 = 0.25, a2 = 0.25, a3 = 0.25;
    double ic1 = 0.0, ic2 = 0.0;

    // Coefficients from g and k; the states are kept, so a section can be retuned while it runs.
    void SetGk(double g, double damping) noexcept
    {
        k = damping;
        a1 = 1.0 / (1.0 + g * (g + damping));
        a2 = g * a1;
        a3 = g * a2;
    }
    // SetGk(svfGain(cutoffHz, sampleRate), 1 / q).
    void SetCutoff(double cutoffHz, double q, double sampleRate) noexcept
    {
        SetGk(svfGain(cutoffHz, sampleRate), 1.0 / q);
    }
    // One sample; a non-finite input reads as 0, so the states stay finite.
    SvfOutputs Process(double x) noexcept
    {
        return svfStep(a1, a2, a3, k, std::isfinite(x) ? x : 0.0, ic1, ic2);
    }
    void Reset() noexcept { ic1 = ic2 = 0.0; }
};

}  // namespace nuvel
