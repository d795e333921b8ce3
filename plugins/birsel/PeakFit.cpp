/*
 * Adds up the weighted line-fit sums around one peak from its neighbours on both sides, in a plain
 * form and a four-lane AVX form, with peakFitSums choosing between them on each call. Both forms
 * walk a side in blocks of four and combine the lanes in the same grouping, which is what makes
 * their results equal to the last bit. A change to the order or grouping of the arithmetic in one
 * form therefore has to be made in the other as well.
 */
#include "plugins/birsel/PeakFit.h"

#include <algorithm>

#include "dsp/core/CpuFeatures.h"

#if NUVEL_HAS_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace nuvel {
namespace {

// The number of doubles in a 256-bit register. The plain form uses the same width so that its
// partial sums round as the vector ones do.
constexpr int kLanes = 4;

// The partial sums, lane by lane: the five over both sides, then each side's three.
struct LaneSums {
    // The first index runs w, wd, wy, wdd, wdy. Each side keeps the first three of these; side 0
    // is the left one.
    double total[5][kLanes] = {};
    double side[2][3][kLanes] = {};
};

// The grouping (0 + 1) + (2 + 3) is the one that a horizontal add followed by adding the two
// register halves gives. A left-to-right sum could round differently.
inline PeakFitSums reduce(const LaneSums& s) noexcept
{
    auto sum = [](const double (&lanes)[kLanes]) { return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]); };
    PeakFitSums out;
    out.w = sum(s.total[0]);
    out.wd = sum(s.total[1]);
    out.wy = sum(s.total[2]);
    out.wdd = sum(s.total[3]);
    out.wdy = sum(s.total[4]);
    out.leftW = sum(s.side[0][0]);
    out.leftWd = sum(s.side[0][1]);
    out.leftWy = sum(s.side[0][2]);
    out.rightW = sum(s.side[1][0]);
    out.rightWd = sum(s.side[1][1]);
    out.rightWy = sum(s.side[1][2]);
    return out;
}

}  // namespace

PeakFitSums peakFitSumsPlain(const PeakFitPoints& pts, const PeakFitRuns& runs, double cosInner,
                             double sinInner) noexcept
{
    // The peak is only the reference point: the sums take in nothing but the two runs.
    const double x = pts.logFreq[runs.peak];
    const double pc = pts.cosAngle[runs.peak], ps = pts.sinAngle[runs.peak];
    LaneSums s;
    const int begins[2] = {runs.leftBegin, runs.rightBegin};
    const int ends[2] = {runs.leftEnd, runs.rightEnd};
    for (int side = 0; side < 2; ++side) {
        // Each side starts again at lane 0: a left run of six fills lanes 0 to 3, then 0 and 1,
        // and the right run begins at lane 0. An empty run leaves its side's sums at zero.
        for (int q0 = begins[side]; q0 < ends[side]; q0 += kLanes) {
            const int count = std::min(kLanes, ends[side] - q0);
            for (int lane = 0; lane < count; ++lane) {
                const int q = q0 + lane;
                const double d = pts.logFreq[q] - x;
                // The angle-difference rule replaces a cosine and a sine call per neighbour with
                // four products of stored values.
                const double cosD = pts.cosAngle[q] * pc + pts.sinAngle[q] * ps;
                const double sinAD = pts.sinAngle[q] * pc - pts.cosAngle[q] * ps;
                // Left neighbours have a negative d, so the sign is turned to give the sine of the
                // distance |d|.
                const double sinD = side == 0 ? -sinAD : sinAD;
                // The bracket is the cosine of the neighbour's angle distance less the inner
                // angle. At the inner distance it is 1 and the taper is 1; half a period further
                // out it is -1 and the taper is 0.
                const double taper = 0.5 + 0.5 * (cosD * cosInner + sinD * sinInner);
                const double w = taper * pts.weight[q];
                const double wd = w * d;
                const double wy = w * pts.levelDb[q];
                s.total[0][lane] += w;
                s.total[1][lane] += wd;
                s.total[2][lane] += wy;
                s.total[3][lane] += wd * d;
                s.total[4][lane] += wd * pts.levelDb[q];
                s.side[side][0][lane] += w;
                s.side[side][1][lane] += wd;
                s.side[side][2][lane] += wy;
            }
        }
    }
    return reduce(s);
}

