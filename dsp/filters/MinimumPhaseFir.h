#pragma once

// MinimumPhaseFir: designs the 128-tap minimum-phase correction filter of an equaliser chain from a
// natural-log magnitude curve on the 257 bins of a 512-point FFT, by the real cepstrum:
//
//   ln|H| --(even extension, FFT)--> cepstrum --(fold to causal, FFT, exp)--> H_min --(IFFT)--> taps[0..127]
//
// The engine feeds it the summed residuals of a chain's bands (what the digital sections miss of the analog
// curve), the response curve uses its own instance to draw the same filter. Three 512-point real FFTs per
// design; no state kept between calls; no allocation after construction (Design runs on the audio thread).

#include <vector>

#include "dsp/spectral/FftPlan.h"

namespace nuvel {

class MinimumPhaseFir {
public:
    static constexpr int kFftSize = 512;
    static constexpr int kNumBins = kFftSize / 2 + 1;  // 257
    static constexpr int kNumTaps = 128;

    // Allocates the plan and work buffers. Not on the audio thread.
    MinimumPhaseFir();

    // logMagnitude: kNumBins natural-log magnitudes at bins 0..256; taps: kNumTaps outputs. Audio thread;
    // no allocation.
    void Design(const double* logMagnitude, double* taps) noexcept;

private:
    FftPlan plan;
    std::vector<FftComplex> spectrum;  // 257 bins
    std::vector<FftComplex> work;      // 256 bins of transform scratch
    std::vector<double> buffer;        // 512 samples
};

}  // namespace nuvel
