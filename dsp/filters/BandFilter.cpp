#include "dsp/filters/BandFilter.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "dsp/filters/Svf.h"

#include "dsp/core/CpuFeatures.h"
#if NUVEL_HAS_AVX2_KERNELS
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nuvel {

namespace {

// Non-finite input reads as 0 (compiles to a compare and a mask, no branch).
inline double finiteOrZero(double x) noexcept { return std::fabs(x) <= DBL_MAX ? x : 0.0; }

inline bool isFinite(double x) noexcept { return std::fabs(x) <= DBL_MAX; }

// Coefficients of one settled section, held in locals by the block loops.
struct HeldSection {
    double a1, a2, a3, k, m0, m1, m2;
};

inline double runSection(const HeldSection& c, double x, double& ic1, double& ic2) noexcept {
    const SvfOutputs y = svfStep(c.a1, c.a2, c.a3, c.k, x, ic1, ic2);
    return c.m0 * y.hp + c.m1 * y.bp + c.m2 * y.lp;
}

template <int N>
void loadSections(const BandFilter& f, HeldSection (&held)[N]) noexcept {
    for (int j = 0; j < N; ++j)
        held[j] = {f.a1[j], f.a2[j], f.a3[j], f.current[j].k, f.current[j].m0, f.current[j].m1, f.current[j].m2};
}

// Settled cascade of exactly N sections on one buffer, state channel 0.
template <int N>
void cascadeSingle(BandFilter& f, double* buffer, int count) noexcept {
    HeldSection held[N];
    loadSections(f, held);
    double ic1[N], ic2[N];
    for (int j = 0; j < N; ++j) {
        ic1[j] = f.state[0][j].ic1;
        ic2[j] = f.state[0][j].ic2;
    }
    for (int i = 0; i < count; ++i) {
        double x = finiteOrZero(buffer[i]);
        for (int j = 0; j < N; ++j) x = runSection(held[j], x, ic1[j], ic2[j]);
        buffer[i] = x;
    }
    for (int j = 0; j < N; ++j) {
        f.state[0][j].ic1 = ic1[j];
        f.state[0][j].ic2 = ic2[j];
    }
}

#if defined(__SSE2__)
// Samples whose coefficients a glide steps ahead of the audio loop: small enough for the audio thread's stack.
constexpr int kGlidePiece = 16;

// One section's coefficients sample by sample over a piece of a glide.
struct GlideTable {
    double a1[kGlidePiece], a2[kGlidePiece], a3[kGlidePiece];
    double k[kGlidePiece], m0[kGlidePiece], m1[kGlidePiece], m2[kGlidePiece];
};

// N sections over n samples of both buffers, lane 0 left and lane 1 right, with the coefficients of each sample
// from table[j] and the states in registers: processPair's operations in its order.
template <int N>
void glideCascade(const GlideTable* table, BandFilterState (*state)[kMaxBandSections], double* left, double* right,
                  int n) noexcept {
    __m128d ic1[N], ic2[N];
    for (int j = 0; j < N; ++j) {
        ic1[j] = _mm_set_pd(state[1][j].ic1, state[0][j].ic1);
        ic2[j] = _mm_set_pd(state[1][j].ic2, state[0][j].ic2);
    }
    const __m128d two = _mm_set1_pd(2.0);
    for (int i = 0; i < n; ++i) {
        __m128d y = _mm_set_pd(finiteOrZero(right[i]), finiteOrZero(left[i]));
        for (int j = 0; j < N; ++j) {
            const GlideTable& c = table[j];
            const __m128d a2 = _mm_set1_pd(c.a2[i]);
            const __m128d v3 = _mm_sub_pd(y, ic2[j]);
            const __m128d bp = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(c.a1[i]), ic1[j]), _mm_mul_pd(a2, v3));
            const __m128d lp =
                _mm_add_pd(_mm_add_pd(ic2[j], _mm_mul_pd(a2, ic1[j])), _mm_mul_pd(_mm_set1_pd(c.a3[i]), v3));
            ic1[j] = _mm_sub_pd(_mm_mul_pd(two, bp), ic1[j]);
            ic2[j] = _mm_sub_pd(_mm_mul_pd(two, lp), ic2[j]);
            const __m128d hp = _mm_sub_pd(_mm_sub_pd(y, _mm_mul_pd(_mm_set1_pd(c.k[i]), bp)), lp);
            y = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(c.m0[i]), hp), _mm_mul_pd(_mm_set1_pd(c.m1[i]), bp)),
                           _mm_mul_pd(_mm_set1_pd(c.m2[i]), lp));
        }
        _mm_storel_pd(left + i, y);
        _mm_storeh_pd(right + i, y);
    }
    for (int j = 0; j < N; ++j) {
        _mm_storel_pd(&state[0][j].ic1, ic1[j]);
        _mm_storeh_pd(&state[1][j].ic1, ic1[j]);
        _mm_storel_pd(&state[0][j].ic2, ic2[j]);
        _mm_storeh_pd(&state[1][j].ic2, ic2[j]);
    }
}

