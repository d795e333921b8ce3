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

void DynamicBandLift::Process(const LiftDesign& d, double d0, double d1, double midGain, double highGain,
                              double level, double& out0, double& out1) noexcept
{
    // Lane by lane as the core's lanes: every step runs over the four side by side, each lane's arithmetic that
    // of one. Local copies, so that the compiler need not check whether the states overlap the values, made as
    // copies of a fixed size (std::copy here went out as calls to memcpy).
    constexpr int kLanes = 4;
    const double gains[2] = {midGain, highGain};
    const double x[kLanes] = {d0, d0, d1, d1};
    double b[kLanes], q[kLanes], e[kLanes];
    double s1s[kLanes], s2s[kLanes];
    __builtin_memcpy(s1s, s1, sizeof s1s);
    __builtin_memcpy(s2s, s2, sizeof s2s);
    for (int lane = 0; lane < kLanes; ++lane) {
        const int band = lane & 1;
        b[lane] = svfStep(d.a1[band], d.a2[band], d.a3[band], d.k, x[lane], s1s[lane], s2s[lane]).hp;
    }
    __builtin_memcpy(s1, s1s, sizeof s1s);
    __builtin_memcpy(s2, s2s, sizeof s2s);
    if (d.topBoost != 0.0)
        for (int channel = 0; channel < 2; ++channel) {
            double& v = b[2 * channel + 1];
            double& s = top[channel];
            const double step = (v - s) * d.topCoef;
            const double low = s + step;
            s += 2.0 * step;
            v += d.topBoost * (v - low);
        }
    {
        // On whole lane sets: the choice between attack and release, as good as random on a noisy band, is a
        // vector select here where the lanes one by one took a branch each.
        using Lanes = double __attribute__((vector_size(sizeof(double) * kLanes)));
        Lanes bv, ev;
        __builtin_memcpy(&bv, b, sizeof bv);
        __builtin_memcpy(&ev, envelope, sizeof ev);
        const Lanes qv = bv * bv;
        const Lanes attack = Lanes{} + d.attack, release = Lanes{} + d.release;
        const Lanes c = qv > ev ? attack : release;
        ev = qv + c * (ev - qv);
        __builtin_memcpy(q, &qv, sizeof qv);
        __builtin_memcpy(e, &ev, sizeof ev);
        __builtin_memcpy(envelope, &ev, sizeof ev);
    }
    double multipliers[kLanes] = {1.0, 1.0, 1.0, 1.0};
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
            multipliers[lane] = 1.0 + d.snap * z[lane];
        }
    // The four lanes' presses together, (1 + sqrt(e) / L)^-exponent as 10^(log10(..) x -exponent), by the vector
    // kernels where the processor has them: four powers per frame were a tenth of the engine's time.
    double presses[kLanes] = {1.0, 1.0, 1.0, 1.0};
    if (d.exponent > 0.0 && (midGain != 0.0 || highGain != 0.0)) {
        for (int lane = 0; lane < kLanes; ++lane)
            presses[lane] = 1.0 + std::sqrt(std::max(e[lane], 0.0)) / level;
        log10Array(presses, presses, kLanes);
        expArrayScaled(presses, presses, kLanes, -d.exponent * std::numbers::ln10);
    }
    // A lane whose band gain is 0 adds nothing; a factor of exactly 1 leaves a lift as it is.
    double out[2] = {0.0, 0.0};
    for (int lane = 0; lane < kLanes; ++lane) {
        const double gain = gains[lane & 1];
        if (gain != 0.0) out[lane / 2] += b[lane] * gain * presses[lane] * multipliers[lane];
    }
    out0 = d.outputScale * out[0];
    out1 = d.outputScale * out[1];
}

} // namespace nuvel::nolvea
