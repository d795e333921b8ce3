/*
 * Turns the eight controls into component values and gets the network's transfer function from
 * them in two ways. analogNetworkResponse adds up complex impedances at one frequency; BuildArms
 * writes the same two arms as polynomial ratios, which networkPolynomials joins into one fraction
 * and networkPrototype breaks into zeros, poles and a gain. Both ways carry the same fixed
 * resistor values, so a change to the circuit has to be made in analogNetworkResponse, BuildArms,
 * the gain at the end of networkPrototype and kFlatGain together.
 */
#include "plugins/eskari/EskariNetwork.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "plugins/eskari/PolynomialRoots.h"

namespace nuvel::eskari {
namespace {

using Complex = std::complex<double>;

// The frequency scale of the polynomials: S = s / W keeps their coefficients well scaled.
constexpr double kW = 2.0 * std::numbers::pi * 1000.0;
constexpr double kLoad = 1e6;

// Limits to [lo, hi]; not a number becomes lo.
double Clamp(double v, double lo, double hi) noexcept { return v >= lo ? (v > hi ? hi : v) : lo; }

// A polynomial of degree at most 5, constant first.
struct Poly {
    double c[6] = {};
};
// Terms above the fifth power are dropped. The largest products formed here, nl times du and nl
// times nu, have degree 2 + 3 = 5, so nothing is lost.
Poly Mul(const Poly& a, const Poly& b) noexcept
{
    Poly out;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; i + j < 6; ++j)
            out.c[i + j] += a.c[i] * b.c[j];
    return out;
}
Poly Add(const Poly& a, const Poly& b) noexcept
{
    Poly out;
    for (int i = 0; i < 6; ++i)
        out.c[i] = a.c[i] + b.c[i];
    return out;
}
Poly Scale(const Poly& a, double k) noexcept
{
    Poly out;
    for (int i = 0; i < 6; ++i)
        out.c[i] = a.c[i] * k;
    return out;
}
Poly Linear(double c0, double c1) noexcept
{
    Poly p;
    p.c[0] = c0;
    p.c[1] = c1;
    return p;
}
Poly Quadratic(double c0, double c1, double c2) noexcept
{
    Poly p;
    p.c[0] = c0;
    p.c[1] = c1;
    p.c[2] = c2;
    return p;
}

Complex Parallel(Complex a, Complex b) noexcept { return complexQuotient(a * b, a + b); }

} // namespace

NetworkElements networkElementValues(const NetworkSetup& setup) noexcept
{
    // The three frequencies are divisors below, so their lower limits also keep the capacitors and
    // the inductor finite.
    const double fL = Clamp(setup.lowFreqHz, 5.0, 1000.0);
    const double fH = Clamp(setup.highFreqHz, 500.0, 40000.0);
    const double fA = Clamp(setup.attenFreqHz, 500.0, 40000.0);
    const double g = Clamp(setup.lowBoost / 10.0, 0.0, 1.0);
    const double m = Clamp(setup.lowAtten / 10.0, 0.0, 1.0);
    NetworkElements e{};
    // The fourth power gives the pot its taper: Low Boost 5 gives g = 0.5 and 30000 x 0.0625 =
    // 1875 ohms.
    e.rLowBoost = 30000.0 * g * g * g * g;
    // Tiny resistances become exactly 0 (Low Boost 0.1 gives 0.0003 ohms). The pair's time
    // constant is then exactly 0 too, so the top coefficient vanishes and polynomialRoots reports
    // one root fewer instead of one extremely far out.
    if (e.rLowBoost < 0.001)
        e.rLowBoost = 0.0;
    // The power here is 2.5: Low Atten 5 gives 80000 x 0.1768, about 14142 ohms.
    e.rLowAtten = 80000.0 * (std::sqrt(m) * m * m);
    if (e.rLowAtten < 0.001)
        e.rLowAtten = 0.0;
    e.cLowBoost = 7.83e-6 / fL;
    e.cLowAtten = 7.62e-7 / fL;
    e.boostFraction = Clamp(setup.highBoost / 10.0, 0.0, 1.0);
    e.attenFraction = Clamp(setup.highAtten / 10.0, 0.0, 1.0);
    e.rBandwidth = 20.0 + 3980.0 * Clamp(setup.highBandwidth / 10.0, 0.0, 1.0);
    // At fH the inductor and the capacitor each have a reactance of 4000 ohms, so they cancel
    // there and leave only rBandwidth in the branch, whichever frequency is selected.
    e.lHigh = 4000.0 / (2.0 * std::numbers::pi * fH);
    e.cHigh = 1.0 / (2.0 * std::numbers::pi * fH * 4000.0);
    e.cAtten = 2.80858e-4 / fA;
    return e;
}

