#pragma once

// Coefficient designs behind every oversampler: Kaiser-windowed half-band FIR tables (95, 35, 23 and 19 taps),
// the 179-tap Kaiser low-pass that ends each FIR decimation, and the polyphase IIR half-band built from
// first-order allpass sections.
//
// Half-band tables hold only the taps at odd distance from the centre (filter index 0, 2, ..., N - 1): the
// centre tap is exactly 0.5 and the taps at even distance are exactly 0, so users apply those as a copy or a
// halving and nothing else, and the half-band zeros hold exactly. Stored taps sum to 0.5.
//
// `lowpassTable179` holds the 90 taps of even filter index followed by the 89 of odd index: the two polyphase
// branches of a 2x decimator. Its values sum to 1 (unity at DC; cutoff 0.46 pi).
//
// The tables are process-wide: each accessor builds its table on first use (thread-safe one-time
// initialisation; concurrent first callers wait) and returns the same read-only address from then on. Nothing
// is freed. The IIR design keeps no state; its users run it at each reset. Double precision throughout.

namespace nuvel {

// Modified Bessel function of the first kind, order 0 (power series, at most 64 terms).
double besselI0(double x) noexcept;

// Fills the (numTaps + 1) / 2 stored taps of a numTaps-tap Kaiser half-band (numTaps = 4m + 3, so that the
// centre index is odd) into taps.
void designKaiserHalfband(int numTaps, double beta, double* taps) noexcept;

// Fills the 179 values of the low-pass table (even-index taps, then odd-index taps).
void designKaiserLowpass179(double* taps) noexcept;

// The shared tables: 48, 18, 12, 10 and 179 values. Any thread; the first call computes the table.
const double* halfbandTable95() noexcept;
const double* halfbandTable35() noexcept;
const double* halfbandTable23() noexcept;
const double* halfbandTable19() noexcept;
const double* lowpassTable179() noexcept;

inline constexpr int kHalfband95Stored = 48;
inline constexpr int kHalfband35Stored = 18;
inline constexpr int kHalfband23Stored = 12;
inline constexpr int kHalfband19Stored = 10;
inline constexpr int kLowpass179EvenTaps = 90;
inline constexpr int kLowpass179OddTaps = 89;
inline constexpr int kLowpass179Taps = 179;

// Elliptic half-band of two allpass branches: `count` coefficients (filter order 2 count + 1), each in (0, 1)
// and rising with the index; even indexes belong to the first branch, odd to the second. `transition` is the
// transition-band width as a fraction of the higher of the filter's two rates, clamped to [0.0001, 0.45]
// (not a number: 0.0001). count <= 0 writes nothing. Any thread; no allocation.
void designPolyphaseIirHalfband(double transition, int count, double* coefficients) noexcept;

}  // namespace nuvel