using GlideFn = void (*)(const GlideTable*, BandFilterState (*)[kMaxBandSections], double*, double*, int) noexcept;
constexpr GlideFn kGlides[kMaxBandSections + 1] = {
    nullptr,          glideCascade<1>, glideCascade<2>, glideCascade<3>, glideCascade<4>,
    glideCascade<5>, glideCascade<6>, glideCascade<7>, glideCascade<8>,
};

// One section of a chain of gliding cascades, stepping its own coefficients as stepRamp does: where they are and go,
// the sample of the call on which they land on the target (none when at or beyond its length), its derived
// coefficients and states; the first section of its cascade reads its input finite, as the cascade reads the buffer.
struct GlideSection {
    SvfCoefficients* current;
    const SvfCoefficients* increment;
    const SvfCoefficients* target;
    double* a1;
    double* a2;
    double* a3;
    BandFilterState* left;
    BandFilterState* right;
    std::int32_t landing;
    bool readsFinite;

    // The derived coefficients of the coefficients reached, as stepRamp gives them.
    void storeDerived() const noexcept {
        const double g = current->g;
        *a1 = 1.0 / (1.0 + g * (g + current->k));
        *a2 = g * *a1;
        *a3 = g * *a2;
    }
};

// One sample of a section: its coefficients stepped (or landed) as stepRamp does, then processPair's operations.
inline __m128d glideStep(const GlideSection& s, int i, __m128d y, __m128d& ic1, __m128d& ic2) noexcept {
    SvfCoefficients& c = *s.current;
    if (i == s.landing) {
        c = *s.target;
    } else {
        c.g += s.increment->g;
        c.k += s.increment->k;
        c.m0 += s.increment->m0;
        c.m1 += s.increment->m1;
        c.m2 += s.increment->m2;
    }
    const double d1 = 1.0 / (1.0 + c.g * (c.g + c.k));
    const double d2 = c.g * d1;
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d a2 = _mm_set1_pd(d2);
    const __m128d v3 = _mm_sub_pd(y, ic2);
    const __m128d bp = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(d1), ic1), _mm_mul_pd(a2, v3));
    const __m128d lp = _mm_add_pd(_mm_add_pd(ic2, _mm_mul_pd(a2, ic1)), _mm_mul_pd(_mm_set1_pd(c.g * d2), v3));
    ic1 = _mm_sub_pd(_mm_mul_pd(two, bp), ic1);
    ic2 = _mm_sub_pd(_mm_mul_pd(two, lp), ic2);
    const __m128d hp = _mm_sub_pd(_mm_sub_pd(y, _mm_mul_pd(_mm_set1_pd(c.k), bp)), lp);
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(c.m0), hp), _mm_mul_pd(_mm_set1_pd(c.m1), bp)),
                      _mm_mul_pd(_mm_set1_pd(c.m2), lp));
}

// A lone section of a chain over n samples in place.
void glideSection(const GlideSection& s, double* left, double* right, int n) noexcept {
    __m128d ic1 = _mm_set_pd(s.right->ic1, s.left->ic1), ic2 = _mm_set_pd(s.right->ic2, s.left->ic2);
    for (int i = 0; i < n; ++i) {
        const __m128d x = s.readsFinite ? _mm_set_pd(finiteOrZero(right[i]), finiteOrZero(left[i]))
                                        : _mm_set_pd(right[i], left[i]);
        const __m128d y = glideStep(s, i, x, ic1, ic2);
        _mm_storel_pd(left + i, y);
        _mm_storeh_pd(right + i, y);
    }
    _mm_storel_pd(&s.left->ic1, ic1);
    _mm_storeh_pd(&s.right->ic1, ic1);
    _mm_storel_pd(&s.left->ic2, ic2);
    _mm_storeh_pd(&s.right->ic2, ic2);
    s.storeDerived();
}

