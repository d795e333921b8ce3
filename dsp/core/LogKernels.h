#pragma once

// LogKernels: log10 over an array, for the per-bin level conversions of the spectral engines (a few thousand
// logarithms per analysis frame, on the audio thread). No state, no allocation; any thread.
//
// The dispatching entry point picks the AVX2 form where hasAvx2Fma() (see CpuFeatures.h); the plain form is
// std::log10 per value, the reference. The AVX2 form is within 4 ulp of std::log10 for every positive normal
// input (tested over 1e-300 .. 1e300); a group of four holding zero, a negative, subnormal, infinite or NaN value
// goes through std::log10, so those results are the plain form's exactly. `out` may equal `in`.

namespace nuvel {

void log10Array(const double* in, double* out, int n) noexcept;
void log10ArrayPlain(const double* in, double* out, int n) noexcept;
// Only where hasAvx2Fma().
void log10ArrayAvx2(const double* in, double* out, int n) noexcept;

// out[i] = log10(in[i] + offset) scale, the sum and the product rounded each on its own, as passes of their own
// would give them (levels in dB with a floor, in one pass). The forms as above.
void log10ArrayAffine(const double* in, double* out, int n, double offset, double scale) noexcept;
void log10ArrayAffinePlain(const double* in, double* out, int n, double offset, double scale) noexcept;
// Only where hasAvx2Fma().
void log10ArrayAffineAvx2(const double* in, double* out, int n, double offset, double scale) noexcept;

// As log10ArrayAffine, but each result depends on its own value alone, whatever its neighbours or its place in
// the array (values outside the AVX2 form's range take std::log10 one by one, the tail a padded group): for levels
// of a recursion whose output must not change with the host's block size. Its plain form is
// log10ArrayAffinePlain.
void log10ArrayAffinePointwise(const double* in, double* out, int n, double offset, double scale) noexcept;
// Levels in dB, scale * log10(in[i]), pointwise as above, and silentDb where in[i] is not above silentAt (zero,
// denormal or NaN included); in and out may be the same array.
void levelDbArrayPointwise(const double* in, double* out, int n, double scale, double silentAt,
                           double silentDb) noexcept;
// Only where hasAvx2Fma().
void log10ArrayAffinePointwiseAvx2(const double* in, double* out, int n, double offset, double scale) noexcept;

}  // namespace nuvel
