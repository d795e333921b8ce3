#include "dsp/SoftKneeClipper.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#define NUVEL_HAS_SSE2_CLIPPER 1
#else
#define NUVEL_HAS_SSE2_CLIPPER 0
#endif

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

namespace {

constexpr double kThird = 1.0 / 3.0;

// A new shape re-classifies the history and drops the cached values.
void adoptShape(AdaaClipperState& st, const KneeShape& shape) noexcept
{
    if (!(shape == st.shape)) {
        st.shape = shape;
        st.e1 = classifyKneePoint(st.e1.value, shape);
        st.e2 = classifyKneePoint(st.e2.value, shape);
        st.hasD12 = st.hasF2e1 = st.hasF2e2 = false;
    }
}

// Pre-emphasis (-1/3, 5/3, -1/3) around the previous raw sub-sample r1, written as r1 plus a third of its
// differences to the neighbours so that a constant comes out exactly (r1 5/3 - (x + r2) / 3 can miss it by an
// ulp, and a constant must give f(x) exactly).
inline double emphasise(double x, double r1, double r2) noexcept { return r1 + ((r1 - x) + (r1 - r2)) * kThird; }

// The second-order value where e and e2 nearly coincide: the first-order step from e1 to their midpoint.
double coincidingValue(AdaaClipperState& st, const KneePoint& e, const KneeShape& shape) noexcept
{
    const double m = (e.value + st.e2.value) / 2.0;
    if (isNearPair(m, st.e1.value)) return clipperCurve((m + st.e1.value) / 2.0, shape);
    const KneePoint mid = classifyKneePoint(m, shape);
    double f2m = 0.0;
    bool hasF2m = false;
    const double d = divide(mid, st.e1, st.shape, false, {f2m, hasF2m}, {st.f2e1, st.hasF2e1});
    return 2.0 * (integral1Of(mid, shape.knee) - d) / (m - st.e1.value);
}

// The second-order value where e, e1 and e2 are not on one linear piece. Updates the divided-difference cache;
// f2e receives F2(e) when it was needed.
double curvedValue(AdaaClipperState& st, const KneePoint& e, const KneeShape& shape, double& f2e, bool& hasF2e) noexcept
{
    double y;
    if (std::fabs(e.value - st.e2.value) > 1e-9 * (std::fabs(st.e2.value) + std::fabs(e.value) + 1.0)) {
        const double previous =
            st.hasD12 ? st.d12
                      : divide(st.e1, st.e2, st.shape, isNearPair(st.e1.value, st.e2.value), {st.f2e1, st.hasF2e1},
                               {st.f2e2, st.hasF2e2});
        const bool isNear =
            std::fabs(e.value - st.e1.value) <= 1e-9 * (std::fabs(st.e1.value) + std::fabs(e.value) + 1.0);
        const double current =
            divide(e, st.e1, st.shape, isNear, {f2e, hasF2e}, {st.f2e1, st.hasF2e1});
        y = 2.0 * (current - previous) / (e.value - st.e2.value);
        st.d12 = current;
        st.hasD12 = true;
    } else {
        y = coincidingValue(st, e, shape);
        st.hasD12 = false;
    }
    return y;
}

// The cached F2 values move one point back.
inline void shiftCaches(AdaaClipperState& st, double f2e, bool hasF2e) noexcept
{
    st.f2e2 = st.f2e1;
    st.hasF2e2 = st.hasF2e1;
    st.f2e1 = f2e;
    st.hasF2e1 = hasF2e;
}

}  // namespace

double AdaaClipper::Process(AdaaClipperState& st, double x, const KneeShape& shape) noexcept
{
    adoptShape(st, shape);
    const KneePoint e = classifyKneePoint(emphasise(x, st.r1, st.r2), shape);
    st.r2 = st.r1;
    st.r1 = x;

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
    } else {
        y = curvedValue(st, e, shape, f2e, hasF2e);
    }

    st.e2 = st.e1;
    st.e1 = e;
    shiftCaches(st, f2e, hasF2e);
    return y;
}