Complex analogNetworkResponse(const NetworkElements& e, double frequencyHz) noexcept
{
    // At 0 Hz a capacitor's impedance would divide by zero. The capacitors are open there, so the
    // two high pots count with their full 10000 and 1500 ohms at any position. Not a number takes
    // this branch too.
    if (!(frequencyHz > 0.0)) {
        const double series = 10200.0 + e.rLowAtten;
        const double shunt = Parallel(1500.0 + e.rLowBoost, kLoad).real();
        return shunt / (series + shunt);
    }
    const Complex s(0.0, 2.0 * std::numbers::pi * frequencyHz);
    auto capacitor = [&](double c) { return complexQuotient(1.0, s * c); };
    // A resistor in parallel with a capacitor; a resistance of 0 shorts the pair.
    auto rc = [&](double r, double c) { return r > 0.0 ? Parallel(r, capacitor(c)) : Complex(0.0); };

    Complex series = 200.0 + (1.0 - e.boostFraction) * 10000.0;
    if (e.boostFraction > 0.0)
        series += Parallel(e.boostFraction * 10000.0, e.rBandwidth + s * e.lHigh + capacitor(e.cHigh));
    series += rc(e.rLowAtten, e.cLowAtten);

    Complex shunt = (1.0 - e.attenFraction) * 1500.0;
    if (e.attenFraction > 0.0)
        shunt += Parallel(e.attenFraction * 1500.0, 200.0 + capacitor(e.cAtten));
    shunt += rc(e.rLowBoost, e.cLowBoost);
    const Complex loaded = Parallel(shunt, kLoad);
    return complexQuotient(loaded, series + loaded);
}

namespace {

// The arms as polynomial ratios in S, and the transfer function built from them.
struct Arms {
    Poly nu, du, nl, dl;
    double aLA, t, q, u;
};

// Puts each arm over a common denominator: series = nu / du with degree 3, shunt without the load
// = nl / dl with degree 2. The resonant part, rHB in parallel with rBandwidth, L and C, is rHB (1
// + o S + q S^2) / (1 + t S + q S^2); the attenuation part is rA (1 + 200 g S) / (1 + u S).
Arms BuildArms(const NetworkElements& e) noexcept
{
    Arms a;
    a.aLA = e.rLowAtten * e.cLowAtten * kW;
    const double aLB = e.rLowBoost * e.cLowBoost * kW;
    const double rHB = e.boostFraction * 10000.0;
    const double rS = (1.0 - e.boostFraction) * 10000.0 + 200.0;
    a.t = (e.rBandwidth + rHB) * e.cHigh * kW;
    a.q = e.lHigh * e.cHigh * kW * kW;
    const double o = e.rBandwidth * e.cHigh * kW;
    const double g = e.cAtten * kW;
    const double rA = e.attenFraction * 1500.0;
    a.u = (rA + 200.0) * g;

    const Poly resonant = Quadratic(1.0, a.t, a.q);
    const Poly lowAtten = Linear(1.0, a.aLA);
    a.du = Mul(lowAtten, resonant);
    a.nu = Add(Add(Scale(a.du, rS), Scale(resonant, e.rLowAtten)),
               Scale(Mul(Quadratic(1.0, o, a.q), lowAtten), rHB));
    const Poly lowBoost = Linear(1.0, aLB);
    a.dl = Mul(Linear(1.0, a.u), lowBoost);
    a.nl = Add(Add(Scale(a.dl, (1.0 - e.attenFraction) * 1500.0), Scale(Mul(Linear(1.0, 200.0 * g), lowBoost), rA)),
               Scale(Linear(1.0, a.u), e.rLowBoost));
    return a;
}

} // namespace

