#pragma once

// Measurements on rendered signals: DFT magnitude and group delay of an impulse response at one frequency,
// sines, impulses and dB; runs of uneven lengths for block forms.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace nuvel::test {

// Frequencies are fractions of the rate the response runs at.
inline std::complex<double> dftAt(const std::vector<double>& h, double freqNorm)
{
    std::complex<double> sum = 0.0;
    const double w = 2.0 * std::numbers::pi * freqNorm;
    for (size_t n = 0; n < h.size(); ++n) sum += h[n] * std::polar(1.0, -w * static_cast<double>(n));
    return sum;
}

inline double toDb(double linear) { return 20.0 * std::log10(linear); }

inline double responseDb(const std::vector<double>& h, double freqNorm) { return toDb(std::abs(dftAt(h, freqNorm))); }

// Group delay in samples: Re(sum n h[n] e^-jwn / sum h[n] e^-jwn).
inline double groupDelay(const std::vector<double>& h, double freqNorm)
{
    std::complex<double> weighted = 0.0;
    const double w = 2.0 * std::numbers::pi * freqNorm;
    for (size_t n = 0; n < h.size(); ++n)
        weighted += static_cast<double>(n) * h[n] * std::polar(1.0, -w * static_cast<double>(n));
    return (weighted / dftAt(h, freqNorm)).real();
}

inline std::vector<double> impulse(int length, int at = 0)
{
    std::vector<double> x(length, 0.0);
    x[at] = 1.0;
    return x;
}

inline std::vector<double> sine(int length, double hz, double sampleRate, double amplitude, double phase = 0.0)
{
    std::vector<double> x(length);
    for (int n = 0; n < length; ++n)
        x[n] = amplitude * std::sin(2.0 * std::numbers::pi * hz * n / sampleRate + phase);
    return x;
}

// Amplitude of the component at hz over a whole number of periods (Hann-free: callers pick whole periods).
inline double amplitudeAt(const double* x, int length, double hz, double sampleRate)
{
    std::complex<double> sum = 0.0;
    for (int n = 0; n < length; ++n) sum += x[n] * std::polar(1.0, -2.0 * std::numbers::pi * hz * n / sampleRate);
    return 2.0 * std::abs(sum) / length;
}

inline double rms(const double* x, int length)
{
    double sum = 0.0;
    for (int n = 0; n < length; ++n) sum += x[n] * x[n];
    return std::sqrt(sum / length);
}

// run(done, n) over [0, total) in runs of the given lengths in turn (runs of 0 included), so that a block form is
// checked across uneven splits; the last run is cut at total.
template <typename Run>
void inRuns(size_t total, std::initializer_list<int> lengths, Run&& run)
{
    for (size_t done = 0, k = 0; done < total; ++k) {
        const size_t n = std::min(size_t(*(lengths.begin() + k % lengths.size())), total - done);
        run(done, int(n));
        done += n;
    }
}

}  // namespace nuvel::test