namespace {

// A run's points as arrays; index j + 2 holds sub-sample j, 0 and 1 the two points before the run. Padded to
// whole pairs for the vector form, with room for the pair reaching one point past the run.
struct RunPoints {
    static constexpr int kChunk = 16;
    static constexpr int kSize = kChunk + 4;
    alignas(16) double raw[kSize];
    alignas(16) double value[kSize];
    alignas(16) double sign[kSize];
    alignas(16) double scale[kSize];
    alignas(16) double reduced[kSize];
    alignas(16) double region[kSize];  // -1 dead zone, 0 linear, 1 knee, 2 clipped
    alignas(16) double f2[kSize];      // F2 of the point, where formed ahead (see formF2Run)
    alignas(16) double divided[kSize];   // D(j + 1, j) as a step's current difference forms it
    alignas(16) double previous[kSize];  // the earlier difference sub-sample j's step takes, where not D(j + 1, j)
    alignas(16) double stepped[kSize];   // sub-sample j's second-order value
    uint32_t linearMask = 0;           // bit j: sub-sample j's three points share a linear piece

    void Take(int i, const KneePoint& p) noexcept
    {
        value[i] = p.value;
        sign[i] = p.sign;
        scale[i] = p.scale;
        reduced[i] = p.reduced;
        region[i] = p.region;
    }
    KneePoint Point(int i) const noexcept
    {
        return {value[i], sign[i], scale[i], reduced[i], static_cast<int32_t>(region[i])};
    }
    // The two points before the run and their raw sub-samples, at 0 and 1: one store per pair in the vector
    // form, so that its pair loads read them at once (two single stores would hold a pair load up).
    void TakeBefore(const AdaaClipperState& st) noexcept
    {
#if NUVEL_HAS_SSE2_CLIPPER
        _mm_store_pd(raw, _mm_set_pd(st.r1, st.r2));
        _mm_store_pd(value, _mm_set_pd(st.e1.value, st.e2.value));
        _mm_store_pd(sign, _mm_set_pd(st.e1.sign, st.e2.sign));
        _mm_store_pd(scale, _mm_set_pd(st.e1.scale, st.e2.scale));
        _mm_store_pd(reduced, _mm_set_pd(st.e1.reduced, st.e2.reduced));
        _mm_store_pd(region, _mm_set_pd(st.e1.region, st.e2.region));
#else
        raw[0] = st.r2;
        raw[1] = st.r1;
        Take(0, st.e2);
        Take(1, st.e1);
#endif
    }
};

#if NUVEL_HAS_SSE2_CLIPPER

inline __m128d select(__m128d mask, __m128d a, __m128d b) noexcept
{
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

inline uint32_t laneBits(__m128d mask) noexcept { return static_cast<uint32_t>(_mm_movemask_pd(mask)); }

// A positive normal power of two, whose reciprocal is exact: read from its bits, without a library call.
inline bool isNormalPowerOfTwo(double w) noexcept
{
    const uint64_t bits = std::bit_cast<uint64_t>(w);
    const uint64_t signAndExponent = bits >> 52;
    return (bits & ((uint64_t{1} << 52) - 1u)) == 0 && signAndExponent > 0 && signAndExponent < 0x7ff;
}

// Classification two sub-samples at a time, with the plain form's arithmetic, and every output set to its
// linear-piece value: the division of its negative side serves both sides (magnitude / 1 is magnitude exactly),
// and is left out where both lanes scale by 1. The input is taken into `raw` on the way, each pair's neighbours
// from registers; an odd run's last pair has a zero beside its sub-sample.
void classifyRun(RunPoints& r, const double* in, double* out, int m, const KneeShape& shape) noexcept
{
    const __m128d one = _mm_set1_pd(1.0), minusOne = _mm_set1_pd(-1.0), zero = _mm_setzero_pd();
    const __m128d two = _mm_set1_pd(2.0), third = _mm_set1_pd(kThird);
    const __m128d negScale = _mm_set1_pd(shape.negScale), deadZone = _mm_set1_pd(shape.deadZone);
    const __m128d lower = _mm_set1_pd(1.0 - shape.knee), upper = _mm_set1_pd(1.0 + shape.knee);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const bool isSymmetric = shape.negScale == 1.0;
    __m128d before = _mm_load_pd(r.raw);
    for (int j = 2; j < m + 2; j += 2) {
        const __m128d x = j < m + 1 ? _mm_loadu_pd(in + j - 2) : _mm_load_sd(in + j - 2);
        const __m128d r1 = _mm_shuffle_pd(before, x, 1), r2 = before;
        _mm_store_pd(r.raw + j, x);
        before = x;
        const __m128d v = _mm_add_pd(r1, _mm_mul_pd(_mm_add_pd(_mm_sub_pd(r1, x), _mm_sub_pd(r1, r2)), third));
        const __m128d isPositive = _mm_cmpge_pd(v, zero);
        const __m128d s = select(isPositive, one, negScale);
        const __m128d magnitude = _mm_sub_pd(_mm_and_pd(v, absMask), deadZone);
        const __m128d isDead = _mm_cmple_pd(magnitude, zero);
        const bool isUnscaled = isSymmetric || laneBits(isPositive) == 3;
        const __m128d u = _mm_andnot_pd(isDead, isUnscaled ? magnitude : _mm_div_pd(magnitude, s));
        const __m128d region =
            select(isDead, minusOne, select(_mm_cmple_pd(u, lower), zero, select(_mm_cmpge_pd(u, upper), two, one)));
        _mm_store_pd(r.value + j, v);
        _mm_store_pd(r.sign + j, select(isPositive, one, minusOne));
        _mm_store_pd(r.scale + j, s);
        _mm_store_pd(r.reduced + j, u);
        _mm_store_pd(r.region + j, region);
    }
    uint32_t mask = 0;
    for (int j = 2; j < m + 2; j += 2) {
        const __m128d u = _mm_load_pd(r.reduced + j), u1 = _mm_loadu_pd(r.reduced + j - 1);
        const __m128d u2 = _mm_load_pd(r.reduced + j - 2);
        const __m128d sign = _mm_load_pd(r.sign + j), region = _mm_load_pd(r.region + j);
        const __m128d mean = _mm_add_pd(u1, _mm_mul_pd(_mm_add_pd(_mm_sub_pd(u, u1), _mm_sub_pd(u2, u1)), third));
        const __m128d piece = select(_mm_cmpeq_pd(region, zero), mean, select(_mm_cmpeq_pd(region, two), one, zero));
        const __m128d value = _mm_mul_pd(_mm_mul_pd(sign, _mm_load_pd(r.scale + j)), piece);
        const __m128d linear = _mm_andnot_pd(_mm_cmplt_pd(region, zero), value);
        if (j < m + 1)
            _mm_storeu_pd(out + j - 2, linear);
        else
            _mm_store_sd(out + j - 2, linear);
        const __m128d sameSign =
            _mm_and_pd(_mm_cmpeq_pd(sign, _mm_loadu_pd(r.sign + j - 1)), _mm_cmpeq_pd(sign, _mm_load_pd(r.sign + j - 2)));
        const __m128d sameRegion = _mm_and_pd(_mm_cmpeq_pd(region, _mm_loadu_pd(r.region + j - 1)),
                                              _mm_cmpeq_pd(region, _mm_load_pd(r.region + j - 2)));
        const __m128d isLinear = _mm_andnot_pd(_mm_cmpeq_pd(region, one), _mm_and_pd(sameSign, sameRegion));
        mask |= static_cast<uint32_t>(_mm_movemask_pd(isLinear)) << (j - 2);
    }
    r.linearMask = mask & ((1u << m) - 1u);
}

// F2 of the run's points and of the two before it (indices 0 .. m + 1), two at a time, with integral2Of's
// arithmetic operation for operation; what depends on the shape alone is formed once, as it forms it. Dividing
// by the knee's width becomes a product only where the width is a power of two, whose reciprocal is exact.
void formF2Run(RunPoints& r, int m, const KneeShape& shape) noexcept
{
    const double k = shape.knee;
    const double w = 2.0 * k;
    const double end = 1.0 + k;
    const double w3 = w * w * w;
    const double clippedBase = end * end * end / 6.0 - w3 / 30.0;
    const double g1End = integral1AtKneeEnd(k);
    const bool isWidthPowerOfTwo = isNormalPowerOfTwo(w);
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0);
    const __m128d six = _mm_set1_pd(6.0), twenty = _mm_set1_pd(20.0), sixty = _mm_set1_pd(60.0);
    const __m128d lower = _mm_set1_pd(1.0 - k), endV = _mm_set1_pd(end), widthV = _mm_set1_pd(w);
    const __m128d inverseWidth = _mm_set1_pd(isWidthPowerOfTwo ? 1.0 / w : 0.0);
    const __m128d w3V = _mm_set1_pd(w3), baseV = _mm_set1_pd(clippedBase), g1V = _mm_set1_pd(g1End);
    for (int j = 0; j < m + 2; j += 2) {
        const __m128d u = _mm_load_pd(r.reduced + j), region = _mm_load_pd(r.region + j);
        const __m128d isClipped = _mm_cmpeq_pd(region, two), isKnee = _mm_cmpeq_pd(region, one);
        // Divisions no lane takes are left out.
        const __m128d cube =
            laneBits(isClipped) == 3 ? zero : _mm_div_pd(_mm_mul_pd(_mm_mul_pd(u, u), u), six);
        const __m128d past = _mm_sub_pd(u, endV);
        const __m128d clipped = _mm_add_pd(_mm_add_pd(baseV, _mm_mul_pd(g1V, past)),
                                           _mm_div_pd(_mm_mul_pd(past, past), two));
        __m128d knee = zero;
        if (laneBits(isKnee) != 0) {
            const __m128d offset = _mm_sub_pd(u, lower);
            const __m128d c = isWidthPowerOfTwo ? _mm_mul_pd(offset, inverseWidth) : _mm_div_pd(offset, widthV);
            const __m128d c5 = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(_mm_mul_pd(c, c), c), c), c);
            knee = _mm_sub_pd(cube,
                              _mm_mul_pd(w3V, _mm_sub_pd(_mm_div_pd(c5, twenty), _mm_div_pd(_mm_mul_pd(c5, c), sixty))));
        }
        const __m128d g2 = select(_mm_cmpeq_pd(region, zero), cube, select(isClipped, clipped, knee));
        const __m128d scale = _mm_load_pd(r.scale + j);
        const __m128d factor = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(_mm_load_pd(r.sign + j), scale), scale), scale);
        _mm_store_pd(r.f2 + j, _mm_andnot_pd(_mm_cmplt_pd(region, zero), _mm_mul_pd(factor, g2)));
    }
}