#if NUVEL_HAS_AVX2_KERNELS
// The same field of x's coefficients in lanes 0 and 1 and of y's in lanes 2 and 3.
NUVEL_TARGET_AVX inline __m256d lanesOf(double x, double y) noexcept { return _mm256_set_pd(y, y, x, x); }

// A coefficient one step on: c + step, the target in the lanes that land, c itself in the lanes that keep.
NUVEL_TARGET_AVX inline __m256d stepOrLand(__m256d c, __m256d step, __m256d target, __m256d land, __m256d keep) noexcept {
    return _mm256_blendv_pd(_mm256_blendv_pd(_mm256_add_pd(c, step), target, land), c, keep);
}

// Two consecutive sections of a chain over n samples in place, in the four lanes of one register: x on sample t in
// lanes 0 and 1 (left, right), y on sample t - 2, fed by x's output of two steps before, in lanes 2 and 3. Each lane
// steps its section's coefficients and runs glideStep's operations in its order, without fused multiply-add, so the
// same bits as the two sections one after the other; the two recursions, each waiting on itself, fill each other's
// wait, and two steps between x's output and its use keep that path out of the recursions' way. While a section's
// sample lies outside the call its lanes keep their coefficients and states (they compute on samples that are not
// theirs).
NUVEL_TARGET_AVX void glideSectionPairAvx(const GlideSection& x, const GlideSection& y, double* left, double* right,
                                          int n) noexcept {
    constexpr int kLag = 2;
    __m256d ic1 = _mm256_set_pd(y.right->ic1, y.left->ic1, x.right->ic1, x.left->ic1);
    __m256d ic2 = _mm256_set_pd(y.right->ic2, y.left->ic2, x.right->ic2, x.left->ic2);
    const SvfCoefficients &cx = *x.current, &cy = *y.current;
    const SvfCoefficients &ix = *x.increment, &iy = *y.increment;
    const SvfCoefficients &tx = *x.target, &ty = *y.target;
    __m256d g = lanesOf(cx.g, cy.g), k = lanesOf(cx.k, cy.k);
    __m256d m0 = lanesOf(cx.m0, cy.m0), m1 = lanesOf(cx.m1, cy.m1), m2 = lanesOf(cx.m2, cy.m2);
    const __m256d stepG = lanesOf(ix.g, iy.g), stepK = lanesOf(ix.k, iy.k);
    const __m256d stepM0 = lanesOf(ix.m0, iy.m0), stepM1 = lanesOf(ix.m1, iy.m1), stepM2 = lanesOf(ix.m2, iy.m2);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d two = _mm256_set1_pd(2.0);
    const __m256d finiteLimit = _mm256_set1_pd(DBL_MAX);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    // All ones in the lanes whose input is taken as it is, finite or not.
    const __m256d asItIsLanes = _mm256_castsi256_pd(_mm256_set_epi64x(
        y.readsFinite ? 0 : -1, y.readsFinite ? 0 : -1, x.readsFinite ? 0 : -1, x.readsFinite ? 0 : -1));
    __m128d fromX[kLag] = {_mm_setzero_pd(), _mm_setzero_pd()};  // x's outputs of the last two steps, oldest first
    for (int t = 0; t < n + kLag; ++t) {
        const int sx = t, sy = t - kLag;  // the two sections' samples
        // Only the first two steps and the last three may keep or land (a landing is at or after the last sample).
        const bool isEdge = t < kLag || t >= n - 1;
        const bool keepX = isEdge && sx >= n, keepY = isEdge && sy < 0;
        const bool landX = isEdge && sx == x.landing, landY = isEdge && sy == y.landing;
        if (!isEdge || !(keepX || keepY || landX || landY)) {
            g = _mm256_add_pd(g, stepG);
            k = _mm256_add_pd(k, stepK);
            m0 = _mm256_add_pd(m0, stepM0);
            m1 = _mm256_add_pd(m1, stepM1);
            m2 = _mm256_add_pd(m2, stepM2);
        } else {
            const long long lx = landX ? -1 : 0, ly = landY ? -1 : 0;
            const long long kx = keepX ? -1 : 0, ky = keepY ? -1 : 0;
            const __m256d land = _mm256_castsi256_pd(_mm256_set_epi64x(ly, ly, lx, lx));
            const __m256d keep = _mm256_castsi256_pd(_mm256_set_epi64x(ky, ky, kx, kx));
            g = stepOrLand(g, stepG, lanesOf(tx.g, ty.g), land, keep);
            k = stepOrLand(k, stepK, lanesOf(tx.k, ty.k), land, keep);
            m0 = stepOrLand(m0, stepM0, lanesOf(tx.m0, ty.m0), land, keep);
            m1 = stepOrLand(m1, stepM1, lanesOf(tx.m1, ty.m1), land, keep);
            m2 = stepOrLand(m2, stepM2, lanesOf(tx.m2, ty.m2), land, keep);
        }
        const __m256d a1 = _mm256_div_pd(one, _mm256_add_pd(one, _mm256_mul_pd(g, _mm256_add_pd(g, k))));
        const __m256d a2 = _mm256_mul_pd(g, a1);
        const __m256d a3 = _mm256_mul_pd(g, a2);

        const int inX = std::min(t, n - 1);
        __m256d in = _mm256_set_m128d(fromX[0], _mm_set_pd(right[inX], left[inX]));
        // finiteOrZero lane by lane where the lane reads finite: x itself, or 0.
        const __m256d isFinite = _mm256_cmp_pd(_mm256_and_pd(in, absMask), finiteLimit, _CMP_LE_OQ);
        in = _mm256_and_pd(in, _mm256_or_pd(isFinite, asItIsLanes));

        const __m256d v3 = _mm256_sub_pd(in, ic2);
        const __m256d bp = _mm256_add_pd(_mm256_mul_pd(a1, ic1), _mm256_mul_pd(a2, v3));
        const __m256d lp = _mm256_add_pd(_mm256_add_pd(ic2, _mm256_mul_pd(a2, ic1)), _mm256_mul_pd(a3, v3));
        __m256d nextIc1 = _mm256_sub_pd(_mm256_mul_pd(two, bp), ic1);
        __m256d nextIc2 = _mm256_sub_pd(_mm256_mul_pd(two, lp), ic2);
        const __m256d hp = _mm256_sub_pd(_mm256_sub_pd(in, _mm256_mul_pd(k, bp)), lp);
        const __m256d out =
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m0, hp), _mm256_mul_pd(m1, bp)), _mm256_mul_pd(m2, lp));
        if (isEdge && (keepX || keepY)) {
            // x's lanes move only on its own samples, y's only once x has fed them.
            const __m256d keep = _mm256_castsi256_pd(
                _mm256_set_epi64x(keepY ? -1 : 0, keepY ? -1 : 0, keepX ? -1 : 0, keepX ? -1 : 0));
            nextIc1 = _mm256_blendv_pd(nextIc1, ic1, keep);
            nextIc2 = _mm256_blendv_pd(nextIc2, ic2, keep);
        }
        ic1 = nextIc1;
        ic2 = nextIc2;
        if (t >= kLag) {
            const __m128d fromY = _mm256_extractf128_pd(out, 1);
            _mm_storel_pd(left + sy, fromY);
            _mm_storeh_pd(right + sy, fromY);
        }
        fromX[0] = fromX[1];
        fromX[1] = _mm256_castpd256_pd128(out);
    }
    double lanes[7][4];
    _mm256_storeu_pd(lanes[0], ic1);
    _mm256_storeu_pd(lanes[1], ic2);
    _mm256_storeu_pd(lanes[2], g);
    _mm256_storeu_pd(lanes[3], k);
    _mm256_storeu_pd(lanes[4], m0);
    _mm256_storeu_pd(lanes[5], m1);
    _mm256_storeu_pd(lanes[6], m2);
    x.left->ic1 = lanes[0][0];
    x.right->ic1 = lanes[0][1];
    y.left->ic1 = lanes[0][2];
    y.right->ic1 = lanes[0][3];
    x.left->ic2 = lanes[1][0];
    x.right->ic2 = lanes[1][1];
    y.left->ic2 = lanes[1][2];
    y.right->ic2 = lanes[1][3];
    for (int s = 0; s < 2; ++s) {
        const GlideSection& section = s == 0 ? x : y;
        const int lane = 2 * s;
        *section.current = {lanes[2][lane], lanes[3][lane], lanes[4][lane], lanes[5][lane], lanes[6][lane]};
        section.storeDerived();
    }
}
#endif
#endif

