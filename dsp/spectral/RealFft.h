#pragma once

// RealFft: the transform pair for real signals, one complex FFT of half the length each way.
//
//   Forward: n reals --pack pairs--> n/2 complex --FFT--> split with e^(-2 pi i k / n) --> n/2 + 1 bins
//   Inverse: n/2 + 1 bins --merge--> n/2 complex --inverse FFT--> unpack --> n reals
//
// Nothing is scaled: Inverse(Forward(x)) is n x, and callers divide by n themselves (or fold the factor
// into a kernel). The plan and an n/2-value scratch array are the caller's; nothing allocates, so both
// operations may run on the audio thread.

#include "dsp/spectral/FftPlan.h"

namespace nuvel {

struct RealFft {
    // input: n reals; output: n/2 + 1 bins, the unnormalised DFT of the input for bins 0 .. n/2 (bins 0 and
    // n/2 with zero imaginary parts); scratch: n/2 values, or the output itself (the bins then come out in the
    // values the transform left there). n a power of two, 2 <= n <= plan.Size().
    static void Forward(const FftPlan& plan, const double* input, FftComplex* output, int n,
                        FftComplex* scratch) noexcept;
    // Forward of an input whose upper half (input[n/2 .. n - 1]) is zero, which is not read: Forward's bins bit
    // for bit but for the sign of a zero part (see FftPruning::ZeroUpperInput).
    static void ForwardZeroUpperHalf(const FftPlan& plan, const double* input, FftComplex* output, int n,
                                     FftComplex* scratch) noexcept;

    // input: the n/2 + 1 bins of a half spectrum; output: n reals, n times the signal with that spectrum;
    // scratch: n/2 values. Same n as Forward. The output may be the scratch itself (the transform then runs in
    // place), and the scratch may be the input itself, each bin pair being read before its values are written
    // (the input is then overwritten).
    static void Inverse(const FftPlan& plan, const FftComplex* input, double* output, int n,
                        FftComplex* scratch) noexcept;

    // Inverse of the bins each times its real weight (n/2 + 1 weights): bit for bit the products (re w, im w)
    // taken first and then Inverse, without a pass over the bins of their own. input is left as it is.
    static void InverseWeighted(const FftPlan& plan, const FftComplex* input, const double* weight, double* output,
                                int n, FftComplex* scratch) noexcept;
    static void InverseWeightedPlain(const FftPlan& plan, const FftComplex* input, const double* weight,
                                     double* output, int n, FftComplex* scratch) noexcept;

    // Inverse of the bins' squared magnitudes (|X[k]|^2, 0) (an autocorrelation from a spectrum): bit for bit
    // those bins taken first and then Inverse, without an array of them. input is left as it is.
    static void InversePower(const FftPlan& plan, const FftComplex* input, double* output, int n,
                             FftComplex* scratch) noexcept;
    // InversePower's output[0 .. n/2 - 1], for a caller that reads no further; output[n/2 ..] is left holding
    // intermediate values. The squared magnitudes are merged as real values, without their zero imaginary parts:
    // the samples are InversePower's bit for bit but for the sign of a zero or a NaN. The Plain form runs its
    // merge one value at a time (the reference of the two-at-a-time form, bit for bit).
    static void InversePowerLowerHalf(const FftPlan& plan, const FftComplex* input, double* output, int n,
                                      FftComplex* scratch) noexcept;
    static void InversePowerLowerHalfPlain(const FftPlan& plan, const FftComplex* input, double* output, int n,
                                           FftComplex* scratch) noexcept;
    static void InversePowerPlain(const FftPlan& plan, const FftComplex* input, double* output, int n,
                                  FftComplex* scratch) noexcept;

    // The same two with their pair loops one value at a time: what they run on a processor without AVX, and the
    // reference their two-at-a-time form is tested against (bit for bit: the same operations).
    static void ForwardPlain(const FftPlan& plan, const double* input, FftComplex* output, int n,
                             FftComplex* scratch) noexcept;
    static void InversePlain(const FftPlan& plan, const FftComplex* input, double* output, int n,
                             FftComplex* scratch) noexcept;

private:
    static void ForwardWith(const FftPlan& plan, const double* input, FftComplex* output, int n, FftComplex* scratch,
                            FftPruning pruning, bool useAvx) noexcept;
    // weight null: no weights; power: the bins' squared magnitudes instead of the bins.
    static void InverseWith(const FftPlan& plan, const FftComplex* input, const double* weight, bool power,
                            double* output, int n, FftComplex* scratch, FftPruning pruning, bool useAvx) noexcept;
};

}  // namespace nuvel