// Every curved step of the run at once, F2 of its points formed ahead: a step's value depends on its points and
// on whether the step before it kept its divided difference, and the masks alone decide that, so no step waits
// for another. The differences of all neighbouring pairs, then all second-order values, two at a time with the
// arithmetic of divide and curvedValue; the nearly coinciding pairs and points (rare) take the one-step forms.
// Leaves the state as the steps would.
void curvedStepsAhead(AdaaClipperState& st, RunPoints& r, int m, const KneeShape& shape, uint32_t curvedMask,
                      double* out) noexcept
{
    formF2Run(r, m, shape);
    // The vector loops read whole pairs, up to two points past the run: zeros there, whose results are never used
    // (an even run's as one store per pair, see TakeBefore).
    if (m % 2 == 0) {
        for (double* a : {r.value, r.sign, r.scale, r.reduced, r.region, r.f2}) _mm_store_pd(a + m + 2, _mm_setzero_pd());
    } else {
        for (int i = m + 2; i < m + 4; ++i)
            r.value[i] = r.sign[i] = r.scale[i] = r.reduced[i] = r.region[i] = r.f2[i] = 0.0;
    }

    const double k = shape.knee;
    const __m128d one = _mm_set1_pd(1.0), zero = _mm_setzero_pd(), two = _mm_set1_pd(2.0);
    const __m128d six = _mm_set1_pd(6.0), tolerance = _mm_set1_pd(1e-9);
    const __m128d g1V = _mm_set1_pd(integral1AtKneeEnd(k)), endV = _mm_set1_pd(1.0 + k);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    // Pair j is (j + 1, j). A step's current difference tests nearness as (|b| + |a|) + 1, the earlier one it
    // forms afresh as (|a| + 1) + |b|: the two can round apart.
    uint32_t nearCurrent = 0, nearFresh = 0;
    for (int j = 0; j < m + 2; j += 2) {
        const __m128d a = _mm_loadu_pd(r.value + j + 1), b = _mm_load_pd(r.value + j);
        const __m128d diff = _mm_sub_pd(a, b);
        const __m128d distance = _mm_and_pd(diff, absMask);
        const __m128d absA = _mm_and_pd(a, absMask), absB = _mm_and_pd(b, absMask);
        nearCurrent |= laneBits(_mm_cmple_pd(distance, _mm_mul_pd(tolerance, _mm_add_pd(_mm_add_pd(absB, absA), one))))
                       << j;
        nearFresh |= laneBits(_mm_cmple_pd(distance, _mm_mul_pd(tolerance, _mm_add_pd(_mm_add_pd(absA, one), absB))))
                     << j;
        const __m128d regionA = _mm_loadu_pd(r.region + j + 1);
        const __m128d isClosed =
            _mm_andnot_pd(_mm_cmpeq_pd(regionA, one), _mm_and_pd(_mm_cmpeq_pd(_mm_loadu_pd(r.sign + j + 1), _mm_load_pd(r.sign + j)),
                                                                 _mm_cmpeq_pd(regionA, _mm_load_pd(r.region + j))));
        const __m128d scaleA = _mm_loadu_pd(r.scale + j + 1);
        const __m128d s2 = _mm_mul_pd(scaleA, scaleA);
        const __m128d ua = _mm_loadu_pd(r.reduced + j + 1), ub = _mm_load_pd(r.reduced + j);
        // A division no lane takes is left out.
        const __m128d isLinearPiece = _mm_and_pd(isClosed, _mm_cmpeq_pd(regionA, zero));
        const __m128d onLinear =
            laneBits(isLinearPiece) == 0
                ? zero
                : _mm_div_pd(_mm_mul_pd(s2, _mm_add_pd(_mm_add_pd(_mm_mul_pd(ua, ua), _mm_mul_pd(ua, ub)),
                                                       _mm_mul_pd(ub, ub))),
                             six);
        const __m128d onClipped =
            _mm_mul_pd(s2, _mm_sub_pd(_mm_add_pd(g1V, _mm_div_pd(_mm_add_pd(ua, ub), two)), endV));
        const __m128d closed = select(isLinearPiece, onLinear, select(_mm_cmpeq_pd(regionA, two), onClipped, zero));
        const __m128d quotient =
            laneBits(isClosed) == 3 ? zero
                                    : _mm_div_pd(_mm_sub_pd(_mm_loadu_pd(r.f2 + j + 1), _mm_load_pd(r.f2 + j)), diff);
        _mm_store_pd(r.divided + j, select(isClosed, closed, quotient));
    }
    const uint32_t pairs = (2u << m) - 1u;
    nearCurrent &= pairs;
    nearFresh &= pairs;

    // The step after a curved one whose points do not coincide keeps its difference.
    uint32_t far = 0;
    for (int j = 0; j < m; j += 2) {
        const __m128d e = _mm_loadu_pd(r.value + j + 2), e2 = _mm_load_pd(r.value + j);
        const __m128d bound = _mm_mul_pd(
            tolerance, _mm_add_pd(_mm_add_pd(_mm_and_pd(e2, absMask), _mm_and_pd(e, absMask)), one));
        far |= laneBits(_mm_cmpgt_pd(_mm_and_pd(_mm_sub_pd(e, e2), absMask), bound)) << j;
    }
    const uint32_t steps = (1u << m) - 1u;
    const uint32_t keeps = curvedMask & far & steps;
    const uint32_t kept = (keeps << 1) | (st.hasD12 ? 1u : 0u);  // bit j: step j finds its earlier difference

    // A step takes the pair's difference as `divided` holds it, except the first one when it kept the state's,
    // and a pair read afresh where its nearness tests differ: those are formed again with their own.
    uint32_t ownPrevious = 0;
    for (uint32_t nearPairs = nearCurrent | nearFresh; nearPairs != 0; nearPairs &= nearPairs - 1u) {
        const int j = std::countr_zero(nearPairs);
        const double atMidpoint = integral1Of(classifyKneePoint((r.value[j + 1] + r.value[j]) / 2.0, shape), k);
        const uint32_t bit = 1u << j;
        if (!(kept & bit) && ((nearCurrent ^ nearFresh) & bit)) {
            r.previous[j] = (nearFresh & bit) ? atMidpoint : r.divided[j];
            ownPrevious |= bit;
        }
        if (nearCurrent & bit) r.divided[j] = atMidpoint;
    }
    if (kept & 1u) {
        r.previous[0] = st.d12;
        ownPrevious |= 1u;
    }
    for (int j = 0; j < m; j += 2) {
        const __m128d current = _mm_loadu_pd(r.divided + j + 1), previous = _mm_load_pd(r.divided + j);
        const __m128d span = _mm_sub_pd(_mm_loadu_pd(r.value + j + 2), _mm_load_pd(r.value + j));
        _mm_store_pd(r.stepped + j, _mm_div_pd(_mm_mul_pd(two, _mm_sub_pd(current, previous)), span));
    }
    for (uint32_t bits = ownPrevious & curvedMask & far & steps; bits != 0; bits &= bits - 1u) {
        const int j = std::countr_zero(bits);
        r.stepped[j] = 2.0 * (r.divided[j + 1] - r.previous[j]) / (r.value[j + 2] - r.value[j]);
    }
    for (uint32_t bits = keeps; bits != 0; bits &= bits - 1u) {
        const int j = std::countr_zero(bits);
        out[j] = r.stepped[j];
    }
    for (uint32_t bits = curvedMask & ~far & steps; bits != 0; bits &= bits - 1u) {
        const int j = std::countr_zero(bits);
        st.e1 = r.Point(j + 1);
        st.e2 = r.Point(j);
        st.f2e1 = r.f2[j + 1];
        st.hasF2e1 = true;
        out[j] = coincidingValue(st, r.Point(j + 2), shape);
    }

    st.hasD12 = ((keeps >> (m - 1)) & 1u) != 0;
    if (st.hasD12) st.d12 = r.divided[m];
    st.f2e2 = r.f2[m];
    st.f2e1 = r.f2[m + 1];
    st.hasF2e1 = st.hasF2e2 = true;
}