using CascadeFn = void (*)(BandFilter&, double*, int) noexcept;
constexpr CascadeFn kCascades[kMaxBandSections + 1] = {
    nullptr,           cascadeSingle<1>, cascadeSingle<2>, cascadeSingle<3>, cascadeSingle<4>,
    cascadeSingle<5>, cascadeSingle<6>, cascadeSingle<7>, cascadeSingle<8>,
};

}  // namespace

SvfCoefficients svfFromBiquad(const Biquad& bq) noexcept {
    // Matching H at z = 1 (DC), z = -1 (Nyquist) and the pole polynomial of the trapezoidal SVF.
    const double lower = std::max(1e-300, 1.0 - bq.a1 + bq.a2);
    const double upper = std::max(1e-300, 1.0 + bq.a1 + bq.a2);
    SvfCoefficients c;
    c.g = std::sqrt(upper / lower);
    c.k = 2.0 * (1.0 - bq.a2) / (lower * c.g);
    const double W = 1.0 + c.g * (c.g + c.k);
    c.m0 = (bq.b0 - bq.b1 + bq.b2) * W / 4.0;
    c.m1 = (bq.b0 - bq.b2) * W / (2.0 * c.g);
    c.m2 = (bq.b0 + bq.b1 + bq.b2) * W / (4.0 * c.g * c.g);
    return c;
}

