/*
 * Designs an 18-coefficient filter from the analog network's settings and runs it. buildFitGrid
 * prepares the frequencies for a sample rate; buildNetworkSections then maps the prototype's roots
 * into two recursive sections, compares their power with the network's at the grid points, and
 * passes the ratios through solveLeastSquares4 and MinimumPhaseTaps to get the correction taps.
 * NetworkFilter keeps the signal history apart from the coefficients, so it can take a different
 * set on each sample, which crossfadeCoefficients relies on. A failed fit falls back to no
 * correction.
 */
#include "plugins/eskari/EskariDesign.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "plugins/eskari/PolynomialRoots.h"

namespace nuvel::eskari {
namespace {

using Complex = std::complex<double>;

bool IsFinite(Complex z) noexcept { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

// e^(sT); a missing root lies at 0.
Complex Matched(Complex s, double t) noexcept
{
    // A root at z = 0 gives the factor 1 - 0 z^-1 = 1, so a prototype with fewer roots still fills
    // the fixed-size sections.
    if (s.real() == kMissingRoot)
        return 0.0;
    return std::exp(s * t);
}

// The two sections' response at one grid point (unit-circle values e1, e2, e3).
Complex SectionsAt(const double* c, Complex e1, Complex e2, Complex e3) noexcept
{
    // The leading denominator terms c[3] and c[10] are taken as 1, which is what
    // buildNetworkSections stores in them.
    const Complex second = complexQuotient(c[0] + c[1] * e1 + c[2] * e2, 1.0 + c[4] * e1 + c[5] * e2);
    const Complex third =
        complexQuotient(c[6] + c[7] * e1 + c[8] * e2 + c[9] * e3, 1.0 + c[11] * e1 + c[12] * e2 + c[13] * e3);
    return second * third;
}

// The correction taps: the minimum-phase factor of P(w) = c0 + c1 cos w + c2 cos 2w + c3 cos 3w. False when a zero
// lies on or outside the circle of radius 0.999999, or is not finite.
bool MinimumPhaseTaps(const double* cosines, double* taps) noexcept
{
    // With x = cos w, cos 2w = 2x^2 - 1 and cos 3w = 4x^3 - 3x turn P into a cubic in x, lowest
    // power first. Cosines {1, 0.5, 0.25, 0} give {0.75, 0.5, 0.5, 0}.
    const double p[4] = {cosines[0] - cosines[2], cosines[1] - 3.0 * cosines[3], 2.0 * cosines[2], 4.0 * cosines[3]};
    Complex roots[kMaxPolynomialDegree];
    const int n = polynomialRoots(p, 3, roots);
    Complex f[4] = {1.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < n; ++k) {
        const Complex x = roots[k];
        // Since x = (z + 1/z) / 2, the candidates x - r and x + r are reciprocals and at most one
        // lies inside the unit circle. For x = 1.25, r is 0.75 and the candidates are 0.5 and 2,
        // so 0.5 is kept.
        const Complex r = std::sqrt(x * x - 1.0);
        Complex z = x - r;
        if (std::abs(z) > 1.0)
            z = x + r;
        // The negated comparison refuses a NaN magnitude too. A real x between -1 and 1 means P
        // reaches zero at a real frequency; both candidates then have magnitude 1 and no
        // minimum-phase factor is taken.
        if (!(std::abs(z) < 0.999999) || !IsFinite(z))
            return false;
        // F <- F (1 - z z^-1).
        for (int i = 3; i >= 1; --i)
            f[i] -= z * f[i - 1];
    }
    // Conjugate roots make the products real up to rounding. f[0] stays 1, as the caller sets the
    // overall level.
    for (int i = 0; i < 4; ++i)
        taps[i] = f[i].real();
    return true;
}

} // namespace

void FitGrid::Clear() noexcept { *this = FitGrid{}; }

void FitGrid::AddPoint(double frequencyHz, double pointWeight) noexcept
{
    if (count >= kCapacity)
        return;
    // sampleRate must be set before the first point is added, because the angle and the
    // unit-circle values are computed once here and kept.
    const double w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    frequency[count] = frequencyHz;
    omega[count] = w;
    weight[count] = pointWeight;
    e1[count] = Complex(std::cos(-w), std::sin(-w));
    e2[count] = Complex(std::cos(-2.0 * w), std::sin(-2.0 * w));
    e3[count] = Complex(std::cos(-3.0 * w), std::sin(-3.0 * w));
    ++count;
}

void buildFitGrid(FitGrid& grid, double sampleRate) noexcept
{
    grid.count = 0;
    grid.sampleRate = sampleRate;
    const double nyquist = sampleRate / 2.0;
    const double top = std::min(0.98 * nyquist, 20500.0);
    grid.AddPoint(0.0, 10.0);
    // At 48 kHz top is 20500 Hz and the points rise from 10 Hz by a factor of about 1.28. The tail
    // then adds 21200, 21900, 22600, 23300 and 24000 Hz, which makes 38 points in all.
    const double bottom = std::min(0.1 * top, 10.0);
    for (int i = 0; i <= 31; ++i)
        grid.AddPoint(bottom * std::pow(top / bottom, i / 31.0), 1.0);
    if (top < 0.999 * nyquist)
        for (int i = 1; i <= 5; ++i)
            grid.AddPoint(top + i * (nyquist - top) / 5.0, 0.02);
}

// Reflects one column at a time into upper-triangular form, applies the same reflections to y,
// then solves from the last unknown back. Needs at least four rows. On false, x may be partly
// written.
bool solveLeastSquares4(double* a, double* y, int rows, double* x) noexcept
{
    auto at = [a](int r, int c) -> double& { return a[4 * r + c]; };
    for (int i = 0; i < 4; ++i) {
        double norm = 0.0;
        for (int r = i; r < rows; ++r)
            norm += at(r, i) * at(r, i);
        norm = std::sqrt(norm);
        if (!(norm > 0.0))
            return false;
        const double d = at(i, i);
        // The new diagonal takes the sign opposite to d so that d - c cannot cancel: d = 3 with
        // norm 5 gives c = -5 and a reflection vector that starts with 8.
        const double c = d > 0.0 ? -norm : norm;
        at(i, i) = d - c;
        double t = 0.0;
        for (int r = i; r < rows; ++r)
            t += at(r, i) * at(r, i);
        if (!(t > 0.0))
            return false;
        for (int j = i + 1; j < 4; ++j) {
            double dot = 0.0;
            for (int r = i; r < rows; ++r)
                dot += at(r, j) * at(r, i);
            const double f = 2.0 * dot / t;
            for (int r = i; r < rows; ++r)
                at(r, j) -= f * at(r, i);
        }
        double dot = 0.0;
        for (int r = i; r < rows; ++r)
            dot += y[r] * at(r, i);
        const double f = 2.0 * dot / t;
        for (int r = i; r < rows; ++r)
            y[r] -= f * at(r, i);
        // The diagonal held the vector's first element until both updates were done. Below it the
        // vector stays in place, since back substitution reads only the diagonal and what lies
        // above.
        at(i, i) = c;
    }
    for (int i = 3; i >= 0; --i) {
        double sum = y[i];
        for (int j = i + 1; j < 4; ++j)
            sum -= at(i, j) * x[j];
        if (!(std::fabs(at(i, i)) > 1e-300))
            return false;
        x[i] = sum / at(i, i);
    }
    return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]) && std::isfinite(x[3]);
}

