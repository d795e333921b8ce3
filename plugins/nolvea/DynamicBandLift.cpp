#include "plugins/nolvea/DynamicBandLift.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/ExpKernels.h"
#include "dsp/core/LogKernels.h"
#include "dsp/filters/Svf.h"

namespace nuvel::nolvea {

void LiftDesign::SetBands(double midFromHz, double highFromHz, double fs) noexcept
{
    const double from[2] = {midFromHz, highFromHz};
    for (int band = 0; band < 2; ++band) {
        const double g = std::tan(std::numbers::pi * std::min(from[band], 0.45 * fs) / fs);
        a1[band] = 1.0 / ((k + g) * g + 1.0);
        a2[band] = a1[band] * g;
        a3[band] = a2[band] * g;
    }
}

void DynamicBandLift::ProcessBlock(const LiftDesign& d, const double* d0, const double* d1, int count,
                                   double midGain, double highGain, const double* levels, double* out0,
                                   double* out1) noexcept
{
    // Lane by lane as the core's lanes: every step runs over the four side by side, each lane's arithmetic that
    // of one. Local copies, so that the compiler need not check whether the states overlap the values, made as
    // copies of a fixed size (std::copy here went out as calls to memcpy).
    constexpr int kLanes = 4;
    using Lanes = double __attribute__((vector_size(sizeof(double) * kLanes)));
    const double gains[2] = {midGain, highGain};
    const bool isPressed = d.exponent > 0.0 && (midGain != 0.0 || highGain != 0.0);
    double bands[kMaxBlock][kLanes], presses[kMaxBlock][kLanes], multipliers[kMaxBlock][kLanes];
    double s1s[kLanes], s2s[kLanes];
    __builtin_memcpy(s1s, s1, sizeof s1s);
    __builtin_memcpy(s2s, s2, sizeof s2s);
    Lanes ev;
    __builtin_memcpy(&ev, envelope, sizeof ev);
    for (int n = 0; n < count; ++n) {
        const double x[kLanes] = {d0[n], d0[n], d1[n], d1[n]};
        double* b = bands[n];
        for (int lane = 0; lane < kLanes; ++lane) {
            const int band = lane & 1;
            b[lane] = svfStep(d.a1[band], d.a2[band], d.a3[band], d.k, x[lane], s1s[lane], s2s[lane]).hp;
        }
        if (d.topBoost != 0.0)
            for (int channel = 0; channel < 2; ++channel) {
                double& v = b[2 * channel + 1];
                double& s = top[channel];
                const double step = (v - s) * d.topCoef;
                const double low = s + step;
                s += 2.0 * step;
                v += d.topBoost * (v - low);
            }
        // On whole lane sets: the choice between attack and release, as good as random on a noisy band, is a
        // vector select here where the lanes one by one took a branch each.
        double q[kLanes], e[kLanes];
        {
            Lanes bv;
            __builtin_memcpy(&bv, b, sizeof bv);
            const Lanes qv = bv * bv;
            const Lanes attack = Lanes{} + d.attack, release = Lanes{} + d.release;
            const Lanes c = qv > ev ? attack : release;
            ev = qv + c * (ev - qv);
            __builtin_memcpy(q, &qv, sizeof qv);
            __builtin_memcpy(e, &ev, sizeof ev);
        }
        double* m = multipliers[n];
        for (int lane = 0; lane < kLanes; ++lane)
            m[lane] = 1.0;
        if (d.snap > 0.0)
            for (int lane = 0; lane < kLanes; ++lane) {
                peak[lane] = q[lane] > peak[lane] ? q[lane] : q[lane] + d.peakFall * (peak[lane] - q[lane]);
                mean[lane] = q[lane] + d.average * (mean[lane] - q[lane]);
                const double u = std::clamp(std::sqrt(peak[lane] / (mean[lane] + 1e-30)) - 3.0, 0.0, 4.0);
                if (u > z[lane]) {
                    z[lane] = u + d.rise * (z[lane] - u);
                } else {
                    const double w = (u - 0.01) + d.fall * (z[lane] - (u - 0.01));
                    z[lane] = w > u ? w : u;
                }
                m[lane] = 1.0 + d.snap * z[lane];
            }
        for (int lane = 0; lane < kLanes; ++lane)
            presses[n][lane] = isPressed ? 1.0 + std::sqrt(std::max(e[lane], 0.0)) / levels[n] : 1.0;
    }
    __builtin_memcpy(s1, s1s, sizeof s1s);
    __builtin_memcpy(s2, s2s, sizeof s2s);
    __builtin_memcpy(envelope, &ev, sizeof ev);
    // The presses, (1 + sqrt(e) / L)^-exponent as 10^(log10(..) x -exponent), by the vector kernels where the
    // processor has them, over the whole run: four powers per frame were a tenth of the engine's time, and a
    // call per frame a good part of that.
    if (isPressed) {
        log10Array(presses[0], presses[0], kLanes * count);
        expArrayScaled(presses[0], presses[0], kLanes * count, -d.exponent * std::numbers::ln10);
    }
    // A lane whose band gain is 0 adds nothing; a factor of exactly 1 leaves a lift as it is.
    for (int n = 0; n < count; ++n) {
        double out[2] = {0.0, 0.0};
        for (int lane = 0; lane < kLanes; ++lane) {
            const double gain = gains[lane & 1];
            if (gain != 0.0) out[lane / 2] += bands[n][lane] * gain * presses[n][lane] * multipliers[n][lane];
        }
        out0[n] = d.outputScale * out[0];
        out1[n] = d.outputScale * out[1];
    }
}

} // namespace nuvel::nolvea