void BandFilter::recomputeDerived() noexcept {
    for (int j = 0; j < kMaxBandSections; ++j) {
        const double g = current[j].g;
        a1[j] = 1.0 / (1.0 + g * (g + current[j].k));
        a2[j] = g * a1[j];
        a3[j] = g * a2[j];
    }
}

void BandFilter::setTargets(const BandDesign& newDesign, int controlBlock) noexcept {
    if (&newDesign != &design) design = newDesign;
    const int used = std::clamp<int>(design.numSections, 0, kMaxBandSections);
    for (int j = 0; j < used; ++j) target[j] = svfFromBiquad(design.biquads[j]);

    if (!designed || fadePosition <= 0.0) {
        for (int j = 0; j < kMaxBandSections; ++j) current[j] = target[j];
        recomputeDerived();
        rampRemaining = 0;
        if (fadePosition <= 0.0)
            for (auto& channel : state)
                for (auto& s : channel) s = {};
    } else {
        const int length = std::max(1, controlBlock);
        for (int j = 0; j < used; ++j) {
            increment[j].g = (target[j].g - current[j].g) / length;
            increment[j].k = (target[j].k - current[j].k) / length;
            increment[j].m0 = (target[j].m0 - current[j].m0) / length;
            increment[j].m1 = (target[j].m1 - current[j].m1) / length;
            increment[j].m2 = (target[j].m2 - current[j].m2) / length;
        }
        rampRemaining = length;
    }
    designed = true;
}

bool BandFilter::stepRamp() noexcept {
    if (rampRemaining <= 0) return false;
    const bool isLast = rampRemaining == 1;
    --rampRemaining;
    const int used = std::clamp<int>(design.numSections, 0, kMaxBandSections);
    for (int j = 0; j < used; ++j) {
        if (isLast) {
            // Land exactly on the target however the increments have rounded.
            current[j] = target[j];
        } else {
            current[j].g += increment[j].g;
            current[j].k += increment[j].k;
            current[j].m0 += increment[j].m0;
            current[j].m1 += increment[j].m1;
            current[j].m2 += increment[j].m2;
        }
        const double g = current[j].g;
        a1[j] = 1.0 / (1.0 + g * (g + current[j].k));
        a2[j] = g * a1[j];
        a3[j] = g * a2[j];
    }
    return true;
}

void BandFilter::stepFade(double fadeStep) noexcept {
    if (fadePosition == fadeTarget) return;
    const double moved = fadePosition < fadeTarget ? std::min(fadeTarget, fadePosition + fadeStep)
                                                   : std::max(fadeTarget, fadePosition - fadeStep);
    fadePosition = std::isnan(moved) ? fadeTarget : moved;
}