void buildNetworkSections(const NetworkSetup& setup, const FitGrid& grid, NetworkCoefficients& out) noexcept
{
    const bool isFlat = !(setup.lowBoost > 0.0) && !(setup.lowAtten > 0.0) && !(setup.highBoost > 0.0) &&
                        !(setup.highAtten > 0.0);
    // An empty grid must stop here: its sample rate may still be 0, and the solver needs its four
    // rows.
    if (isFlat || grid.count < 8) {
        out = NetworkCoefficients::Identity();
        return;
    }
    const double t = 1.0 / grid.sampleRate;
    const AnalogPrototype proto = networkPrototype(setup);
    const NetworkElements elements = networkElementValues(setup);

    Complex zeta[5], pi[5];
    for (int i = 0; i < 5; ++i) {
        Complex p = proto.poles[i];
        // A pole on or barely left of the imaginary axis would map onto the unit circle and ring
        // without decay. One at 0 + 100i gets a guard of -1e-7 and moves just left of it.
        const double guard = -1e-9 * std::abs(p);
        if (p.real() != kMissingRoot && p.real() > guard)
            p = Complex(guard - 1e-12, p.imag());
        zeta[i] = Matched(proto.zeros[i], t);
        pi[i] = Matched(p, t);
    }
    NetworkCoefficients set{};
    double* c = set.c;
    c[0] = 1.0;
    // Each section is the product of its factors (1 - z z^-1): roots 0.9 and 0.8 give 1, -1.7,
    // 0.72. A conjugate pair has to sit within one group (0-1 or 2-4), or taking the real part
    // would discard more than rounding.
    c[1] = -(zeta[0] + zeta[1]).real();
    c[2] = (zeta[0] * zeta[1]).real();
    c[3] = 1.0;
    c[4] = -(pi[0] + pi[1]).real();
    c[5] = (pi[0] * pi[1]).real();
    c[6] = 1.0;
    c[7] = -(zeta[2] + zeta[3] + zeta[4]).real();
    c[8] = (zeta[2] * zeta[3] + zeta[2] * zeta[4] + zeta[3] * zeta[4]).real();
    c[9] = -(zeta[2] * zeta[3] * zeta[4]).real();
    c[10] = 1.0;
    c[11] = -(pi[2] + pi[3] + pi[4]).real();
    c[12] = (pi[2] * pi[3] + pi[2] * pi[4] + pi[3] * pi[4]).real();
    c[13] = -(pi[2] * pi[3] * pi[4]).real();

    double taps[4] = {1.0, 0.0, 0.0, 0.0};
    double matrix[4 * FitGrid::kCapacity];
    double rhs[FitGrid::kCapacity];
    bool isFittable = true;
    for (int i = 0; i < grid.count && isFittable; ++i) {
        // A constant factor on the analog response only scales P, which leaves its roots and so
        // the taps the same.
        const Complex analog = analogNetworkResponse(elements, grid.frequency[i]) / kFlatGain;
        const Complex digital = SectionsAt(c, grid.e1[i], grid.e2[i], grid.e3[i]);
        const double ratio = std::norm(analog) / std::norm(digital);
        if (!std::isfinite(ratio) || !(ratio > 0.0)) {
            isFittable = false;
            break;
        }
        const double w = grid.weight[i];
        // Dividing by the ratio makes the fit minimise relative error, so deep cuts count as much
        // as boosts. With ratio 4 and weight 1, P = 4 gives 4 / 4 = 1, which matches the
        // right-hand side.
        const double row = w / ratio;
        matrix[4 * i + 0] = row;
        matrix[4 * i + 1] = row * std::cos(grid.omega[i]);
        matrix[4 * i + 2] = row * std::cos(2.0 * grid.omega[i]);
        matrix[4 * i + 3] = row * std::cos(3.0 * grid.omega[i]);
        rhs[i] = w;
    }
    double cosines[4];
    if (isFittable && solveLeastSquares4(matrix, rhs, grid.count, cosines) && !MinimumPhaseTaps(cosines, taps)) {
        taps[0] = 1.0;
        taps[1] = taps[2] = taps[3] = 0.0;
    }

    // At 0 Hz z^-1 is 1, so each polynomial is the sum of its coefficients. The scale goes into
    // the taps alone: with j = 2 and a prototype gain of 1 they are halved.
    const double j = ((1.0 + c[1] + c[2]) / (1.0 + c[4] + c[5])) * ((1.0 + c[7] + c[8] + c[9]) / (1.0 + c[11] + c[12] + c[13])) *
                     (taps[0] + taps[1] + taps[2] + taps[3]);
    const double k = std::isfinite(j) && j != 0.0 ? proto.gain / j : 1.0;
    for (int i = 0; i < 4; ++i)
        c[14 + i] = k * taps[i];

    if (std::all_of(std::begin(set.c), std::end(set.c), [](double v) { return std::isfinite(v); }))
        out = set;
}