#else

void classifyRun(RunPoints& r, const double* in, double* out, int m, const KneeShape& shape) noexcept
{
    uint32_t mask = 0;
    for (int j = 2; j < m + 2; ++j) {
        r.raw[j] = in[j - 2];
        const KneePoint e = classifyKneePoint(emphasise(r.raw[j], r.raw[j - 1], r.raw[j - 2]), shape);
        r.Take(j, e);
        const KneePoint e1 = r.Point(j - 1), e2 = r.Point(j - 2);
        out[j - 2] = 0.0;
        if (e.sign == e1.sign && e.sign == e2.sign && e.region == e1.region && e.region == e2.region &&
            e.region != 1) {
            mask |= 1u << (j - 2);
            out[j - 2] = e.region < 0    ? 0.0
                          : e.region == 0 ? e.sign * e.scale *
                                                (e1.reduced + ((e.reduced - e1.reduced) + (e2.reduced - e1.reduced)) * kThird)
                                          : e.sign * e.scale;
        }
    }
    r.linearMask = mask;
}

#endif

// The set bits of a run's mask, inline: the target may have no population-count instruction, and a library call
// costs more than the count.
inline int countBits(uint32_t v) noexcept
{
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return static_cast<int>((((v + (v >> 4)) & 0x0f0f0f0fu) * 0x01010101u) >> 24);
}