double BandFilter::processSample(int channel, double x) noexcept {
    x = finiteOrZero(x);
    const int used = std::clamp<int>(design.numSections, 0, kMaxBandSections);
    double y = x;
    for (int j = 0; j < used; ++j) {
        const HeldSection c{a1[j], a2[j], a3[j], current[j].k, current[j].m0, current[j].m1, current[j].m2};
        y = runSection(c, y, state[channel][j].ic1, state[channel][j].ic2);
    }
    if (fadePosition >= 1.0) return y;
    if (fadePosition <= 0.0) return x;
    return x + (y - x) * (0.5 - 0.5 * std::cos(std::numbers::pi * fadePosition));
}

#if defined(__SSE2__)
void BandFilter::processPair(double& left, double& right) noexcept {
    const __m128d x = _mm_set_pd(finiteOrZero(right), finiteOrZero(left));
    const int used = std::clamp<int>(design.numSections, 0, kMaxBandSections);
    const __m128d two = _mm_set1_pd(2.0);
    __m128d y = x;
    for (int j = 0; j < used; ++j) {
        const __m128d c1 = _mm_set1_pd(a1[j]), c2 = _mm_set1_pd(a2[j]), c3 = _mm_set1_pd(a3[j]);
        __m128d ic1 = _mm_set_pd(state[1][j].ic1, state[0][j].ic1);
        __m128d ic2 = _mm_set_pd(state[1][j].ic2, state[0][j].ic2);
        const __m128d v3 = _mm_sub_pd(y, ic2);
        const __m128d bp = _mm_add_pd(_mm_mul_pd(c1, ic1), _mm_mul_pd(c2, v3));
        const __m128d lp = _mm_add_pd(_mm_add_pd(ic2, _mm_mul_pd(c2, ic1)), _mm_mul_pd(c3, v3));
        ic1 = _mm_sub_pd(_mm_mul_pd(two, bp), ic1);
        ic2 = _mm_sub_pd(_mm_mul_pd(two, lp), ic2);
        const __m128d hp = _mm_sub_pd(_mm_sub_pd(y, _mm_mul_pd(_mm_set1_pd(current[j].k), bp)), lp);
        y = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(current[j].m0), hp), _mm_mul_pd(_mm_set1_pd(current[j].m1), bp)),
                       _mm_mul_pd(_mm_set1_pd(current[j].m2), lp));
        _mm_storel_pd(&state[0][j].ic1, ic1);
        _mm_storeh_pd(&state[1][j].ic1, ic1);
        _mm_storel_pd(&state[0][j].ic2, ic2);
        _mm_storeh_pd(&state[1][j].ic2, ic2);
    }
    if (!(fadePosition >= 1.0)) {
        if (fadePosition <= 0.0) {
            y = x;
        } else {
            const __m128d w = _mm_set1_pd(0.5 - 0.5 * std::cos(std::numbers::pi * fadePosition));
            y = _mm_add_pd(x, _mm_mul_pd(_mm_sub_pd(y, x), w));
        }
    }
    _mm_storel_pd(&left, y);
    _mm_storeh_pd(&right, y);
}
#else
void BandFilter::processPair(double& left, double& right) noexcept {
    left = processSample(0, left);
    right = processSample(1, right);
}
#endif

#if defined(__SSE2__)
template <class Table>
void BandFilter::fillGlideTable(Table* table, int n) noexcept {
    // stepRamp n times, section by section: the sums sample after sample, the derived coefficients
    // (a1 = 1 / (1 + g (g + k)), a2 = g a1, a3 = g a2) of two samples at a time from registers.
    const int used = std::clamp<int>(design.numSections, 0, kMaxBandSections);
    for (int j = 0; j < used; ++j) {
        Table& t = table[j];
        SvfCoefficients c = current[j];
        const SvfCoefficients step = increment[j];
        const auto advance = [&](int i) {
            if (rampRemaining - i == 1) {
                // Land exactly on the target however the increments have rounded.
                c = target[j];
            } else {
                c.g += step.g;
                c.k += step.k;
                c.m0 += step.m0;
                c.m1 += step.m1;
                c.m2 += step.m2;
            }
            t.k[i] = c.k;
            t.m0[i] = c.m0;
            t.m1[i] = c.m1;
            t.m2[i] = c.m2;
        };
        const __m128d one = _mm_set1_pd(1.0);
        int i = 0;
        for (; i + 2 <= n; i += 2) {
            advance(i);
            const double g0 = c.g, k0 = c.k;
            advance(i + 1);
            const __m128d g = _mm_set_pd(c.g, g0), k = _mm_set_pd(c.k, k0);
            const __m128d d1 = _mm_div_pd(one, _mm_add_pd(one, _mm_mul_pd(g, _mm_add_pd(g, k))));
            const __m128d d2 = _mm_mul_pd(g, d1);
            _mm_storeu_pd(t.a1 + i, d1);
            _mm_storeu_pd(t.a2 + i, d2);
            _mm_storeu_pd(t.a3 + i, _mm_mul_pd(g, d2));
        }
        if (i < n) {
            advance(i);
            t.a1[i] = 1.0 / (1.0 + c.g * (c.g + c.k));
            t.a2[i] = c.g * t.a1[i];
            t.a3[i] = c.g * t.a2[i];
        }
        current[j] = c;
        a1[j] = t.a1[n - 1];
        a2[j] = t.a2[n - 1];
        a3[j] = t.a3[n - 1];
    }
    rampRemaining -= n;
}
#endif

