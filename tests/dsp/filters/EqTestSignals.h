#pragma once
// Outside measurements shared by the band filter and band design suites: impulse responses run through
// the real BandFilter and their DFT magnitudes at chosen angles.

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "dsp/filters/BandDesign.h"
#include "dsp/filters/BandFilter.h"

namespace nuvel::test {

// Impulse response of a design's sections as BandFilter runs them, settled and fully faded in.
inline std::vector<double> impulseResponse(const BandDesign& design, int length) {
    BandFilter filter;
    filter.setTargets(design, 64);
    filter.fadePosition = 1.0;
    filter.fadeTarget = 1.0;
    std::vector<double> ir(static_cast<size_t>(length), 0.0);
    ir[0] = 1.0;
    filter.process(1.0 / 1440.0, ir.data(), nullptr, length);
    return ir;
}

// |DFT| of a finite sequence at angle w (rad per sample), in dB. The phasor is advanced by one complex
// multiply per sample and re-anchored exactly every 256 samples, which keeps it within ~1e-14.
inline double dftDb(const std::vector<double>& x, double w) {
    std::complex<double> sum = 0.0;
    const std::complex<double> rotate = std::polar(1.0, -w);
    const double twoPi = 2.0 * std::numbers::pi;
    std::complex<double> phasor = 1.0;
    for (size_t n = 0; n < x.size(); ++n) {
        if (n % 256 == 0) phasor = std::polar(1.0, -std::fmod(w * static_cast<double>(n), twoPi));
        sum += x[n] * phasor;
        phasor *= rotate;
    }
    return 20.0 * std::log10(std::max(std::abs(sum), 1e-300));
}

// Long enough for every tested band's slowest pole to decay far below double precision: the slowest
// pole pair of the test tables (a 16th-order cut's Q 5.1 pair at 200 Hz) decays with 123 rad/s, so 1.36 s
// leaves e^-168 of it.
inline int settleLength(double sampleRate) {
    int n = 65536;
    while (n < 1.36 * sampleRate) n *= 2;
    return n;
}

// DFT magnitudes in dB at the band-design grid angles j pi / 256, j = 0..256, of a sequence whose length
// is a power of two and at least 512: grid point j is FFT bin j x length / 512. A plain radix-2 FFT with
// exactly computed twiddles, kept here so the measurement depends on nothing it measures.
inline std::vector<double> gridDb(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> a(x.begin(), x.end());
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    std::vector<std::complex<double>> twiddle(n / 2);
    for (size_t k = 0; k < n / 2; ++k)
        twiddle[k] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
    for (size_t len = 2; len <= n; len <<= 1) {
        const size_t stride = n / len;
        for (size_t g = 0; g < n; g += len)
            for (size_t i = 0; i < len / 2; ++i) {
                const std::complex<double> t = twiddle[i * stride] * a[g + i + len / 2];
                a[g + i + len / 2] = a[g + i] - t;
                a[g + i] += t;
            }
    }
    std::vector<double> db(kResponseGridPoints);
    for (int j = 0; j < kResponseGridPoints; ++j)
        db[j] = 20.0 * std::log10(std::max(std::abs(a[static_cast<size_t>(j) * n / 512]), 1e-300));
    return db;
}

inline constexpr double kTestRates[] = {44100.0, 48000.0, 96000.0, 192000.0};

}  // namespace nuvel::test
