#include "dsp/SoftKneeClipper.h"

#include <cmath>

namespace nuvel {

double kneeCurve(double u, double k) noexcept
{
    if (u <= 1.0 - k) return u;
    if (u >= 1.0 + k) return 1.0;
    const double w = 2.0 * k;
    const double c = (u - (1.0 - k)) / w;
    const double c3 = c * c * c;
    return u - w * (c3 - c3 * c / 2.0);
}

namespace {

// G1 on the clipped side: its value at the knee's end plus the slope 1 beyond it.
double integral1AtKneeEnd(double k) noexcept
{
    const double w = 2.0 * k;
    return (1.0 + k) * (1.0 + k) / 2.0 - 0.15 * w * w;
}

}  // namespace

double kneeCurveIntegral1(double u, double k) noexcept
{
    if (u <= 1.0 - k) return u * u / 2.0;
    if (u >= 1.0 + k) return integral1AtKneeEnd(k) + (u - (1.0 + k));
    const double w = 2.0 * k;
    const double c = (u - (1.0 - k)) / w;
    const double c4 = c * c * c * c;
    return u * u / 2.0 - w * w * (c4 / 4.0 - c4 * c / 10.0);
}

double kneeCurveIntegral2(double u, double k) noexcept
{
    const double w = 2.0 * k;
    if (u <= 1.0 - k) return u * u * u / 6.0;
    if (u >= 1.0 + k) {
        const double end = 1.0 + k;
        const double past = u - end;
        return end * end * end / 6.0 - w * w * w / 30.0 + integral1AtKneeEnd(k) * past + past * past / 2.0;
    }
    const double c = (u - (1.0 - k)) / w;
    const double c5 = c * c * c * c * c;
    return u * u * u / 6.0 - w * w * w * (c5 / 20.0 - c5 * c / 60.0);
}

KneePoint classifyKneePoint(double x, const KneeShape& shape) noexcept
{
    KneePoint p;
    p.value = x;
    const bool isPositive = x >= 0.0;
    p.sign = isPositive ? 1.0 : -1.0;
    p.scale = isPositive ? 1.0 : shape.negScale;
    const double magnitude = std::fabs(x) - shape.deadZone;
    if (magnitude <= 0.0) {
        p.reduced = 0.0;
        p.region = -1;
        return p;
    }
    p.reduced = p.scale == 1.0 ? magnitude : magnitude / p.scale;
    const double k = shape.knee;
    if (p.reduced <= 1.0 - k)
        p.region = 0;
    else if (p.reduced >= 1.0 + k)
        p.region = 2;
    else
        p.region = 1;
    return p;
}

namespace {

double curveOf(const KneePoint& p, double k) noexcept
{
    return p.region < 0 ? 0.0 : p.sign * p.scale * kneeCurve(p.reduced, k);
}

double integral1Of(const KneePoint& p, double k) noexcept
{
    return p.region < 0 ? 0.0 : p.scale * p.scale * kneeCurveIntegral1(p.reduced, k);
}

double integral2Of(const KneePoint& p, double k) noexcept
{
    return p.region < 0 ? 0.0 : p.sign * p.scale * p.scale * p.scale * kneeCurveIntegral2(p.reduced, k);
}

// An F2 value computed at most once per point.
struct CachedF2 {
    double& value;
    bool& isValid;
    double Get(const KneePoint& p, double k) noexcept
    {
        if (!isValid) {
            value = integral2Of(p, k);
            isValid = true;
        }
        return value;
    }
};

// D(a, b). `isNear` is the caller's fallback test; the closed forms of a shared side and region equal the
// general quotient in exact arithmetic and need no F2 at all.
double divide(const KneePoint& a, const KneePoint& b, const KneeShape& shape, bool isNear, CachedF2 f2a,
              CachedF2 f2b) noexcept
{
    const double k = shape.knee;
    if (isNear) return integral1Of(classifyKneePoint((a.value + b.value) / 2.0, shape), k);
    const bool sameSide = (a.value >= 0.0) == (b.value >= 0.0);
    if (sameSide && a.region == b.region) {
        const double s2 = a.scale * a.scale;
        const double ua = a.reduced, ub = b.reduced;
        switch (a.region) {
        case -1:
            return 0.0;
        case 0:
            return s2 * (ua * ua + ua * ub + ub * ub) / 6.0;
        case 2:
            return s2 * (integral1AtKneeEnd(k) + (ua + ub) / 2.0 - (1.0 + k));
        default:
            break;
        }
    }
    return (f2a.Get(a, k) - f2b.Get(b, k)) / (a.value - b.value);
}

bool isNearPair(double a, double b) noexcept { return std::fabs(a - b) <= 1e-9 * (std::fabs(a) + 1.0 + std::fabs(b)); }

}  // namespace

double clipperCurve(double x, const KneeShape& shape) noexcept
{
    return curveOf(classifyKneePoint(x, shape), shape.knee);
}

double clipperIntegral1(double x, const KneeShape& shape) noexcept
{
    return integral1Of(classifyKneePoint(x, shape), shape.knee);
}

double clipperIntegral2(double x, const KneeShape& shape) noexcept
{
    return integral2Of(classifyKneePoint(x, shape), shape.knee);
}

double adaaDivide(double a, double b, const KneeShape& shape) noexcept
{
    double fa = 0.0, fb = 0.0;
    bool hasA = false, hasB = false;
    return divide(classifyKneePoint(a, shape), classifyKneePoint(b, shape), shape, isNearPair(a, b), {fa, hasA},
                  {fb, hasB});
}

double AdaaClipper::Process(AdaaClipperState& st, double x, const KneeShape& shape) noexcept
{
    if (!(shape == st.shape)) {
        st.shape = shape;
        st.e1 = classifyKneePoint(st.e1.value, shape);
        st.e2 = classifyKneePoint(st.e2.value, shape);
        st.hasD12 = st.hasF2e1 = st.hasF2e2 = false;
    }

    // Pre-emphasis (-1/3, 5/3, -1/3) around the previous raw sub-sample, written as r1 plus a third of its
    // differences to the neighbours so that a constant comes out exactly (r1 5/3 - (x + r2) / 3 can miss it by an
    // ulp, and a constant must give f(x) exactly).
    constexpr double kThird = 1.0 / 3.0;
    const KneePoint e = classifyKneePoint(st.r1 + ((st.r1 - x) + (st.r1 - st.r2)) * kThird, shape);
    st.r2 = st.r1;
    st.r1 = x;

    const double k = shape.knee;
    double y;
    double f2e = 0.0;
    bool hasF2e = false;
    if (e.sign == st.e1.sign && e.sign == st.e2.sign && e.region == st.e1.region && e.region == st.e2.region &&
        e.region != 1) {
        // Three points on one linear piece: the second-order value is the piece at their mean.
        if (e.region < 0)
            y = 0.0;
        else if (e.region == 0)  // the mean, formed around the middle value so that three equal values give it back
            y = e.sign * e.scale *
                (st.e1.reduced + ((e.reduced - st.e1.reduced) + (st.e2.reduced - st.e1.reduced)) * kThird);
        else
            y = e.sign * e.scale;
        st.hasD12 = false;
    } else if (std::fabs(e.value - st.e2.value) > 1e-9 * (std::fabs(st.e2.value) + std::fabs(e.value) + 1.0)) {
        const double previous =
            st.hasD12 ? st.d12
                      : divide(st.e1, st.e2, st.shape, isNearPair(st.e1.value, st.e2.value), {st.f2e1, st.hasF2e1},
                               {st.f2e2, st.hasF2e2});
        const bool isNear =
            std::fabs(e.value - st.e1.value) <= 1e-9 * (std::fabs(st.e1.value) + std::fabs(e.value) + 1.0);
        const double current = divide(e, st.e1, st.shape, isNear, {f2e, hasF2e}, {st.f2e1, st.hasF2e1});
        y = 2.0 * (current - previous) / (e.value - st.e2.value);
        st.d12 = current;
        st.hasD12 = true;
    } else {
        const double m = (e.value + st.e2.value) / 2.0;
        if (isNearPair(m, st.e1.value)) {
            y = clipperCurve((m + st.e1.value) / 2.0, shape);
        } else {
            const KneePoint mid = classifyKneePoint(m, shape);
            double f2m = 0.0;
            bool hasF2m = false;
            const double d = divide(mid, st.e1, st.shape, false, {f2m, hasF2m}, {st.f2e1, st.hasF2e1});
            y = 2.0 * (integral1Of(mid, k) - d) / (m - st.e1.value);
        }
        st.hasD12 = false;
    }

    st.e2 = st.e1;
    st.f2e2 = st.f2e1;
    st.hasF2e2 = st.hasF2e1;
    st.e1 = e;
    st.f2e1 = f2e;
    st.hasF2e1 = hasF2e;
    return y;
}

}  // namespace nuvel
