#pragma once
// Roots of real polynomials of degree up to 8, for filter designs that start from an analog transfer function:
// Aberth-Ehrlich iteration from Newton-polygon starting values, then conjugate pairing and a stable sort, so
// that the same coefficients always give the same roots in the same order. Pure functions, no allocation: a
// design may run on the audio thread.
#include <cmath>
#include <complex>
#include <cstdint>

namespace nuvel {

inline constexpr int kMaxPolynomialDegree = 8;

// The roots of sum c[i] x^i (degree + 1 coefficients, constant first; degrees above 8 count as 8). Trailing zero
// coefficients lower the degree; leading zeros give roots at 0. Complex roots come as exact conjugate pairs, real
// roots with an imaginary part of exactly 0; sorted by ascending magnitude, then ascending imaginary part. Returns
// the number of roots written (the effective degree; 0 when every coefficient is 0).
int32_t polynomialRoots(const double* coefficients, int degree, std::complex<double>* roots) noexcept;

// a / b by Smith's scaling (no overflow for any finite b), one division and a reciprocal: the designs' quotient,
// cheaper than the library's fully guarded one. A b of 0 gives a non-finite result.
inline std::complex<double> complexQuotient(std::complex<double> a, std::complex<double> b) noexcept
{
    const double c = b.real(), d = b.imag();
    if (std::fabs(c) >= std::fabs(d)) {
        const double r = d / c;
        const double t = 1.0 / (c + d * r);
        return {(a.real() + a.imag() * r) * t, (a.imag() - a.real() * r) * t};
    }
    const double r = c / d;
    const double t = 1.0 / (c * r + d);
    return {(a.real() * r + a.imag()) * t, (a.imag() * r - a.real()) * t};
}

// The two roots of z^2 + b z + c; real roots in the cancellation-free form.
void quadraticRoots(double c, double b, std::complex<double>* roots) noexcept;

// The n roots of the monic polynomial a[0] + a[1] z + ... + a[n] z^n (a[n] = 1), by simultaneous iteration.
void aberthRoots(const double* a, int n, std::complex<double>* roots) noexcept;

} // namespace nuvel
