#include "dsp/SvfKernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "dsp/Svf.h"

#if defined(__SSE2__)
#include <immintrin.h>
#define NUVEL_HAS_SSE2_KERNELS 1
#else
#define NUVEL_HAS_SSE2_KERNELS 0
#endif

namespace nuvel {

void svfPairSeriesPlain(SvfPairSection* sections, int numSections, double* left, double* right, int n) noexcept
{
    double* const buffers[2] = {left, right};
    for (int ch = 0; ch < 2; ++ch) {
        double* buffer = buffers[ch];
        for (int i = 0; i < n; ++i) {
            double x = buffer[i];
            for (int s = 0; s < numSections; ++s) {
                SvfPairSection& c = sections[s];
                if (c.startsBand) x = std::fabs(x) <= DBL_MAX ? x : 0.0;
                const SvfOutputs y = svfStep(c.a1[0], c.a2[0], c.a3[0], c.k[0], x, c.ic1[ch], c.ic2[ch]);
                x = c.m0[0] * y.hp + c.m1[0] * y.bp + c.m2[0] * y.lp;
            }
            buffer[i] = x;
        }
    }
}

#if NUVEL_HAS_SSE2_KERNELS

namespace {

// One sample of both channels (lane 0 left, lane 1 right) through one section, in the plain form's order of
// operations (a + b and b + a round alike).
inline __m128d pairStep(SvfPairSection& c, __m128d x) noexcept
{
    if (c.startsBand) {
        const __m128d magnitude = _mm_and_pd(x, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL)));
        x = _mm_and_pd(x, _mm_cmple_pd(magnitude, _mm_set1_pd(DBL_MAX)));
    }
    const __m128d ic1 = _mm_load_pd(c.ic1);
    const __m128d ic2 = _mm_load_pd(c.ic2);
    const __m128d a2 = _mm_load_pd(c.a2);
    const __m128d v3 = _mm_sub_pd(x, ic2);
    const __m128d bp = _mm_add_pd(_mm_mul_pd(a2, v3), _mm_mul_pd(_mm_load_pd(c.a1), ic1));
    const __m128d lp = _mm_add_pd(_mm_mul_pd(_mm_load_pd(c.a3), v3), _mm_add_pd(_mm_mul_pd(a2, ic1), ic2));
    _mm_store_pd(c.ic1, _mm_sub_pd(_mm_add_pd(bp, bp), ic1));
    _mm_store_pd(c.ic2, _mm_sub_pd(_mm_add_pd(lp, lp), ic2));
    const __m128d hp = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(_mm_load_pd(c.k), bp)), lp);
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_load_pd(c.m0), hp), _mm_mul_pd(_mm_load_pd(c.m1), bp)),
                      _mm_mul_pd(_mm_load_pd(c.m2), lp));
}

}  // namespace

void svfPairSeriesSse2(SvfPairSection* sections, int numSections, double* left, double* right, int n) noexcept
{
    // Step t: section s takes sample t - s from section s - 1's output of the step before (its pipe). Going from
    // the last section down, each pipe is read before it is written again.
    const int last = numSections - 1;
    for (int t = 0; t < n + last; ++t) {
        const int lowest = std::max(0, t - n + 1);
        for (int s = std::min(last, t); s >= lowest; --s) {
            const __m128d x = s == 0 ? _mm_loadh_pd(_mm_load_sd(left + t), right + t) : _mm_load_pd(sections[s - 1].pipe);
            const __m128d y = pairStep(sections[s], x);
            if (s == last) {
                _mm_storel_pd(left + t - last, y);
                _mm_storeh_pd(right + t - last, y);
            } else {
                _mm_store_pd(sections[s].pipe, y);
            }
        }
    }
}

#else

void svfPairSeriesSse2(SvfPairSection* sections, int numSections, double* left, double* right, int n) noexcept
{
    svfPairSeriesPlain(sections, numSections, left, right, n);
}

#endif

void svfPairSeries(SvfPairSection* sections, int numSections, double* left, double* right, int n) noexcept
{
    svfPairSeriesSse2(sections, numSections, left, right, n);
}

}  // namespace nuvel
