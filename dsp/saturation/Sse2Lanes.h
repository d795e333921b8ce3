#pragma once
// Two channels in the two lanes of an SSE2 register (channel 0 low, channel 1 high), for the colour and harmonics
// stages' two-channel forms: the scalar steps lane by lane in the same order, so each lane rounds as the scalar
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

}  // namespace nuvel::lanes

#endif