// The curved steps one by one in order. Between them, a linear step clears the divided-difference cache and
// moves the F2 cache back by one point, empty.
void curvedStepsInOrder(AdaaClipperState& st, const RunPoints& r, int m, const KneeShape& shape, uint32_t curvedMask,
                        double* out) noexcept
{
    const auto linearSteps = [&st](int count) {
        if (count <= 0) return;
        st.hasD12 = false;
        if (count == 1) {
            shiftCaches(st, 0.0, false);
        } else {
            st.f2e1 = st.f2e2 = 0.0;
            st.hasF2e1 = st.hasF2e2 = false;
        }
    };
    int next = 0;  // the first sub-sample whose step is not yet accounted for
    for (uint32_t curved = curvedMask; curved != 0; curved &= curved - 1u) {
        const int j = std::countr_zero(curved);
        linearSteps(j - next);
        st.e1 = r.Point(j + 1);
        st.e2 = r.Point(j);
        double f2e = 0.0;
        bool hasF2e = false;
        out[j] = curvedValue(st, r.Point(j + 2), shape, f2e, hasF2e);
        shiftCaches(st, f2e, hasF2e);
        next = j + 1;
    }
    linearSteps(m - next);
}

}  // namespace

// The run in at most 16 sub-samples at a time: every point classified and every linear-piece value formed at
// once (two at a time in the vector form), then the curved value where the three points do not share a linear
// piece. The arithmetic of each value is that of Process.
void AdaaClipper::ProcessRun(AdaaClipperState& st, const double* x, double* y, int n, const KneeShape& shape) noexcept
{
    if (n <= 0) return;
    adoptShape(st, shape);
    RunPoints r;
    for (int done = 0; done < n; done += RunPoints::kChunk) {
        const int m = std::min(RunPoints::kChunk, n - done);
        r.TakeBefore(st);
        // Every output takes its linear-piece value; the curved ones follow.
        double* out = y + done;
        classifyRun(r, x + done, out, m, shape);
        const uint32_t curvedMask = ~r.linearMask & ((1u << m) - 1u);
#if NUVEL_HAS_SSE2_CLIPPER
        // Where at least a quarter of the run is curved, all of it at once (the cheaper from there on, measured on
        // the family's noise); else step by step.
        if (4 * countBits(curvedMask) >= m)
            curvedStepsAhead(st, r, m, shape, curvedMask, out);
        else
#endif
            curvedStepsInOrder(st, r, m, shape, curvedMask, out);
        st.r2 = r.raw[m];
        st.r1 = r.raw[m + 1];
        st.e2 = r.Point(m);
        st.e1 = r.Point(m + 1);
    }
}

}  // namespace nuvel
