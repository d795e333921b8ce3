/*
 * Turns a log magnitude curve into a short causal filter in one pass of Design, whose three
 * transforms share the member buffers, so one instance serves one caller at a time.
 */
#include "dsp/filters/MinimumPhaseFir.h"

#include <cmath>

#include "dsp/spectral/RealFft.h"

namespace nuvel {

MinimumPhaseFir::MinimumPhaseFir()
    : plan(kFftSize), spectrum(kNumBins), work(kFftSize / 2), buffer(kFftSize)
{
}

void MinimumPhaseFir::Design(const double* logMagnitude, double* taps) noexcept
{
    constexpr int n = kFftSize;
    constexpr int half = n / 2;

    // Even extension: a real, zero-phase log spectrum.
    for (int i = 0; i <= half; ++i)
        buffer[i] = logMagnitude[i];
    for (int i = half + 1; i < n; ++i)
        buffer[i] = logMagnitude[n - i];
    // The extended curve is real and even, so a forward transform equals the inverse apart from
    // the division by n below.
    RealFft::Forward(plan, buffer.data(), spectrum.data(), n, work.data());

    // Real cepstrum folded onto positive quefrencies: the log spectrum of the minimum-phase filter with the
    // same magnitude.
    buffer[0] = spectrum[0].real() / n;
    // Bins 1 to 255 are doubled to take in their mirror at n - i; 0 and 256 have none.
    for (int i = 1; i < half; ++i)
        buffer[i] = 2.0 * spectrum[i].real() / n;
    buffer[half] = spectrum[half].real() / n;
    for (int i = half + 1; i < n; ++i)
        buffer[i] = 0.0;
    RealFft::Forward(plan, buffer.data(), spectrum.data(), n, work.data());

    for (int i = 0; i < kNumBins; ++i) {
        const double mag = std::exp(spectrum[i].real());
        const double phase = spectrum[i].imag();
        spectrum[i] = FftComplex{mag * std::cos(phase), mag * std::sin(phase)};
    }
    RealFft::Inverse(plan, spectrum.data(), buffer.data(), n, work.data());

    // Inverse leaves a factor n, removed here; the tail from tap 128 on is dropped.
    for (int i = 0; i < kNumTaps; ++i)
        taps[i] = buffer[i] / n;
}

}  // namespace nuvel
