#include "dsp/saturation/SoftKneeClipper.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <type_traits>

#include "dsp/core/CpuFeatures.h"

#if NUVEL_HAS_AVX2_KERNELS
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#define NUVEL_HAS_SSE2_CLIPPER 1
#else
#define NUVEL_HAS_SSE2_CLIPPER 0
#endif
// The four-lane form relies on GCC's flattening to compile the shared templates into one AVX function; clang
// refuses 256-bit values in the templates' own (non-AVX) instances, so it builds the two-lane form only.
#if NUVEL_HAS_SSE2_CLIPPER && NUVEL_HAS_AVX2_KERNELS && !defined(__clang__)
#define NUVEL_HAS_AVX_CLIPPER 1
#else
#define NUVEL_HAS_AVX_CLIPPER 0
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

namespace {

inline KneePoint classifyPoint(double x, const KneeShape& shape) noexcept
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

}  // namespace

KneePoint classifyKneePoint(double x, const KneeShape& shape) noexcept { return classifyPoint(x, shape); }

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

// Without a dead zone the curve is x itself on both linear pieces around zero (whatever the negative side's
// scale), so three points on them, of either sign, lie on one line: their second-order value is the mean of the
// values (what the divided differences give, up to rounding), formed around the middle one.
inline bool isOnLinePiecesWithoutDeadZone(const KneePoint& e, const KneePoint& e1, const KneePoint& e2,
                                          const KneeShape& shape) noexcept
{
    return shape.deadZone == 0.0 && e.region <= 0 && e1.region <= 0 && e2.region <= 0;
}