void crossfadeCoefficients(const NetworkCoefficients& from, const NetworkCoefficients& to, double x,
                           NetworkCoefficients& out) noexcept
{
    // Copying at the end lands exactly on the target, where the interpolation could leave a
    // rounding error.
    if (x >= 1.0) {
        out = to;
        return;
    }
    for (int i = 0; i < 18; ++i)
        out.c[i] = from.c[i] + (to.c[i] - from.c[i]) * x;
}

double NetworkFilter::ProcessSample(const NetworkCoefficients& coefficients, double x) noexcept
{
    const double* c = coefficients.c;
    // The states must be updated in this order, as s0 takes the old s1, and s2 and s3 take the old
    // s3 and s4. c[3] and c[10] are not read, so both have to be 1.
    const double v = c[0] * x + s0;
    s0 = c[1] * x - c[4] * v + s1;
    s1 = c[2] * x - c[5] * v;
    const double y = c[6] * v + s2;
    s2 = c[7] * v - c[11] * y + s3;
    s3 = c[8] * v - c[12] * y + s4;
    s4 = c[9] * v - c[13] * y;
    const double out = c[14] * y + c[15] * h1 + c[16] * h2 + c[17] * h3;
    h3 = h2;
    h2 = h1;
    h1 = y;
    return out;
}

void NetworkFilter::ProcessBlock(const NetworkCoefficients& coefficients, const double* input, double* output,
                                 int n) noexcept
{
    for (int i = 0; i < n; ++i)
        output[i] = ProcessSample(coefficients, input[i]);
}

Complex networkResponseAt(const NetworkCoefficients& coefficients, double frequencyHz, double sampleRate) noexcept
{
    const double* c = coefficients.c;
    const double w = 2.0 * std::numbers::pi * std::min(frequencyHz, sampleRate / 2.0) / sampleRate;
    const Complex e1 = std::polar(1.0, -w);
    const Complex e2 = std::polar(1.0, -2.0 * w);
    const Complex e3 = std::polar(1.0, -3.0 * w);
    // Unlike SectionsAt, this divides by the stored leading terms and includes the correction
    // taps, so it describes the complete set.
    const Complex second = complexQuotient(c[0] + c[1] * e1 + c[2] * e2, c[3] + c[4] * e1 + c[5] * e2);
    const Complex third =
        complexQuotient(c[6] + c[7] * e1 + c[8] * e2 + c[9] * e3, c[10] + c[11] * e1 + c[12] * e2 + c[13] * e3);
    return second * third * (c[14] + c[15] * e1 + c[16] * e2 + c[17] * e3);
}

} // namespace nuvel::eskari