void BandFilter::glidePair(double* left, double* right, int frameCount) noexcept {
#if defined(__SSE2__)
    const int used = std::clamp<int>(design.numSections, 0, kMaxBandSections);
    if (used >= 1) {
        GlideTable table[kMaxBandSections];
        for (int start = 0; start < frameCount; start += kGlidePiece) {
            const int n = std::min(kGlidePiece, frameCount - start);
            fillGlideTable(table, n);
            kGlides[used](table, state, left + start, right + start, n);
        }
        return;
    }
#endif
    for (int i = 0; i < frameCount; ++i) {
        stepRamp();
        processPair(left[i], right[i]);
    }
}

void BandFilter::glideOneByOne(BandFilter* const* filters, int numFilters, double* left, double* right,
                               int frameCount) noexcept {
    // process()'s glide, filter after filter.
    for (int f = 0; f < numFilters; ++f) {
        filters[f]->silent = false;
        filters[f]->glidePair(left, right, frameCount);
        filters[f]->clearNonFiniteStates();
    }
}

void BandFilter::glideTogether(BandFilter* const* filters, int numFilters, double* left, double* right,
                               int frameCount) noexcept {
#if defined(__SSE2__) && NUVEL_HAS_AVX2_KERNELS
    numFilters = std::clamp(numFilters, 0, kMaxGlideGroup);
    bool allUsed = numFilters >= 1;
    for (int f = 0; f < numFilters; ++f) allUsed = allUsed && filters[f]->design.numSections >= 1;
    if (hasAvx() && allUsed && frameCount > 0) {
        GlideSection chain[kMaxGlideGroup * kMaxBandSections];
        int length = 0;
        for (int f = 0; f < numFilters; ++f) {
            BandFilter& filter = *filters[f];
            const int used = std::min<int>(filter.design.numSections, kMaxBandSections);
            for (int j = 0; j < used; ++j)
                chain[length++] = {&filter.current[j], &filter.increment[j], &filter.target[j],
                                   &filter.a1[j],      &filter.a2[j],        &filter.a3[j],
                                   &filter.state[0][j], &filter.state[1][j], filter.rampRemaining - 1,
                                   j == 0};
        }
        int c = 0;
        for (; c + 2 <= length; c += 2) glideSectionPairAvx(chain[c], chain[c + 1], left, right, frameCount);
        if (c < length) glideSection(chain[c], left, right, frameCount);
        for (int f = 0; f < numFilters; ++f) filters[f]->rampRemaining -= frameCount;
        for (int f = 0; f < numFilters; ++f) {
            filters[f]->silent = false;
            filters[f]->clearNonFiniteStates();
        }
        return;
    }
#endif
    glideOneByOne(filters, numFilters, left, right, frameCount);
}

