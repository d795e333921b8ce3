/*
 * Finds the roots of a real polynomial of limited degree. polynomialRoots strips zero coefficients
 * at both ends, makes the rest monic and solves it directly up to degree 2, or with aberthRoots
 * from degree 3. It then forces exact conjugate pairs and sorts by magnitude, an order callers can
 * rely on when grouping roots into filter sections.
 */
#include "plugins/eskari/PolynomialRoots.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nuvel {
namespace {

using Complex = std::complex<double>;

bool IsFinite(Complex z) noexcept { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

// p(z) and p'(z) of the monic polynomial a (degree n) by Horner's rule.
void Evaluate(const double* a, int n, Complex z, Complex& p, Complex& dp) noexcept
{
    p = a[n];
    dp = 0.0;
    for (int i = n - 1; i >= 0; --i) {
        // The derivative goes first because it needs p from before this step's update.
        dp = dp * z + p;
        p = p * z + a[i];
    }
}

// Starting values on the circles the upper convex hull of (i, ln|a_i|) gives.
void StartingValues(const double* a, int n, Complex* roots) noexcept
{
    double logs[kMaxPolynomialDegree + 1];
    for (int i = 0; i <= n; ++i)
        logs[i] = a[i] != 0.0 ? std::log(std::fabs(a[i])) : -1e300;
    int hull[kMaxPolynomialDegree + 1];
    int size = 0;
    for (int i = 0; i <= n; ++i) {
        // Zero coefficients have no logarithm and take no part in the hull.
        if (!(logs[i] > -1e299))
            continue;
        while (size >= 2) {
            const int p = hull[size - 2];
            const int h = hull[size - 1];
            // Drops the middle point when it lies on or below the line from p to i, which leaves
            // the upper hull.
            if (double(h - p) * (logs[i] - logs[p]) >= (logs[h] - logs[p]) * double(i - p))
                --size;
            else
                break;
        }
        hull[size++] = i;
    }
    int placed = 0;
    for (int s = 0; s + 1 < size && placed < n; ++s) {
        const int i0 = hull[s];
        const int i1 = hull[s + 1];
        const int d = i1 - i0;
        // A hull edge spanning d coefficients stands for d roots of about this magnitude. For z^3
        // - 1000 the only edge runs from 0 to 3, and the radius is 1000^(1/3) = 10.
        const double radius = std::exp((logs[i0] - logs[i1]) / d);
        for (int l = 0; l < d && placed < n; ++l) {
            const double angle = 2.0 * std::numbers::pi * l / d + 0.7 + 0.37 * s;
            roots[placed++] = std::polar(radius, angle);
        }
    }
    // Reached only when the lowest coefficients are 0, as the hull then spans fewer than n roots.
    // polynomialRoots strips those first.
    for (int j = placed; j < n; ++j)
        roots[j] = std::polar(1.0, 2.0 * std::numbers::pi * j / n + 0.5);
}

} // namespace

// Solves z^2 + b z + c.
void quadraticRoots(double c, double b, Complex* roots) noexcept
{
    const double d = b * b - 4.0 * c;
    if (d >= 0.0) {
        // Adds the square root with the sign of b, so nearly equal numbers are never subtracted,
        // and gets the other root from the product c. For b = -1001 and c = 1000 the root is 999,
        // r1 = 1000 and the second root 1. r1 is 0 only when both roots are.
        const double r1 = -(b + std::copysign(std::sqrt(d), b)) / 2.0;
        roots[0] = r1;
        roots[1] = r1 != 0.0 ? c / r1 : 0.0;
    } else {
        const double im = std::sqrt(-d) / 2.0;
        roots[0] = Complex(-b / 2.0, -im);
        roots[1] = Complex(-b / 2.0, im);
    }
}

// Moves all guesses together: each takes a Newton step corrected by the pull of the others, which
// keeps two guesses from settling on the same simple root. Updates are used at once within a
// sweep.
void aberthRoots(const double* a, int n, Complex* roots) noexcept
{
    StartingValues(a, n, roots);
    for (int sweep = 0; sweep < 100; ++sweep) {
        double largestStep = 0.0;
        for (int i = 0; i < n; ++i) {
            Complex p, dp;
            Evaluate(a, n, roots[i], p, dp);
            if (p == Complex(0.0))
                continue;
            const Complex ratio = complexQuotient(p, dp);
            Complex sum = 0.0;
            for (int k = 0; k < n; ++k)
                if (k != i)
                    sum += complexQuotient(1.0, roots[i] - roots[k]);
            const Complex w = complexQuotient(ratio, 1.0 - ratio * sum);
            // A step that is not finite is dropped, and the guess waits for the next sweep, when
            // the others have moved.
            if (!IsFinite(w))
                continue;
            roots[i] -= w;
            // Squared magnitudes: the step test without a square root.
            largestStep = std::max(largestStep, std::norm(w) / std::max(1e-300, std::norm(roots[i])));
        }
        // The values are squared, so this stops at a relative step below 1e-15.
        if (largestStep < 1e-30)
            break;
    }
    for (int i = 0; i < n; ++i) {
        for (int step = 0; step < 2; ++step) {
            Complex p, dp;
            Evaluate(a, n, roots[i], p, dp);
            if (!(std::norm(dp) > 0.0))
                continue;
            const Complex ratio = complexQuotient(p, dp);
            // Newton polishing accepts only steps below a millionth of the root's size, so it
            // refines a root but cannot jump to another one.
            if (std::norm(ratio) < 1e-12 * std::norm(roots[i]))
                roots[i] -= ratio;
        }
    }
}

// Returns the number of roots, which is below degree when leading coefficients are exactly 0; a
// constant gives 0.
int32_t polynomialRoots(const double* c, int degree, Complex* roots) noexcept
{
    int n = std::min(degree, kMaxPolynomialDegree);
    while (n > 0 && c[n] == 0.0)
        --n;
    if (n <= 0)
        return 0;
    int k = 0;
    while (k < n && c[k] == 0.0)
        ++k;
    const int m = n - k;
    double a[kMaxPolynomialDegree + 1];
    for (int j = 0; j <= m; ++j)
        a[j] = c[k + j] / c[n];
    if (m == 1)
        roots[0] = -a[0];
    else if (m == 2)
        quadraticRoots(a[0], a[1], roots);
    else if (m >= 3)
        aberthRoots(a, m, roots);
    // Each zero coefficient stripped from the low end is a root at 0.
    for (int j = m; j < n; ++j)
        roots[j] = 0.0;

    // Exact conjugate pairs, so that the sections built from them have real coefficients.
    bool marked[kMaxPolynomialDegree] = {};
    for (int e = 0; e < n; ++e) {
        if (marked[e])
            continue;
        const Complex z = roots[e];
        int nearest = -1;
        // An imaginary part below 1e-9 of the magnitude counts as rounding, and the root becomes
        // real.
        if (std::fabs(z.imag()) > 1e-9 * std::abs(z)) {
            double best = INFINITY;
            for (int j = e + 1; j < n; ++j) {
                if (marked[j])
                    continue;
                const double distance = std::abs(roots[j] - std::conj(z));
                if (distance < best) {
                    best = distance;
                    nearest = j;
                }
            }
        }
        if (nearest >= 0) {
            // Averages the root with the mirrored partner, so both get the same real part and
            // opposite imaginary parts to the last bit.
            const double re = (z.real() + roots[nearest].real()) / 2.0;
            const double im = (z.imag() - roots[nearest].imag()) / 2.0;
            roots[e] = Complex(re, im);
            roots[nearest] = Complex(re, -im);
            marked[nearest] = true;
        } else {
            roots[e] = Complex(z.real(), 0.0);
        }
        marked[e] = true;
    }
    // Insertion sort: stable, and unlike std::stable_sort it never asks for a buffer (this runs on the audio
    // thread).
    auto before = [](Complex x, Complex y) {
        // The two roots of a pair have equal magnitudes after the step above, so the imaginary
        // part decides and the negative one comes first.
        const double ax = std::abs(x);
        const double ay = std::abs(y);
        if (ax != ay)
            return ax < ay;
        return x.imag() < y.imag();
    };
    for (int i = 1; i < n; ++i) {
        const Complex z = roots[i];
        int j = i;
        for (; j > 0 && before(z, roots[j - 1]); --j)
            roots[j] = roots[j - 1];
        roots[j] = z;
    }
    return n;
}

} // namespace nuvel
