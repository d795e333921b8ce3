#pragma once

// FftPlan: the complex FFT behind every spectral computation (analyser, linear-phase convolver, response
// probe, minimum-phase design, the spectral engines).
//
//   data (natural order) --> bit-reversal permutation fused with a first radix-4 or radix-8 pass
//                        --> radix-4 stages with per-stage twiddles --> spectrum (natural order)
//
// A plan of size S (a power of two) serves in-place transforms of every power-of-two length up to S.
// All arithmetic is 64-bit; no transform scales its result, so forward then inverse returns the data
// multiplied by the length. The constructor allocates every table; the plan is immutable afterwards, so one
// plan may serve several threads at once and Transform never allocates.
//
// Speed (bench/fft, 8192 points, EPYC 2.45 GHz, SSE2 code): 51 us forward or inverse; the radix-2
// reference 113 us; FFTW with its AVX2 kernels and a measured plan 26 us on the same data.

#include <complex>
#include <cstdint>
#include <vector>

namespace nuvel {

// Real part first, as two 64-bit floats.
using FftComplex = std::complex<double>;

class FftPlan {
public:
    // Size is the smallest power of two that is at least `requested` (1 for requested <= 1).
    // Allocates; not on the audio thread.
    explicit FftPlan(int requested);

    // In place on `count` values; count a power of two not larger than Size(). Forward uses
    // e^(-2 pi i k t / count), inverse e^(+2 pi i k t / count); neither divides by count.
    // Any thread; no allocation.
    void Transform(FftComplex* data, int count, bool inverse) const noexcept;

    // The same transform as the plain radix-2 loop over the plan's twiddles: the baseline that Transform is
    // tested and timed against.
    void TransformReference(FftComplex* data, int count, bool inverse) const noexcept;

    int Size() const noexcept { return size; }
    // Size() / 2 entries; entry k is e^(-2 pi i k / Size()).
    const std::vector<FftComplex>& Twiddles() const noexcept { return twiddles; }

private:
    int32_t size = 1;
    int32_t log2Size = 0;
    std::vector<FftComplex> twiddles;

    // Radix-4 stage of length L (16 <= L <= size): for each k < L/4, twelve doubles (wr, wr, -wi, wi) for
    // W^k, W^2k and W^3k, W = e^(-2 pi i / L), taken from `twiddles` so both transforms use the same values.
    // Duplicated this way a complex product is two vector multiplies and an add with no shuffles of the
    // twiddle. The stage of log2 L = s starts at stageOffsets[s].
    std::vector<double> stageTwiddles;
    std::vector<int64_t> stageOffsets;
};

}  // namespace nuvel
