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
    for (AllpassNetwork& h : hilbert) {
        std::copy(std::begin(design.hilbert), std::end(design.hilbert), h.coefficients);
        h.Reset();
    }
}

void ExciterCore::Clear() noexcept
{
    for (int lane = 0; lane < kLanes; ++lane) {
        bandInputHighPass[lane] = {};
        bandLowPass[lane] = {};
        bandOutputHighPass[lane] = {};
        antiAlias[lane] = {};
        hilbert[lane].Reset();
        std::fill(std::begin(envelope[lane]), std::end(envelope[lane]), 0.0);
    }
}

void ExciterCore::Process(const CoreDesign& d, double x0, double x1, const double* gains, double knee,
                          double oddCoef, double& y0, double& y1) noexcept
{
    double out[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) {
        const int band = lane & 1;
        const double x = lane < 2 ? x0 : x1;
        double u = runSvf8(d.bandInputHighPass[band], bandInputHighPass[lane], x, true);
        u = runSvf8(d.bandLowPass[band], bandLowPass[lane], u, false);
        const QuadraturePair analytic = hilbert[lane].Process(u);
        const double re = analytic.a;
        const double im = analytic.b;
        double p = re * re + im * im;
        for (double& stage : envelope[lane]) {
            const double c = p > stage ? d.attack : d.release;
            stage = p + c * (stage - p);
            p = stage;
        }
        const double r = p > 0.0 ? std::sqrt(p) : 0.0;
        const double denominator = knee + r;
        double h = gains[lane] * (d.secondHarmonicWeight * (re * re - im * im) / denominator +
                                  oddCoef * (re * re * re - 3.0 * re * im * im) / (denominator * denominator));
        h = std::clamp(h, -8.0, 8.0);
        h = runSvf8(d.bandOutputHighPass[band], bandOutputHighPass[lane], h, true);
        out[lane] = runSvf8(d.antiAlias[band], antiAlias[lane], h, false);
    }
    y0 = out[0] + out[1];
    y1 = out[2] + out[3];
}

} // namespace nuvel::nolvea
