#pragma once
// Two channels in the two lanes of an SSE2 register (channel 0 low, channel 1 high), for the colour and harmonics
// stages' and the engines' two-channel forms: the scalar steps lane by lane in the same order, so each lane rounds as the scalar
// code does (the x86-64 baseline has no fused multiply-add). The comparisons below are std::clamp's,
// std::min's and std::max's own, so signed zeros and ties come out as theirs. Only where SSE2 is (__SSE2__).

#if defined(__SSE2__)
#include <emmintrin.h>

namespace nuvel::lanes {

inline __m128d pairOf(double c0, double c1) noexcept { return _mm_set_pd(c1, c0); }
inline double low(__m128d v) noexcept { return _mm_cvtsd_f64(v); }
inline double high(__m128d v) noexcept { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }

// mask ? a : b, lane by lane.
inline __m128d select(__m128d mask, __m128d a, __m128d b) noexcept
{
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}
// std::clamp(v, lo, hi).
inline __m128d clamp(__m128d v, double lo, double hi) noexcept
{
    const __m128d l = _mm_set1_pd(lo), h = _mm_set1_pd(hi);
    return select(_mm_cmplt_pd(v, l), l, select(_mm_cmplt_pd(h, v), h, v));
}
// std::min(a, bound) and std::min(bound, a).
inline __m128d minOf(__m128d a, double bound) noexcept
{
    const __m128d b = _mm_set1_pd(bound);
    return select(_mm_cmplt_pd(b, a), b, a);
}
inline __m128d minOf(double bound, __m128d a) noexcept
{
    const __m128d b = _mm_set1_pd(bound);
    return select(_mm_cmplt_pd(a, b), a, b);
}
// std::max(a, bound).
inline __m128d maxOf(__m128d a, double bound) noexcept
{
    const __m128d b = _mm_set1_pd(bound);
    return select(_mm_cmplt_pd(a, b), b, a);
}

// x where finite, else 0, lane by lane (x - x is 0 for a finite x only).
inline __m128d finiteOrZero(__m128d x) noexcept
{
    return _mm_and_pd(x, _mm_cmpeq_pd(_mm_sub_pd(x, x), _mm_setzero_pd()));
}

// OnePole::Process in both lanes: the low-pass out, the states updated.
inline __m128d onePoleStep(__m128d x, __m128d coefficient, __m128d& state) noexcept
{
    const __m128d d = _mm_mul_pd(_mm_sub_pd(x, state), coefficient);
    const __m128d low = _mm_add_pd(d, state);
    state = _mm_add_pd(low, d);
    return low;
}

// Two Svf sections (dsp/filters/Svf.h), one per lane, held in registers over a run: Step is Svf::Process's band-
// and low-pass.
struct SvfLanes {
    __m128d a1, a2, a3, ic1, ic2;

    template <class Section>
    static SvfLanes Of(const Section& c0, const Section& c1) noexcept
    {
        return {pairOf(c0.a1, c1.a1), pairOf(c0.a2, c1.a2), pairOf(c0.a3, c1.a3), pairOf(c0.ic1, c1.ic1),
                pairOf(c0.ic2, c1.ic2)};
    }
    template <class Section>
    void StoreStates(Section& c0, Section& c1) const noexcept
    {
        c0.ic1 = low(ic1);
        c1.ic1 = high(ic1);
        c0.ic2 = low(ic2);
        c1.ic2 = high(ic2);
    }
    void Step(__m128d x, __m128d& bp, __m128d& lp) noexcept { StepAsIs(finiteOrZero(x), bp, lp); }
    // Step on an input taken as it is (svfStep's own arithmetic, for a chain whose owner cleaned its input).
    void StepAsIs(__m128d x, __m128d& bp, __m128d& lp) noexcept
    {
        const __m128d v3 = _mm_sub_pd(x, ic2);
        bp = _mm_add_pd(_mm_mul_pd(a1, ic1), _mm_mul_pd(a2, v3));
        lp = _mm_add_pd(_mm_add_pd(ic2, _mm_mul_pd(a2, ic1)), _mm_mul_pd(a3, v3));
        const __m128d two = _mm_set1_pd(2.0);
        ic1 = _mm_sub_pd(_mm_mul_pd(two, bp), ic1);
        ic2 = _mm_sub_pd(_mm_mul_pd(two, lp), ic2);
    }
};

// Two OnePole filters (dsp/filters/OnePole.h), one per lane: a run's coefficients and states in registers.
struct OnePoleLanes {
    __m128d coefficient, state;

    template <class Filter>
    static OnePoleLanes Of(const Filter& c0, const Filter& c1) noexcept
    {
        return {pairOf(c0.coefficient, c1.coefficient), pairOf(c0.state, c1.state)};
    }
    template <class Filter>
    void StoreStates(Filter& c0, Filter& c1) const noexcept
    {
        c0.state = low(state);
        c1.state = high(state);
    }
    __m128d Step(__m128d x) noexcept { return onePoleStep(x, coefficient, state); }
};

// The lanes of v into c0 and c1.
inline void storeLanes(__m128d v, double& c0, double& c1) noexcept
{
    c0 = low(v);
    c1 = high(v);
}

}  // namespace nuvel::lanes

#endif
