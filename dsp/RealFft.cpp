#include "dsp/RealFft.h"

#include <cassert>

namespace nuvel {

namespace {

bool IsValidLength(const FftPlan& plan, int n) noexcept { return n >= 2 && n <= plan.Size() && (n & (n - 1)) == 0; }

}  // namespace

void RealFft::Forward(const FftPlan& plan, const double* input, FftComplex* output, int n,
                      FftComplex* scratch) noexcept
{
    assert(IsValidLength(plan, n));
    if (!IsValidLength(plan, n))
        return;
    const int m = n / 2;
    const int stride = plan.Size() / n;
    const FftComplex* twiddles = plan.Twiddles().data();

    // Even samples as real parts, odd samples as imaginary parts: one half-length complex transform.
    for (int i = 0; i < m; ++i)
        scratch[i] = FftComplex(input[2 * i], input[2 * i + 1]);
    plan.Transform(scratch, m, false);

    const double z0r = scratch[0].real();
    const double z0i = scratch[0].imag();
    output[0] = FftComplex(z0r + z0i, 0.0);
    output[m] = FftComplex(z0r - z0i, 0.0);
    if (m < 2)
        return;

    // Bin k = E + W^k O, where E = (A + B) / 2 and O = (A - B) / 2i are the transforms of the even and odd
    // samples, A = Z[k], B = conj(Z[m - k]). Bin m - k has conj(E) and conj(O), and W^(m - k) =
    // -conj(W^k), so it is conj(E - W^k O): each pair of bins shares one product.
    auto split = [&](int k, bool isPair) {
        const double ar = scratch[k].real(), ai = scratch[k].imag();
        const double br = scratch[m - k].real(), bi = -scratch[m - k].imag();
        const double er = 0.5 * (ar + br), ei = 0.5 * (ai + bi);
        const double odr = 0.5 * (ai - bi), odi = -0.5 * (ar - br);
        const FftComplex& w = twiddles[static_cast<size_t>(k) * static_cast<size_t>(stride)];
        const double wr = w.real(), wi = w.imag();
        const double pr = wr * odr - wi * odi, pi = wr * odi + wi * odr;
        output[k] = FftComplex(er + pr, ei + pi);
        if (isPair)
            output[m - k] = FftComplex(er - pr, pi - ei);
    };
    for (int k = 1; k < m / 2; ++k)
        split(k, true);
    split(m / 2, false);
}

void RealFft::Inverse(const FftPlan& plan, const FftComplex* input, double* output, int n,
                      FftComplex* scratch) noexcept
{
    assert(IsValidLength(plan, n));
    if (!IsValidLength(plan, n))
        return;
    const int m = n / 2;
    const int stride = plan.Size() / n;
    const FftComplex* twiddles = plan.Twiddles().data();

    // Z[k] = S + i D with S = A + B, D = (A - B) conj(W^k), A = X[k], B = conj(X[m - k]): twice the packed
    // spectrum of the even and odd samples, so the inverse comes out n times the signal. For m - k the
    // same S and D give conj(S - i D).
    auto merge = [&](int k, bool isPair) {
        const double ar = input[k].real(), ai = input[k].imag();
        const double br = input[m - k].real(), bi = -input[m - k].imag();
        const double sr = ar + br, si = ai + bi;
        const double dr0 = ar - br, di0 = ai - bi;
        const FftComplex& w = twiddles[static_cast<size_t>(k) * static_cast<size_t>(stride)];
        const double wr = w.real(), wi = -w.imag();
        const double dr = dr0 * wr - di0 * wi;
        const double di = dr0 * wi + di0 * wr;
        scratch[k] = FftComplex(sr - di, si + dr);
        if (isPair)
            scratch[m - k] = FftComplex(sr + di, dr - si);
    };
    merge(0, false);
    for (int k = 1; k < m / 2; ++k)
        merge(k, true);
    if (m >= 2)
        merge(m / 2, false);
    plan.Transform(scratch, m, true);

    for (int t = 0; t < m; ++t) {
        output[2 * t] = scratch[t].real();
        output[2 * t + 1] = scratch[t].imag();
    }
}

}  // namespace nuvel
