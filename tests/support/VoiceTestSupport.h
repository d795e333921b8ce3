#pragma once
// Signals and measurements shared by the voice core tests: a synthetic vowel (a harmonic series shaped by
// formant resonances), and the fundamental of a stretch of output measured by normalised autocorrelation.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace nuvel::test {

inline double centsBetween(double hz, double referenceHz) { return 1200.0 * std::log2(hz / referenceHz); }

// The envelope of an /a/-like vowel: three resonances over a gentle tilt.
inline double vowelEnvelope(double hz)
{
    const double formants[3][3] = {{700.0, 130.0, 1.0}, {1220.0, 70.0, 0.5}, {2600.0, 160.0, 0.25}};
    double sum = 0.0;
    for (const auto& f : formants) {
        const double x = (hz - f[0]) / (0.5 * f[1]);
        sum += f[2] / std::sqrt(1.0 + x * x);
    }
    return sum / (1.0 + hz / 1000.0);
}

// A vowel at f0Hz (a function of the sample index, for glides) with partials up to 5 kHz, peak about 0.5.
template <class F0>
std::vector<double> vowel(double sampleRate, int frames, F0&& f0At, std::uint32_t seed = 7)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    constexpr int kPartials = 60;
    std::vector<double> phases(kPartials);
    for (double& p : phases) p = phase(rng);
    std::vector<double> out(static_cast<size_t>(frames));
    double cycle = 0.0;  // phase of the fundamental in cycles
    for (int i = 0; i < frames; ++i) {
        const double f0 = f0At(i);
        double v = 0.0;
        for (int k = 1; k <= kPartials && k * f0 < std::min(5000.0, 0.45 * sampleRate); ++k)
            v += vowelEnvelope(k * f0) * std::sin(2.0 * std::numbers::pi * k * cycle + phases[k - 1]);
        out[static_cast<size_t>(i)] = 0.35 * v;
        cycle += f0 / sampleRate;
        cycle -= std::floor(cycle);
    }
    return out;
}

inline std::vector<double> vowel(double sampleRate, int frames, double f0Hz, std::uint32_t seed = 7)
{
    return vowel(sampleRate, frames, [f0Hz](int) { return f0Hz; }, seed);
}

// Fundamental of x[start .. start + length) by normalised autocorrelation: the shortest lag whose
// correlation comes within 10 % of the best in minHz..maxHz, refined by a parabola. 0 when nothing correlates.
inline double measureF0(const std::vector<double>& x, int start, int length, double sampleRate, double minHz = 60.0,
                        double maxHz = 1500.0)
{
    const int minLag = static_cast<int>(sampleRate / maxHz);
    const int maxLag = static_cast<int>(sampleRate / minHz) + 1;
    if (start < 0 || start + length + maxLag + 1 > static_cast<int>(x.size())) return 0.0;
    auto corr = [&](int lag) {
        double c = 0.0, e0 = 0.0, e1 = 0.0;
        for (int i = start; i < start + length; ++i) {
            c += x[i] * x[i + lag];
            e0 += x[i] * x[i];
            e1 += x[i + lag] * x[i + lag];
        }
        return e0 > 0.0 && e1 > 0.0 ? c / std::sqrt(e0 * e1) : 0.0;
    };
    std::vector<double> r(static_cast<size_t>(maxLag + 2), 0.0);
    double best = 0.0;
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        r[lag] = corr(lag);
        if (lag >= minLag && lag <= maxLag) best = std::max(best, r[lag]);
    }
    if (best < 0.3) return 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            const double den = r[lag - 1] - 2.0 * r[lag] + r[lag + 1];
            const double d = den < 0.0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / den : 0.0;
            return sampleRate / (lag + std::clamp(d, -0.5, 0.5));
        }
    }
    return 0.0;
}

inline double median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Magnitude of the DFT of x[start .. start + length) at hz, Hann-windowed.
inline double dftMagnitude(const std::vector<double>& x, int start, int length, double hz, double sampleRate)
{
    std::complex<double> sum = 0.0;
    for (int i = 0; i < length; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / length);
        sum += w * x[start + i] * std::polar(1.0, -2.0 * std::numbers::pi * hz * i / sampleRate);
    }
    return std::abs(sum) * 2.0 / (0.5 * length);
}

}  // namespace nuvel::test
