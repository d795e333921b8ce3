#include "plugins/nolvea/ExciterCore.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <numbers>

#include "dsp/Svf.h"

namespace nuvel::nolvea {

void designButterworthSvf8(Svf8Design& out, double frequencyHz, double rate) noexcept
{
    const double limit = 0.45 * rate;
    const double f = frequencyHz == frequencyHz ? std::min(frequencyHz, limit) : limit;
    const double g = std::tan(std::numbers::pi * f / rate);
    for (int i = 0; i < 4; ++i) {
        const double k = 2.0 * std::sin((2 * i + 1) * std::numbers::pi / 16.0);
        out.k[i] = k;
        out.a1[i] = 1.0 / ((g + k) * g + 1.0);
        out.a2[i] = out.a1[i] * g;
        out.a3[i] = out.a2[i] * g;
    }
}

double runSvf8(const Svf8Design& d, Svf8State& s, double x, bool isHighPass) noexcept
{
    for (int i = 0; i < 4; ++i) {
        const SvfOutputs o = svfStep(d.a1[i], d.a2[i], d.a3[i], d.k[i], x, s.s1[i], s.s2[i]);
        x = isHighPass ? o.hp : o.lp;
    }
    return x;
}

void ExciterCore::ClearHilbert(const CoreDesign& design) noexcept
{
    std::copy(std::begin(design.hilbert), std::end(design.hilbert), hilbert.coefficients);
    hilbert.Reset();
}

void ExciterCore::Clear() noexcept
{
    bandInputHighPass = {};
    bandLowPass = {};
    bandOutputHighPass = {};
    antiAlias = {};
    hilbert.Reset();
    for (double(&stage)[kLanes] : envelope)
        std::fill(std::begin(stage), std::end(stage), 0.0);
}

namespace {

// One cascade on all four lanes, section by section with the lanes side by side (four independent chains in
// contiguous records, which the compiler turns into vector arithmetic); lane l takes design[l & 1]. Each lane's
// arithmetic is runSvf8's.
template <bool isHighPass>
void runSvf8Lanes(const Svf8Design* design, Svf8LaneState& state, double* samples) noexcept
{
    // A local copy: the compiler cannot tell that the samples are none of the states it writes.
    double x[kLanes];
    std::copy(samples, samples + kLanes, x);
    for (int i = 0; i < 4; ++i) {
        const double a1[kLanes] = {design[0].a1[i], design[1].a1[i], design[0].a1[i], design[1].a1[i]};
        const double a2[kLanes] = {design[0].a2[i], design[1].a2[i], design[0].a2[i], design[1].a2[i]};
        const double a3[kLanes] = {design[0].a3[i], design[1].a3[i], design[0].a3[i], design[1].a3[i]};
        const double k[kLanes] = {design[0].k[i], design[1].k[i], design[0].k[i], design[1].k[i]};
        for (int lane = 0; lane < kLanes; ++lane) {
            const SvfOutputs o = svfStep(a1[lane], a2[lane], a3[lane], k[lane], x[lane], state.s1[i][lane],
                                         state.s2[i][lane]);
            x[lane] = isHighPass ? o.hp : o.lp;
        }
    }
    std::copy(x, x + kLanes, samples);
}

} // namespace

void ExciterCore::Process(const CoreDesign& d, double x0, double x1, const double* gains, double knee,
                          double oddCoef, double& y0, double& y1) noexcept
{
    double u[kLanes] = {x0, x0, x1, x1};
    runSvf8Lanes<true>(d.bandInputHighPass, bandInputHighPass, u);
    runSvf8Lanes<false>(d.bandLowPass, bandLowPass, u);
    double re[kLanes], im[kLanes];
    hilbert.Process(u, re, im);
    double p[kLanes];
    for (int lane = 0; lane < kLanes; ++lane)
        p[lane] = re[lane] * re[lane] + im[lane] * im[lane];
    for (int stage = 0; stage < 4; ++stage)
        for (int lane = 0; lane < kLanes; ++lane) {
            double& state = envelope[stage][lane];
            const double c = p[lane] > state ? d.attack : d.release;
            state = p[lane] + c * (state - p[lane]);
            p[lane] = state;
        }
    double h[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) {
        const double a = re[lane];
        const double b = im[lane];
        const double r = p[lane] > 0.0 ? std::sqrt(p[lane]) : 0.0;
        const double denominator = knee + r;
        const double v = gains[lane] * (d.secondHarmonicWeight * (a * a - b * b) / denominator +
                                        oddCoef * (a * a * a - 3.0 * a * b * b) / (denominator * denominator));
        h[lane] = std::clamp(v, -8.0, 8.0);
    }
    runSvf8Lanes<true>(d.bandOutputHighPass, bandOutputHighPass, h);
    runSvf8Lanes<false>(d.antiAlias, antiAlias, h);
    y0 = h[0] + h[1];
    y1 = h[2] + h[3];
}

} // namespace nuvel::nolvea
