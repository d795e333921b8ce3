#pragma once

// FftPlan: the complex FFT behind every spectral computation (analyser, linear-phase convolver, response
// probe, minimum-phase design, the spectral engines).
//
//   data (natural order) --> bit-reversal permutation fused with a first radix-4 or radix-8 pass
//                        --> radix-4 stages with per-stage twiddles --> spectrum (natural order)
//
// The first pass and the radix-4 stages run two complex values to a 256-bit register where the processor has
// AVX2 and FMA (chosen at run time, see CpuFeatures.h), the stages two at a time in one sweep over the data;
// one value to a 128-bit register otherwise.
//
// A plan of size S (a power of two) serves in-place transforms of every power-of-two length up to S.
// All arithmetic is 64-bit; no transform scales its result, so forward then inverse returns the data
// multiplied by the length. The constructor allocates every table; the plan is immutable afterwards, so one
// plan may serve several threads at once and Transform never allocates.
//
// Speed (bench/fft, 8192 points, EPYC, a shared and loaded machine, medians): the AVX2 form 0.8 to 1.1 times
// FFTW's time with its AVX2 kernels and a measured plan on the same data (timed interleaved; 28 to 31 us forward
// or inverse in the machine's slow minutes); the baseline x86-64 form 51 to 72 us (about 2x FFTW); the radix-2
// reference 98 to 113 us.

#include <complex>
#include <cstdint>
#include <vector>

namespace nuvel {

// Real part first, as two 64-bit floats.
using FftComplex = std::complex<double>;

// What a caller knows of a transform's data, for the work it lets a transform skip.
enum class FftPruning {
    None,
    // The upper half of the input (values count / 2 .. count - 1) is zero and is not read. The butterflies with
    // a zero operand become copies, so every value is the whole transform's bit for bit but for the sign of a
    // zero (x + 0 is taken as x, where the whole transform turns -0 + 0 into +0).
    ZeroUpperInput,
    // Only the lower half of the result (values 0 .. count / 2 - 1) is wanted: bit for bit the whole
    // transform's; the upper half is left holding intermediate values.
    LowerOutputOnly,
};

class FftPlan {
public:
    // Size is the smallest power of two that is at least `requested` (1 for requested <= 1).
    // Allocates; not on the audio thread.
    explicit FftPlan(int requested);

    // In place on `count` values; count a power of two not larger than Size(). Forward uses
    // e^(-2 pi i k t / count), inverse e^(+2 pi i k t / count); neither divides by count.
    // Any thread; no allocation.
    void Transform(FftComplex* data, int count, bool inverse) const noexcept;

    // The same transform of `count` values stored as (re, im) doubles, from `source` into `destination`: the same
    // array, or two that do not overlap. Out of place, the copy is part of the first pass; the values are
    // Transform's bit for bit either way. Any thread; no allocation.
    void Transform(const double* source, double* destination, int count, bool inverse) const noexcept;
    // The same with a part of the data known or not wanted (see FftPruning). Any thread; no allocation.
    void Transform(const double* source, double* destination, int count, bool inverse,
                   FftPruning pruning) const noexcept;

    // Transform's radix-4 form in baseline x86-64 code: what Transform runs on a processor without AVX2 and
    // FMA (where it has them, the radix-4 stages run two values to a 256-bit register).
    void TransformBaseline(FftComplex* data, int count, bool inverse) const noexcept;
    void TransformBaseline(const double* source, double* destination, int count, bool inverse) const noexcept;
    void TransformBaseline(const double* source, double* destination, int count, bool inverse,
                           FftPruning pruning) const noexcept;

    // The same transform as the plain radix-2 loop over the plan's twiddles: the baseline that Transform is
    // tested and timed against.
    void TransformReference(FftComplex* data, int count, bool inverse) const noexcept;

    int Size() const noexcept { return size; }
    // Size() / 2 entries; entry k is e^(-2 pi i k / Size()).
    const std::vector<FftComplex>& Twiddles() const noexcept { return twiddles; }
    // e^(-2 pi i k / n) for k = 0 .. n / 4 in a row: Twiddles() at stride Size() / n, copied so that a real
    // transform shorter than the plan reads its twiddles from a few cache lines, not one line each.
    // n a power of two, 2 <= n <= Size().
    const FftComplex* RealTwiddles(int n) const noexcept;

private:
    void Run(const double* source, double* x, int count, bool inverse, FftPruning pruning,
             bool useAvx2) const noexcept;

    int32_t size = 1;
    int32_t log2Size = 0;
    std::vector<FftComplex> twiddles;

    // Radix-4 stage of length L (16 <= L <= size): for each pair k, k + 1 (k even, k < L/4), 12 doubles: for
    // W^jk, j = 1, 2, 3, W = e^(-2 pi i / L), the row (wr_k, wi_k, wr_k+1, wi_k+1), taken from `twiddles` so
    // every transform uses the same values. The kernels spread a row to (wr, wr) and (-wi, wi) pairs in
    // registers (two shuffles and a sign flip) rather than reading them so from memory: the table is half the
    // size, and a stage's data and twiddles stay in the first-level cache together. The stage of log2 L = s
    // starts at stageOffsets[s].
    std::vector<double> stageTwiddles;
    std::vector<int64_t> stageOffsets;

    // RealTwiddles of each length below the plan's: n / 4 + 1 entries from realOffsets[log2 n].
    std::vector<FftComplex> realTwiddles;
    std::vector<int64_t> realOffsets;
};

}  // namespace nuvel
