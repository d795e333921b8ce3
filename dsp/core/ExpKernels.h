#pragma once

// ExpKernels: e^x over an array, for the linear-phase equaliser's chain magnitudes (one exponential per bin and
// chain, on the audio thread during a kernel rebuild). No state, no allocation; any thread.
//
// The dispatching entry point picks the AVX2 form where hasAvx2Fma() (see CpuFeatures.h); the plain form is
// std::exp per value, the reference. The AVX2 form is within 2 ulp of std::exp; inputs whose result would be
// subnormal, zero, infinite or NaN go through std::exp, so those results are the plain form's exactly.
// `out` may equal `in`.

namespace nuvel {

void expArray(const double* in, double* out, int n) noexcept;
void expArrayPlain(const double* in, double* out, int n) noexcept;
// Only where hasAvx2Fma().
void expArrayAvx2(const double* in, double* out, int n) noexcept;

// out[i] = e^(in[i] scale), the product rounded on its own, as a pass of its own would give it (levels in dB to
// gains, in one pass). The forms as above.
void expArrayScaled(const double* in, double* out, int n, double scale) noexcept;
void expArrayScaledPlain(const double* in, double* out, int n, double scale) noexcept;
// Only where hasAvx2Fma().
void expArrayScaledAvx2(const double* in, double* out, int n, double scale) noexcept;

// As expArrayScaled, but each result depends on its own value alone, whatever its neighbours or its place in the
// array (values outside the AVX2 form's range take std::exp one by one, the tail a padded group): for gains of a
// recursion whose output must not change with the host's block size. Its plain form is expArrayScaledPlain.
void expArrayScaledPointwise(const double* in, double* out, int n, double scale) noexcept;
// Only where hasAvx2Fma().
void expArrayScaledPointwiseAvx2(const double* in, double* out, int n, double scale) noexcept;

}  // namespace nuvel