#if NUVEL_HAS_AVX2_KERNELS
NUVEL_TARGET_AVX PeakFitSums peakFitSumsAvx(const PeakFitPoints& pts, const PeakFitRuns& runs, double cosInner,
                                            double sinInner) noexcept
{
    const __m256d x = _mm256_set1_pd(pts.logFreq[runs.peak]);
    const __m256d pc = _mm256_set1_pd(pts.cosAngle[runs.peak]), ps = _mm256_set1_pd(pts.sinAngle[runs.peak]);
    const __m256d ci = _mm256_set1_pd(cosInner), si = _mm256_set1_pd(sinInner);
    const __m256d half = _mm256_set1_pd(0.5);
    // Flipping the sign bit matches the unary minus of the plain form even for zero, where
    // subtracting from 0.0 would lose the negative sign.
    const __m256d negate = _mm256_set1_pd(-0.0);
    __m256d total[5], side[2][3];
    for (__m256d& t : total) t = _mm256_setzero_pd();
    for (auto& sd : side)
        for (__m256d& t : sd) t = _mm256_setzero_pd();
    const int begins[2] = {runs.leftBegin, runs.rightBegin};
    const int ends[2] = {runs.leftEnd, runs.rightEnd};
    // A masked load reads the lanes whose top bit is set, so all ones loads the full block.
    const __m256i all = _mm256_set1_epi64x(-1);
    for (int sd = 0; sd < 2; ++sd) {
        for (int q0 = begins[sd]; q0 < ends[sd]; q0 += kLanes) {
            // For a tail of two, comparing the lane numbers 0 to 3 with 2 sets the mask in lanes 0
            // and 1 only. The masked loads then read nothing past the run, which may end where the
            // arrays end.
            const int count = std::min(kLanes, ends[sd] - q0);
            // Lanes past the run's end load zeros and keep their sums.
            const __m256i mask = count == kLanes ? all
                                                 : _mm256_castpd_si256(_mm256_cmp_pd(
                                                       _mm256_set_pd(3.0, 2.0, 1.0, 0.0),
                                                       _mm256_set1_pd(static_cast<double>(count)), _CMP_LT_OQ));
            const __m256d lf = _mm256_maskload_pd(pts.logFreq + q0, mask);
            const __m256d c = _mm256_maskload_pd(pts.cosAngle + q0, mask);
            const __m256d s = _mm256_maskload_pd(pts.sinAngle + q0, mask);
            const __m256d wt = _mm256_maskload_pd(pts.weight + q0, mask);
            const __m256d y = _mm256_maskload_pd(pts.levelDb + q0, mask);
            const __m256d d = _mm256_sub_pd(lf, x);
            const __m256d cosD = _mm256_add_pd(_mm256_mul_pd(c, pc), _mm256_mul_pd(s, ps));
            __m256d sinD = _mm256_sub_pd(_mm256_mul_pd(s, pc), _mm256_mul_pd(c, ps));
            if (sd == 0) sinD = _mm256_xor_pd(sinD, negate);
            const __m256d taper =
                _mm256_add_pd(half, _mm256_mul_pd(half, _mm256_add_pd(_mm256_mul_pd(cosD, ci), _mm256_mul_pd(sinD, si))));
            const __m256d w = _mm256_mul_pd(taper, wt);
            const __m256d wd = _mm256_mul_pd(w, d);
            const __m256d wy = _mm256_mul_pd(w, y);
            const __m256d terms[5] = {w, wd, wy, _mm256_mul_pd(wd, d), _mm256_mul_pd(wd, y)};
            if (count == kLanes) {
                for (int k = 0; k < 5; ++k) total[k] = _mm256_add_pd(total[k], terms[k]);
                for (int k = 0; k < 3; ++k) side[sd][k] = _mm256_add_pd(side[sd][k], terms[k]);
            } else {
                // The blend writes back the old sum in the lanes outside the run, just as the
                // plain form never touches them.
                const __m256d keep = _mm256_castsi256_pd(mask);
                for (int k = 0; k < 5; ++k)
                    total[k] = _mm256_blendv_pd(total[k], _mm256_add_pd(total[k], terms[k]), keep);
                for (int k = 0; k < 3; ++k)
                    side[sd][k] = _mm256_blendv_pd(side[sd][k], _mm256_add_pd(side[sd][k], terms[k]), keep);
            }
        }
    }
    // Two sums at a time, each as (lane 0 + lane 1) + (lane 2 + lane 3).
    double out[12];
    // There are eleven sums; total[0] stands in twice to complete the sixth pair, and out[11] is
    // never read.
    const __m256d sums[12] = {total[0],   total[1],   total[2],   total[3],   total[4],   side[0][0],
                              side[0][1], side[0][2], side[1][0], side[1][1], side[1][2], total[0]};
    for (int k = 0; k < 12; k += 2) {
        // The horizontal add works within each 128-bit half, giving a0+a1, b0+b1, a2+a3, b2+b3;
        // adding the halves then finishes sums a and b together.
        const __m256d pairs = _mm256_hadd_pd(sums[k], sums[k + 1]);
        _mm_storeu_pd(out + k, _mm_add_pd(_mm256_castpd256_pd128(pairs), _mm256_extractf128_pd(pairs, 1)));
    }
    PeakFitSums result;
    result.w = out[0];
    result.wd = out[1];
    result.wy = out[2];
    result.wdd = out[3];
    result.wdy = out[4];
    result.leftW = out[5];
    result.leftWd = out[6];
    result.leftWy = out[7];
    result.rightW = out[8];
    result.rightWd = out[9];
    result.rightWy = out[10];
    return result;
}
#else
// Keeps the function defined where the AVX kernels are not built, so that peakFitSums needs no
// conditional of its own.
PeakFitSums peakFitSumsAvx(const PeakFitPoints& pts, const PeakFitRuns& runs, double cosInner,
                           double sinInner) noexcept
{
    return peakFitSumsPlain(pts, runs, cosInner, sinInner);
}
#endif

PeakFitSums peakFitSums(const PeakFitPoints& pts, const PeakFitRuns& runs, double cosInner,
                        double sinInner) noexcept
{
    return hasAvx() ? peakFitSumsAvx(pts, runs, cosInner, sinInner)
                    : peakFitSumsPlain(pts, runs, cosInner, sinInner);
}

}  // namespace nuvel