inline double meanOfThree(double e, double e1, double e2) noexcept { return e1 + ((e - e1) + (e2 - e1)) * kThird; }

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
    if (isOnLinePiecesWithoutDeadZone(e, st.e1, st.e2, shape)) {
        y = meanOfThree(e.value, st.e1.value, st.e2.value);
        st.hasD12 = false;
    } else if (e.sign == st.e1.sign && e.sign == st.e2.sign && e.region == st.e1.region && e.region == st.e2.region &&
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

// A positive normal power of two, whose reciprocal is exact: read from its bits, without a library call.
inline bool isNormalPowerOfTwo(double w) noexcept
{
    const uint64_t bits = std::bit_cast<uint64_t>(w);
    const uint64_t signAndExponent = bits >> 52;
    return (bits & ((uint64_t{1} << 52) - 1u)) == 0 && signAndExponent > 0 && signAndExponent < 0x7ff;
}

// What the run's vector steps take from its shape alone, formed once a run (not once a chunk: two of them are
// divisions, and the chunk's own divisions keep the divider busy), each as the step that takes it forms it.
struct ShapeTerms {
    double lower, end, width, w3, clippedBase, g1End, inverseWidth, linearBound;
    bool isWidthPowerOfTwo;

    explicit ShapeTerms(const KneeShape& shape) noexcept
    {
        const double k = shape.knee;
        lower = 1.0 - k;
        end = 1.0 + k;
        width = 2.0 * k;
        w3 = width * width * width;
        clippedBase = end * end * end / 6.0 - w3 / 30.0;
        g1End = integral1AtKneeEnd(k);
        isWidthPowerOfTwo = isNormalPowerOfTwo(width);
        inverseWidth = isWidthPowerOfTwo ? 1.0 / width : 0.0;
        // Points of a linear chunk lie within this of zero (see linearSpan).
        linearBound = (1.0 - shape.knee) * std::min(1.0, shape.negScale) * (1.0 - 1e-12);
    }
};

// A run's points as arrays; index j + 2 holds sub-sample j, 0 and 1 the two points before the run. Padded to
// whole groups of four for the vector forms, with room for the group reaching one point past the run.
struct RunPoints {
    static constexpr int kChunk = 16;
    static constexpr int kPad = 4;  // points past the run a group may read
    static constexpr int kSize = kChunk + 2 + kPad + 2;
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

    // The arrays the curved steps' unused lanes may read before a chunk writes them, zeroed (the others are
    // written before any read).
    void ClearAhead() noexcept
    {
#if NUVEL_HAS_SSE2_CLIPPER
        // Pair stores of a zero the compiler cannot see: it would make them one string store, which costs more
        // to start than these stores take (measured, once a run).
        static_assert(kSize % 2 == 0);
        __m128d zero = _mm_setzero_pd();
        asm("" : "+x"(zero));
        for (int i = 0; i < kSize; i += 2) {
            _mm_store_pd(f2 + i, zero);
            _mm_store_pd(divided + i, zero);
        }
#else
        std::fill(std::begin(f2), std::end(f2), 0.0);
        std::fill(std::begin(divided), std::end(divided), 0.0);
#endif
    }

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
    // The two points a chunk of m ends on, moved to 0 and 1 for the next chunk: what TakeBefore would take from
    // the state, which holds them as single fields just stored, so that its pair loads would wait for those
    // stores to reach the cache. Here each pair is one load of what a group store wrote and one store.
    void CarryEnd(int m) noexcept
    {
#if NUVEL_HAS_SSE2_CLIPPER
        for (double* a : {raw, value, sign, scale, reduced, region}) _mm_store_pd(a, _mm_loadu_pd(a + m));
#else
        for (double* a : {raw, value, sign, scale, reduced, region}) {
            a[0] = a[m];
            a[1] = a[m + 1];
        }
#endif
    }
};

#if NUVEL_HAS_SSE2_CLIPPER

// The vector forms' operations, two lanes with SSE2 (the x86-64 baseline) or four with AVX: one source of the
// run's vector steps for both. Loads and stores are unaligned (the arrays are aligned for pairs only); the
// comparisons are ordered, as SSE2's are, so a NaN compares false in either form.
struct Sse2Lanes {
    using V = __m128d;
    static constexpr int kWidth = 2;
    static constexpr uint32_t kAll = 3;
    // A run goes all at once where at least 1 / kAheadShare of it is curved (the cheaper from there on, measured
    // on the family's noise).
    static constexpr int kAheadShare = 4;
    static V Load(const double* p) noexcept { return _mm_loadu_pd(p); }
    static void Store(double* p, V v) noexcept { _mm_storeu_pd(p, v); }
    static V Set(double v) noexcept { return _mm_set1_pd(v); }
    static V Zero() noexcept { return _mm_setzero_pd(); }
    static V Add(V a, V b) noexcept { return _mm_add_pd(a, b); }
    static V Sub(V a, V b) noexcept { return _mm_sub_pd(a, b); }
    static V Mul(V a, V b) noexcept { return _mm_mul_pd(a, b); }
    static V Div(V a, V b) noexcept { return _mm_div_pd(a, b); }
    static V And(V a, V b) noexcept { return _mm_and_pd(a, b); }
    static V AndNot(V mask, V v) noexcept { return _mm_andnot_pd(mask, v); }
    static V Or(V a, V b) noexcept { return _mm_or_pd(a, b); }
    static V Eq(V a, V b) noexcept { return _mm_cmpeq_pd(a, b); }
    static V Le(V a, V b) noexcept { return _mm_cmple_pd(a, b); }
    static V Lt(V a, V b) noexcept { return _mm_cmplt_pd(a, b); }
    static V Ge(V a, V b) noexcept { return _mm_cmpge_pd(a, b); }
    static V Gt(V a, V b) noexcept { return _mm_cmpgt_pd(a, b); }
    static uint32_t Bits(V mask) noexcept { return static_cast<uint32_t>(_mm_movemask_pd(mask)); }
    // The raw sub-samples before the run, as the last lanes of a group that came before.
    static V Before(double r2, double r1) noexcept { return _mm_set_pd(r1, r2); }
    // Each lane's raw sub-sample one and two places back, from the group before and this one.
    static V Back1(V before, V x) noexcept { return _mm_shuffle_pd(before, x, 1); }
    static V Back2(V before, V) noexcept { return before; }
};

#if NUVEL_HAS_AVX_CLIPPER
// The templates' four-lane instances pass 256-bit values between functions compiled without AVX: they are only
// ever compiled into processRunAvx (flattened, for AVX), never called across that boundary.
#pragma GCC diagnostic ignored "-Wpsabi"
struct AvxLanes {
    using V = __m256d;
    static constexpr int kWidth = 4;
    static constexpr uint32_t kAll = 15;
    // Four lanes make the all-at-once form the cheaper one from the first curved step on.
    static constexpr int kAheadShare = RunPoints::kChunk;
    NUVEL_TARGET_AVX static V Load(const double* p) noexcept { return _mm256_loadu_pd(p); }
    NUVEL_TARGET_AVX static void Store(double* p, V v) noexcept { _mm256_storeu_pd(p, v); }
    NUVEL_TARGET_AVX static V Set(double v) noexcept { return _mm256_set1_pd(v); }
    NUVEL_TARGET_AVX static V Zero() noexcept { return _mm256_setzero_pd(); }
    NUVEL_TARGET_AVX static V Add(V a, V b) noexcept { return _mm256_add_pd(a, b); }
    NUVEL_TARGET_AVX static V Sub(V a, V b) noexcept { return _mm256_sub_pd(a, b); }
    NUVEL_TARGET_AVX static V Mul(V a, V b) noexcept { return _mm256_mul_pd(a, b); }
    NUVEL_TARGET_AVX static V Div(V a, V b) noexcept { return _mm256_div_pd(a, b); }
    NUVEL_TARGET_AVX static V And(V a, V b) noexcept { return _mm256_and_pd(a, b); }
    NUVEL_TARGET_AVX static V AndNot(V mask, V v) noexcept { return _mm256_andnot_pd(mask, v); }
    NUVEL_TARGET_AVX static V Or(V a, V b) noexcept { return _mm256_or_pd(a, b); }
    NUVEL_TARGET_AVX static V Eq(V a, V b) noexcept { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    NUVEL_TARGET_AVX static V Le(V a, V b) noexcept { return _mm256_cmp_pd(a, b, _CMP_LE_OS); }
    NUVEL_TARGET_AVX static V Lt(V a, V b) noexcept { return _mm256_cmp_pd(a, b, _CMP_LT_OS); }
    NUVEL_TARGET_AVX static V Ge(V a, V b) noexcept { return _mm256_cmp_pd(a, b, _CMP_GE_OS); }
    NUVEL_TARGET_AVX static V Gt(V a, V b) noexcept { return _mm256_cmp_pd(a, b, _CMP_GT_OS); }
    NUVEL_TARGET_AVX static uint32_t Bits(V mask) noexcept { return static_cast<uint32_t>(_mm256_movemask_pd(mask)); }
    NUVEL_TARGET_AVX static V Before(double r2, double r1) noexcept { return _mm256_set_pd(r1, r2, 0.0, 0.0); }
    NUVEL_TARGET_AVX static V Back1(V before, V x) noexcept { return _mm256_shuffle_pd(Back2(before, x), x, 5); }
    NUVEL_TARGET_AVX static V Back2(V before, V x) noexcept { return _mm256_permute2f128_pd(before, x, 0x21); }
};
#endif

template <class L>
[[gnu::always_inline]] inline typename L::V select(typename L::V mask, typename L::V a, typename L::V b) noexcept
{
    return L::Or(L::And(mask, a), L::AndNot(mask, b));
}

template <class L>
[[gnu::always_inline]] inline typename L::V meanOfThree(typename L::V e, typename L::V e1, typename L::V e2, typename L::V third) noexcept
{
    return L::Add(e1, L::Mul(L::Add(L::Sub(e, e1), L::Sub(e2, e1)), third));
}

// Classification a group of sub-samples at a time, with the plain form's arithmetic, and every output set to its
// linear-piece value: the division of its negative side serves both sides (magnitude / 1 is magnitude exactly),
// and is left out where every lane scales by 1. The input is taken into `raw` on the way, each group's
// neighbours from registers; the last group of a run that does not fill it has zeros beside its sub-samples.
template <class L>
[[gnu::always_inline]] inline void classifyRun(RunPoints& r, const double* in, double* out, int m, const KneeShape& shape) noexcept
{
    using V = typename L::V;
    constexpr int kW = L::kWidth;
    const V one = L::Set(1.0), minusOne = L::Set(-1.0), zero = L::Zero();
    const V two = L::Set(2.0), third = L::Set(kThird);
    const V negScale = L::Set(shape.negScale), deadZone = L::Set(shape.deadZone);
    const V lower = L::Set(1.0 - shape.knee), upper = L::Set(1.0 + shape.knee);
    const V signBit = L::Set(-0.0);
    const bool isSymmetric = shape.negScale == 1.0;
    const bool isWithoutDeadZone = shape.deadZone == 0.0;
    V before = L::Before(r.raw[0], r.raw[1]);
    for (int j = 2; j < m + 2; j += kW) {
        V x;
        if (j + kW <= m + 2) {
            x = L::Load(in + j - 2);
        } else {
            double part[kW] = {};
            for (int i = 0; i < m + 2 - j; ++i) part[i] = in[j - 2 + i];
            x = L::Load(part);
        }
        const V r1 = L::Back1(before, x), r2 = L::Back2(before, x);
        L::Store(r.raw + j, x);
        before = x;
        const V v = L::Add(r1, L::Mul(L::Add(L::Sub(r1, x), L::Sub(r1, r2)), third));
        const V isPositive = L::Ge(v, zero);
        const V s = select<L>(isPositive, one, negScale);
        const V magnitude = L::Sub(L::AndNot(signBit, v), deadZone);
        const V isDead = L::Le(magnitude, zero);
        const bool isUnscaled = isSymmetric || L::Bits(isPositive) == L::kAll;
        const V u = L::AndNot(isDead, isUnscaled ? magnitude : L::Div(magnitude, s));
        const V region = select<L>(isDead, minusOne,
                                   select<L>(L::Le(u, lower), zero, select<L>(L::Ge(u, upper), two, one)));
        L::Store(r.value + j, v);
        L::Store(r.sign + j, select<L>(isPositive, one, minusOne));
        L::Store(r.scale + j, s);
        L::Store(r.reduced + j, u);
        L::Store(r.region + j, region);
    }
    uint32_t mask = 0;
    for (int j = 2; j < m + 2; j += kW) {
        const V u = L::Load(r.reduced + j), u1 = L::Load(r.reduced + j - 1), u2 = L::Load(r.reduced + j - 2);
        const V sign = L::Load(r.sign + j), region = L::Load(r.region + j);
        const V mean = L::Add(u1, L::Mul(L::Add(L::Sub(u, u1), L::Sub(u2, u1)), third));
        const V piece = select<L>(L::Eq(region, zero), mean, select<L>(L::Eq(region, two), one, zero));
        const V value = L::Mul(L::Mul(sign, L::Load(r.scale + j)), piece);
        V linear = L::AndNot(L::Lt(region, zero), value);
        const V region1 = L::Load(r.region + j - 1), region2 = L::Load(r.region + j - 2);
        const V sameSign = L::And(L::Eq(sign, L::Load(r.sign + j - 1)), L::Eq(sign, L::Load(r.sign + j - 2)));
        const V sameRegion = L::And(L::Eq(region, region1), L::Eq(region, region2));
        V isLinear = L::AndNot(L::Eq(region, one), L::And(sameSign, sameRegion));
        if (isWithoutDeadZone) {
            // Without a branch: whether a group holds such points is as good as random in a loud signal.
            const V onPieces = L::And(L::Le(region, zero), L::And(L::Le(region1, zero), L::Le(region2, zero)));
            const V e = L::Load(r.value + j), e1 = L::Load(r.value + j - 1), e2 = L::Load(r.value + j - 2);
            linear = select<L>(onPieces, meanOfThree<L>(e, e1, e2, third), linear);
            isLinear = L::Or(isLinear, onPieces);
        }
        mask |= L::Bits(isLinear) << (j - 2);
        if (j + kW <= m + 2) {
            L::Store(out + j - 2, linear);
        } else {
            double part[kW];
            L::Store(part, linear);
            for (int i = 0; i < m + 2 - j; ++i) out[j - 2 + i] = part[i];
        }
    }
    r.linearMask = mask & ((1u << m) - 1u);
}

// F2 of the points begin .. stop - 1 (0 and 1: the two before the run), a group at a time, with integral2Of's
// arithmetic operation for operation; what depends on the shape alone comes formed (ShapeTerms). Dividing by the
// knee's width becomes a product only where the width is a power of two, whose reciprocal is exact.
template <class L>
[[gnu::always_inline]] inline void formF2Run(RunPoints& r, int begin, int stop, const ShapeTerms& terms) noexcept
{
    using V = typename L::V;
    const bool isWidthPowerOfTwo = terms.isWidthPowerOfTwo;
    const V zero = L::Zero(), one = L::Set(1.0), two = L::Set(2.0), half = L::Set(0.5);
    const V six = L::Set(6.0), twenty = L::Set(20.0), sixty = L::Set(60.0);
    const V lower = L::Set(terms.lower), endV = L::Set(terms.end), widthV = L::Set(terms.width);
    const V inverseWidth = L::Set(terms.inverseWidth);
    const V w3V = L::Set(terms.w3), baseV = L::Set(terms.clippedBase), g1V = L::Set(terms.g1End);
    for (int j = begin; j < stop; j += L::kWidth) {
        const V u = L::Load(r.reduced + j), region = L::Load(r.region + j);
        const V isClipped = L::Eq(region, two), isKnee = L::Eq(region, one);
        // Divisions no lane takes are left out.
        const V cube = L::Bits(isClipped) == L::kAll ? zero : L::Div(L::Mul(L::Mul(u, u), u), six);
        // Halving as a product: the same value as the division, at a fraction of its cost.
        const V past = L::Sub(u, endV);
        const V clipped = L::Add(L::Add(baseV, L::Mul(g1V, past)), L::Mul(L::Mul(past, past), half));
        V knee = zero;
        if (L::Bits(isKnee) != 0) {
            const V offset = L::Sub(u, lower);
            const V c = isWidthPowerOfTwo ? L::Mul(offset, inverseWidth) : L::Div(offset, widthV);
            const V c5 = L::Mul(L::Mul(L::Mul(L::Mul(c, c), c), c), c);
            knee = L::Sub(cube, L::Mul(w3V, L::Sub(L::Div(c5, twenty), L::Div(L::Mul(c5, c), sixty))));
        }
        const V g2 = select<L>(L::Eq(region, zero), cube, select<L>(isClipped, clipped, knee));
        const V scale = L::Load(r.scale + j);
        const V factor = L::Mul(L::Mul(L::Mul(L::Load(r.sign + j), scale), scale), scale);
        L::Store(r.f2 + j, L::AndNot(L::Lt(region, zero), L::Mul(factor, g2)));
    }
}

// Every curved step of the run at once, F2 of its points formed ahead: a step's value depends on its points and
// on whether the step before it kept its divided difference, and the masks alone decide that, so no step waits
// for another. The differences of the neighbouring pairs, then the second-order values, a group at a time with
// the arithmetic of divide and curvedValue, from the first curved step to the last only (a run's curved steps
// lie close together: the signal passes through the knee); the nearly coinciding pairs and points (rare) take
// the one-step forms. Leaves the state as the steps would. Lanes outside that span read what earlier chunks
// left in the arrays (zeros at first) and are never used.
template <class L>
[[gnu::always_inline]] inline void curvedStepsAhead(AdaaClipperState& st, RunPoints& r, int m, const KneeShape& shape,
                                                    const ShapeTerms& terms, uint32_t curvedMask, double* out) noexcept
{
    using V = typename L::V;
    constexpr int kW = L::kWidth;
    // The vector loops read whole groups, up to four points past the run: zeros there, whose results are never
    // used.
    for (int i = m + 2; i < m + 2 + RunPoints::kPad; ++i)
        r.value[i] = r.sign[i] = r.scale[i] = r.reduced[i] = r.region[i] = r.f2[i] = 0.0;
    // The state's F2 of the two points before the run, where it holds them, are theirs as formed here (the same
    // arithmetic, the same shape), and so is its divided difference of their pair: a group fewer each.
    const bool hasF2Before = st.hasF2e2 && st.hasF2e1;
    if (hasF2Before) {
        r.f2[0] = st.f2e2;
        r.f2[1] = st.f2e1;
    }
    // Steps first .. last take the pairs first .. last + 1 and the points first .. last + 2.
    const int first = std::countr_zero(curvedMask);
    const int last = 31 - std::countl_zero(curvedMask);
    formF2Run<L>(r, hasF2Before ? std::max(first, 2) : first, last + 3, terms);

    const double k = shape.knee;
    const V one = L::Set(1.0), zero = L::Zero(), two = L::Set(2.0), half = L::Set(0.5);
    const V six = L::Set(6.0), tolerance = L::Set(1e-9), signBit = L::Set(-0.0);
    const V g1V = L::Set(terms.g1End), endV = L::Set(terms.end);
    // Pair j is (j + 1, j). A step's current difference tests nearness as (|b| + |a|) + 1, the earlier one it
    // forms afresh as (|a| + 1) + |b|: the two can round apart.
    uint32_t nearCurrent = 0, nearFresh = 0;
    const int firstPair = first == 0 && st.hasD12 ? 1 : first;
    r.divided[0] = st.d12;
    for (int j = firstPair; j < last + 2; j += kW) {
        const V a = L::Load(r.value + j + 1), b = L::Load(r.value + j);
        const V diff = L::Sub(a, b);
        const V distance = L::AndNot(signBit, diff);
        const V absA = L::AndNot(signBit, a), absB = L::AndNot(signBit, b);
        nearCurrent |= L::Bits(L::Le(distance, L::Mul(tolerance, L::Add(L::Add(absB, absA), one)))) << j;
        nearFresh |= L::Bits(L::Le(distance, L::Mul(tolerance, L::Add(L::Add(absA, one), absB)))) << j;
        const V regionA = L::Load(r.region + j + 1);
        const V isClosed = L::AndNot(L::Eq(regionA, one), L::And(L::Eq(L::Load(r.sign + j + 1), L::Load(r.sign + j)),
                                                                   L::Eq(regionA, L::Load(r.region + j))));
        const V scaleA = L::Load(r.scale + j + 1);
        const V s2 = L::Mul(scaleA, scaleA);
        const V ua = L::Load(r.reduced + j + 1), ub = L::Load(r.reduced + j);
        // A division no lane takes is left out.
        const V isLinearPiece = L::And(isClosed, L::Eq(regionA, zero));
        const V onLinear =
            L::Bits(isLinearPiece) == 0
                ? zero
                : L::Div(L::Mul(s2, L::Add(L::Add(L::Mul(ua, ua), L::Mul(ua, ub)), L::Mul(ub, ub))), six);
        const V onClipped = L::Mul(s2, L::Sub(L::Add(g1V, L::Mul(L::Add(ua, ub), half)), endV));
        const V closed = select<L>(isLinearPiece, onLinear, select<L>(L::Eq(regionA, two), onClipped, zero));
        const V quotient = L::Bits(isClosed) == L::kAll
                               ? zero
                               : L::Div(L::Sub(L::Load(r.f2 + j + 1), L::Load(r.f2 + j)), diff);
        L::Store(r.divided + j, select<L>(isClosed, closed, quotient));
    }
    const uint32_t pairs = (2u << m) - 1u;
    nearCurrent &= pairs;
    nearFresh &= pairs;

    // The step after a curved one whose points do not coincide keeps its difference.
    uint32_t far = 0;
    for (int j = first; j <= last; j += kW) {
        const V e = L::Load(r.value + j + 2), e2 = L::Load(r.value + j);
        const V bound = L::Mul(tolerance, L::Add(L::Add(L::AndNot(signBit, e2), L::AndNot(signBit, e)), one));
        far |= L::Bits(L::Gt(L::AndNot(signBit, L::Sub(e, e2)), bound)) << j;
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
    for (int j = first; j <= last; j += kW) {
        const V current = L::Load(r.divided + j + 1), previous = L::Load(r.divided + j);
        const V span = L::Sub(L::Load(r.value + j + 2), L::Load(r.value + j));
        L::Store(r.stepped + j, L::Div(L::Mul(two, L::Sub(current, previous)), span));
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

    // The F2 of the run's last two points where formed; linear steps after the span leave them unknown.
    st.hasD12 = ((keeps >> (m - 1)) & 1u) != 0;
    if (st.hasD12) st.d12 = r.divided[m];
    st.hasF2e2 = last + 2 >= m;
    st.hasF2e1 = last + 2 >= m + 1;
    st.f2e2 = st.hasF2e2 ? r.f2[m] : 0.0;
    st.f2e1 = st.hasF2e1 ? r.f2[m + 1] : 0.0;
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
        if (isOnLinePiecesWithoutDeadZone(e, e1, e2, shape)) {
            mask |= 1u << (j - 2);
            out[j - 2] = meanOfThree(e.value, e1.value, e2.value);
        } else if (e.sign == e1.sign && e.sign == e2.sign && e.region == e1.region && e.region == e2.region &&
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

// What a chunk hands the next one of its run besides the state.
struct ChunkHandover {
    bool isInPoints = false;     // r holds the state's two points at 0 and 1: the chunk went the whole way
    // The state's two points are values only, their classification owed: the chunk was linear, so they lie on
    // the linear pieces, and a run of linear chunks classifies only where it ends.
    bool isUnclassified = false;

    // The state's two points classified, for a chunk that goes the whole way (into r too) or for the run's end.
    void Classify(AdaaClipperState& st, RunPoints& r, const KneeShape& shape, bool isIntoPoints) noexcept
    {
        if (!isUnclassified) return;
        isUnclassified = false;
        st.e2 = classifyPoint(st.e2.value, shape);
        st.e1 = classifyPoint(st.e1.value, shape);
        if (!isIntoPoints) return;
        r.raw[0] = st.r2;
        r.raw[1] = st.r1;
        r.Take(0, st.e2);
        r.Take(1, st.e1);
        isInPoints = true;
    }
};

#if NUVEL_HAS_SSE2_CLIPPER
// The chunks from the start of `in` (n sub-samples) while each one (m >= 2) lies, with the two points before it,
// on the linear pieces around zero, without a dead zone: every output the mean of three values, without the
// points' classification. The bound leaves a margin for the negative side's rounded division, so that every
// point it passes is classified so. The neighbours run on in registers from chunk to chunk, and the state is
// written once, where the span ends. Returns the sub-samples done, whole chunks but at the run's end; the outputs
// of the chunk that ends the span early are unfinished and that chunk goes the whole way.
template <class L>
[[gnu::always_inline]] inline int linearSpan(AdaaClipperState& st, RunPoints& r, const double* in, double* out, int n,
                                             const ShapeTerms& terms) noexcept
{
    using V = typename L::V;
    constexpr int kW = L::kWidth;
    const V bound = L::Set(terms.linearBound);
    const V third = L::Set(kThird), signBit = L::Set(-0.0);
    V rawBefore = L::Before(st.r2, st.r1), valueBefore = L::Before(st.e2.value, st.e1.value);
    // One chunk of `length` sub-samples from x0 to y0; false where it leaves the pieces. A whole chunk comes as
    // kLength, so that its copy is compiled for that length: whole groups, nothing kept in r. A short one (the
    // run's last) keeps its values in r: its last two may not be the last lanes of a group.
    const auto chunk = [&](auto lengthTag, const double* x0, double* y0, int length) {
        constexpr int kLength = decltype(lengthTag)::value;
        static_assert(kLength % kW == 0);
        const int m = kLength > 0 ? kLength : length;
        for (int j = 0; j < m; j += kW) {
            const bool isWhole = kLength > 0 || j + kW <= m;
            V x;
            if (isWhole) {
                x = L::Load(x0 + j);
            } else {
                double part[kW] = {};
                for (int i = 0; i < m - j; ++i) part[i] = x0[j + i];
                x = L::Load(part);
            }
            const V v = L::Add(L::Back1(rawBefore, x),
                               L::Mul(L::Add(L::Sub(L::Back1(rawBefore, x), x),
                                             L::Sub(L::Back1(rawBefore, x), L::Back2(rawBefore, x))),
                                      third));
            rawBefore = x;
            const uint32_t lanes = isWhole ? L::kAll : (1u << (m - j)) - 1u;
            if ((L::Bits(L::Le(L::AndNot(signBit, v), bound)) & lanes) != lanes) return false;
            const V mean = meanOfThree<L>(v, L::Back1(valueBefore, v), L::Back2(valueBefore, v), third);
            valueBefore = v;
            if (kLength == 0) L::Store(r.value + 2 + j, v);
            if (isWhole) {
                L::Store(y0 + j, mean);
            } else {
                double part[kW];
                L::Store(part, mean);
                for (int i = 0; i < m - j; ++i) y0[j + i] = part[i];
            }
        }
        return true;
    };
    int done = 0;
    int shortEnd = 0;  // the length of a short chunk that ends the span
    while (n - done >= 2) {
        const int m = std::min(RunPoints::kChunk, n - done);
        const V rawAtStart = rawBefore, valueAtStart = valueBefore;
        const bool isLinear =
            m == RunPoints::kChunk
                ? chunk(std::integral_constant<int, RunPoints::kChunk>{}, in + done, out + done, m)
                : chunk(std::integral_constant<int, 0>{}, in + done, out + done, m);
        if (!isLinear) {
            rawBefore = rawAtStart;
            valueBefore = valueAtStart;
            break;
        }
        done += m;
        shortEnd = m < RunPoints::kChunk ? m : 0;
    }
    if (done == 0) return 0;
    // The state as the linear steps leave it, but for the classification of its two points (see ChunkHandover).
    st.r2 = in[done - 2];
    st.r1 = in[done - 1];
    if (shortEnd > 0) {
        st.e2.value = r.value[shortEnd];
        st.e1.value = r.value[shortEnd + 1];
    } else {
        double lanes[kW];
        L::Store(lanes, valueBefore);
        st.e2.value = lanes[kW - 2];
        st.e1.value = lanes[kW - 1];
    }
    st.hasD12 = false;
    st.f2e1 = st.f2e2 = 0.0;
    st.hasF2e1 = st.hasF2e2 = false;
    return done;
}
#endif

// One chunk of a run (m <= 16 sub-samples) the whole way: every point classified and every linear-piece value
// formed at once (a group at a time in the vector forms), then the curved value where the three points do not
// share a linear piece. The arithmetic of each value is that of Process. A whole chunk's length comes as kLength,
// so that its instance is compiled for that length: without the tests for part groups.
template <class L, int kLength = 0>
[[gnu::always_inline]] inline void processChunk(AdaaClipperState& st, RunPoints& r, const double* x, double* out,
                                                int length, const KneeShape& shape, const ShapeTerms& terms,
                                                ChunkHandover& handover) noexcept
{
    const int m = kLength > 0 ? kLength : length;
    handover.Classify(st, r, shape, true);
    if (!handover.isInPoints) r.TakeBefore(st);
    // Every output takes its linear-piece value; the curved ones follow.
#if NUVEL_HAS_SSE2_CLIPPER
    classifyRun<L>(r, x, out, m, shape);
#else
    classifyRun(r, x, out, m, shape);
#endif
    const uint32_t curvedMask = ~r.linearMask & ((1u << m) - 1u);
#if NUVEL_HAS_SSE2_CLIPPER
    // Where enough of the run is curved, all of it at once; else step by step.
    if (L::kAheadShare * countBits(curvedMask) >= m)
        curvedStepsAhead<L>(st, r, m, shape, terms, curvedMask, out);
    else
#endif
        curvedStepsInOrder(st, r, m, shape, curvedMask, out);
    st.r2 = r.raw[m];
    st.r1 = r.raw[m + 1];
    st.e2 = r.Point(m);
    st.e1 = r.Point(m + 1);
    r.CarryEnd(m);
    handover.isInPoints = true;
}

#if NUVEL_HAS_SSE2_CLIPPER
using BaseLanes = Sse2Lanes;
#else
struct BaseLanes {};
#endif

// A run in chunks of the given lanes: the linear chunks in spans, each other one the whole way; whole chunks
// through the copy compiled for their length.
template <class L>
inline void processRunIn(AdaaClipperState& st, const double* x, double* y, int n, const KneeShape& shape) noexcept
{
    RunPoints r;
    r.ClearAhead();
    const ShapeTerms terms(shape);
    ChunkHandover handover;
    for (int done = 0; done < n;) {
#if NUVEL_HAS_SSE2_CLIPPER
        if (shape.deadZone == 0.0 && (handover.isUnclassified || (st.e1.region <= 0 && st.e2.region <= 0))) {
            const int linear = linearSpan<L>(st, r, x + done, y + done, n - done, terms);
            if (linear > 0) {
                handover.isInPoints = false;
                handover.isUnclassified = true;
                done += linear;
                if (done == n) break;
            }
        }
#endif
        const int m = std::min(RunPoints::kChunk, n - done);
        if (m == RunPoints::kChunk)
            processChunk<L, RunPoints::kChunk>(st, r, x + done, y + done, m, shape, terms, handover);
        else
            processChunk<L>(st, r, x + done, y + done, m, shape, terms, handover);
        done += m;
    }
    handover.Classify(st, r, shape, false);
}

void processRunBase(AdaaClipperState& st, const double* x, double* y, int n, const KneeShape& shape) noexcept
{
    processRunIn<BaseLanes>(st, x, y, n, shape);
}

#if NUVEL_HAS_AVX_CLIPPER
// The same steps in four lanes; every lane's arithmetic is the two-lane form's (no fused multiply-add), so the
// values are the same bits. Everything it calls is compiled into it for AVX.
[[gnu::flatten]] NUVEL_TARGET_AVX void processRunAvx(AdaaClipperState& st, const double* x, double* y, int n,
                                                      const KneeShape& shape) noexcept
{
    processRunIn<AvxLanes>(st, x, y, n, shape);
}
#endif

std::atomic<bool> gAllowAvx{true};

}  // namespace

void AdaaClipper::AllowAvx(bool isAllowed) noexcept { gAllowAvx.store(isAllowed, std::memory_order_relaxed); }

void AdaaClipper::ProcessRun(AdaaClipperState& st, const double* x, double* y, int n, const KneeShape& shape) noexcept
{
    if (n <= 0) return;
    adoptShape(st, shape);
#if NUVEL_HAS_AVX_CLIPPER
    if (hasAvx() && gAllowAvx.load(std::memory_order_relaxed)) {
        processRunAvx(st, x, y, n, shape);
        return;
    }
#endif
    processRunBase(st, x, y, n, shape);
}

}  // namespace nuvel