void BandFilter::process(double fadeStep, double* left, double* right, int frameCount) noexcept {
    if (left && right && frameCount > 0 && glidesThrough(frameCount)) {
        silent = false;
        glidePair(left, right, frameCount);
        clearNonFiniteStates();
        return;
    }
    const int rightChannel = left ? 1 : 0;
    int i = 0;
    for (; i < frameCount; ++i) {
        if (!stepRamp() && fadePosition == fadeTarget) break;
        stepFade(fadeStep);
        if (fadePosition <= 0.0 && fadeTarget <= 0.0) {
            silent = true;
            continue;
        }
        silent = false;
        if (left && right) {
            processPair(left[i], right[i]);
            continue;
        }
        if (left) left[i] = processSample(0, left[i]);
        if (right) right[i] = processSample(rightChannel, right[i]);
    }
    if (i < frameCount) {
        if (fadePosition <= 0.0 && fadeTarget <= 0.0) {
            silent = true;
            return;
        }
        silent = false;
        const int used = design.numSections;
        if (used >= 1 && used <= kMaxBandSections) {
            // Both buffers in the series kernel, as a BandFilterSeries runs the filter once it is settled.
            if (left && right) {
                SvfPairSection sections[kMaxBandSections];
                packSections(sections);
                svfPairSeries(sections, used, left + i, right + i, frameCount - i);
                takeStates(sections);
            } else if (left || right) {
                kCascades[used](*this, left ? left + i : right + i, frameCount - i);
            }
        }
    }
    clearNonFiniteStates();
}

void BandFilter::advance(double fadeStep, int frameCount) noexcept {
    for (int i = 0; i < frameCount; ++i) {
        if (!stepRamp() && fadePosition == fadeTarget) {
            silent = fadePosition <= 0.0 && fadeTarget <= 0.0;
            return;
        }
        stepFade(fadeStep);
        silent = fadePosition <= 0.0 && fadeTarget <= 0.0;
    }
}

bool BandFilter::isSettledHeard() const noexcept {
    return rampRemaining <= 0 && fadePosition == fadeTarget && !(fadePosition <= 0.0) && design.numSections >= 1 &&
           design.numSections <= kMaxBandSections;
}

bool BandFilter::glidesThrough(int frameCount) const noexcept {
    return rampRemaining >= frameCount && fadePosition == fadeTarget && !(fadePosition <= 0.0);
}

int BandFilter::packSections(SvfPairSection* sections) const noexcept {
    const int used = std::clamp<int>(design.numSections, 0, kMaxBandSections);
    for (int j = 0; j < used; ++j) {
        SvfPairSection& s = sections[j];
        s.SetCoefficients(a1[j], a2[j], a3[j], current[j].k, current[j].m0, current[j].m1, current[j].m2, j == 0);
        for (int ch = 0; ch < 2; ++ch) {
            s.ic1[ch] = state[ch][j].ic1;
            s.ic2[ch] = state[ch][j].ic2;
        }
    }
    return used;
}

void BandFilter::takeStates(const SvfPairSection* sections) noexcept {
    const int used = std::clamp<int>(design.numSections, 0, kMaxBandSections);
    for (int j = 0; j < used; ++j) {
        for (int ch = 0; ch < 2; ++ch) {
            state[ch][j].ic1 = sections[j].ic1[ch];
            state[ch][j].ic2 = sections[j].ic2[ch];
        }
    }
}

void BandFilter::unpackSections(const SvfPairSection* sections) noexcept {
    takeStates(sections);
    silent = false;
    clearNonFiniteStates();
}

void BandFilterSeries::Add(BandFilter& filter) noexcept {
    assert(mNumFilters < kMaxFilters && filter.isSettledHeard());
    mFirstSections[mNumFilters] = mNumSections;
    mFilters[mNumFilters++] = &filter;
    mNumSections += filter.packSections(mSections + mNumSections);
}

void BandFilterSeries::Run(double* left, double* right, int frameCount) noexcept {
    if (mNumFilters == 0) return;
    svfPairSeries(mSections, mNumSections, left, right, frameCount);
    for (int f = 0; f < mNumFilters; ++f) mFilters[f]->unpackSections(mSections + mFirstSections[f]);
    mNumFilters = 0;
    mNumSections = 0;
}

void BandFilter::clearNonFiniteStates() noexcept {
    // Only an overflow can get here (inputs are read finite); clear rather than ring forever.
    const int used = std::clamp<int>(design.numSections, 0, kMaxBandSections);
    for (auto& channel : state) {
        bool isBad = false;
        for (int j = 0; j < used; ++j) isBad |= !isFinite(channel[j].ic1) || !isFinite(channel[j].ic2);
        if (isBad)
            for (auto& s : channel) s = {};
    }
}

}  // namespace nuvel
