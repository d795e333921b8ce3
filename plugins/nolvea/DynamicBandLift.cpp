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
    const double gains[2] = {midGain, highGain};
    double lifts[4] = {}, multipliers[4] = {1.0, 1.0, 1.0, 1.0}, presses[4] = {1.0, 1.0, 1.0, 1.0};
    for (int channel = 0; channel < 2; ++channel) {
        const double x = channel == 0 ? d0 : d1;
        for (int band = 0; band < 2; ++band) {
            const int lane = 2 * channel + band;
            double b = svfStep(d.a1[band], d.a2[band], d.a3[band], d.k, x, s1[lane], s2[lane]).hp;
            if (band == 1 && d.topBoost != 0.0) {
                double& s = top[channel];
                const double v = (b - s) * d.topCoef;
                const double low = s + v;
                s += 2.0 * v;
                b += d.topBoost * (b - low);
            }
            const double q = b * b;
            const double c = q > envelope[lane] ? d.attack : d.release;
            envelope[lane] = q + c * (envelope[lane] - q);
            if (d.snap > 0.0) {
                peak[lane] = q > peak[lane] ? q : q + d.peakFall * (peak[lane] - q);
                mean[lane] = q + d.average * (mean[lane] - q);
                const double u = std::clamp(std::sqrt(peak[lane] / (mean[lane] + 1e-30)) - 3.0, 0.0, 4.0);
                if (u > z[lane]) {
                    z[lane] = u + d.rise * (z[lane] - u);
                } else {
                    const double w = (u - 0.01) + d.fall * (z[lane] - (u - 0.01));
                    z[lane] = w > u ? w : u;
                }
                multipliers[lane] = 1.0 + d.snap * z[lane];
            }
            lifts[lane] = b * gains[band];
        }
    }
    // The four lanes' presses together, (1 + sqrt(e) / L)^-exponent as 10^(log10(..) x -exponent), by the vector
    // kernels where the processor has them: four powers per frame were a tenth of the engine's time.
    if (d.exponent > 0.0 && (midGain != 0.0 || highGain != 0.0)) {
        for (int lane = 0; lane < 4; ++lane)
            presses[lane] = 1.0 + std::sqrt(std::max(envelope[lane], 0.0)) / level;
        log10Array(presses, presses, 4);
        expArrayScaled(presses, presses, 4, -d.exponent * std::numbers::ln10);
    }
    double out[2] = {0.0, 0.0};
    for (int lane = 0; lane < 4; ++lane) {
        if (gains[lane % 2] == 0.0)
            continue;
        double lift = lifts[lane];
        if (d.exponent > 0.0)
            lift *= presses[lane];
        if (multipliers[lane] != 1.0)
            lift *= multipliers[lane];
        out[lane / 2] += lift;
    }
    out0 = d.outputScale * out[0];
    out1 = d.outputScale * out[1];
}

} // namespace nuvel::nolvea