NetworkPolynomials networkPolynomials(const NetworkElements& e) noexcept
{
    const Arms a = BuildArms(e);
    const Poly num = Scale(Mul(a.nl, a.du), kLoad);
    // The loaded shunt is kLoad nl / (nl + kLoad dl). Dividing it by itself plus nu / du and
    // clearing the fractions gives num = kLoad nl du and den = nu (nl + kLoad dl) + num.
    const Poly den = Add(Mul(a.nu, Add(a.nl, Scale(a.dl, kLoad))), num);
    NetworkPolynomials out;
    std::copy(std::begin(num.c), std::end(num.c), out.num);
    std::copy(std::begin(den.c), std::end(den.c), out.den);
    return out;
}

AnalogPrototype networkPrototype(const NetworkSetup& setup) noexcept
{
    const NetworkElements e = networkElementValues(setup);
    const Arms a = BuildArms(e);
    const NetworkPolynomials h = networkPolynomials(e);
    AnalogPrototype proto;

    // The numerator is nl times du, so its zeros come from the factors, which is more accurate
    // than solving the fifth-order product. Without low attenuation this factor is the constant 1
    // and has no root.
    proto.zeros[0] = a.aLA > 0.0 ? -kW / a.aLA : kMissingRoot;
    Complex found[kMaxPolynomialDegree];
    const int nl = polynomialRoots(a.nl.c, 2, found);
    // The shunt holds only resistors and capacitors, so its zeros are real and may be split over
    // slots 1 and 4. The resonant zeros can be a conjugate pair and sit side by side in 2 and 3.
    proto.zeros[1] = nl > 0 ? found[0] * kW : Complex(kMissingRoot);
    proto.zeros[4] = nl > 1 ? found[1] * kW : Complex(kMissingRoot);
    Complex resonant[2];
    // q is never 0 because fH is limited. At 8 kHz q = (1/8)^2, so the roots multiply to 64: a
    // complex pair has magnitude 8, which is 8 kHz after scaling by kW. With High Boost at 0,
    // equal poles cancel these zeros.
    quadraticRoots(1.0 / a.q, a.t / a.q, resonant);
    proto.zeros[2] = resonant[0] * kW;
    proto.zeros[3] = resonant[1] * kW;

    Complex poles[5];
    const int count = polynomialRoots(h.den, 5, found);
    // With Low Boost and Low Atten both at 0 the denominator has degree 3, and the last two poles
    // are missing ones. They count as real in the grouping below.
    for (int i = 0; i < 5; ++i)
        poles[i] = i < count ? found[i] * kW : Complex(kMissingRoot);

    // Each digital section gets whole conjugate pairs whenever the sorted roots allow it.
    Complex second[2], third[3];
    int numSecond = 0, numThird = 0;
    for (const Complex& p : poles) {
        if (p.imag() == 0.0 && numSecond < 2)
            second[numSecond++] = p;
        else if (numThird < 3)
            third[numThird++] = p;
    }
    if (numSecond == 2 && numThird == 3) {
        proto.poles[0] = second[0];
        proto.poles[1] = second[1];
        std::copy(third, third + 3, proto.poles + 2);
    } else if (poles[1].imag() != 0.0 && poles[1].real() == poles[2].real() && poles[1].imag() == -poles[2].imag()) {
        // Two conjugate pairs with the real pole smallest: the first pair moves to the front, so
        // the real pole joins the second pair. The exact comparison works because polynomialRoots
        // returns exact conjugates next to each other.
        const Complex order[5] = {poles[1], poles[2], poles[0], poles[3], poles[4]};
        std::copy(order, order + 5, proto.poles);
    } else {
        std::copy(poles, poles + 5, proto.poles);
    }

    // The constant terms of nl and nu, where the pot fractions cancel out. Full Low Boost alone
    // gives 31500 ohms against 10200, a gain of about 5.85 or 15.3 dB; with every control at 0 the
    // gain is 1.
    const double nl0 = 1500.0 + e.rLowBoost;
    const double nu0 = 10200.0 + e.rLowAtten;
    proto.gain = (kLoad * nl0 / (nu0 * (nl0 + kLoad) + kLoad * nl0)) / kFlatGain;
    return proto;
}

} // namespace nuvel::eskari
