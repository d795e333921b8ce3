/*
 * Adds level-dependent harmonics to two channels, per sample or in blocks. One detector step
 * advances a channel's three running mean squares and its low-pass; the tube form builds its terms
 * from the result and the detector-only form stops there, so both leave the same state. With SSE2
 * the block forms hold both channels in registers and store the states back after the loop;
 * elsewhere they loop over the scalar calls. prepareHarmonicsStage must run first, as the
 * coefficients start at 0.
 */
#include "dsp/saturation/HarmonicsStage.h"

#include <cmath>
#include <numbers>

#include "dsp/saturation/HarmonicsLanes.h"

namespace nuvel {
namespace {

constexpr double kSqrt2 = std::numbers::sqrt2;

// Identity up to 1.25, then a curve that approaches 2 and never reaches it.
inline double bound(double v) noexcept
{
    const double magnitude = std::fabs(v);
    if (magnitude <= 1.25) return v;
    const double e = magnitude - 1.25;
    // The curve leaves 1.25 with slope 1, so the join has no kink. For v = 2, e is 0.75 and the
    // result is 1.25 + 0.75 / 2 = 1.625.
    return std::copysign(1.25 + e / (e / 0.75 + 1.0), v);
}

inline double smoothingFor(double seconds, double rate) noexcept
{
    // The share of the old mean kept per sample: 0.03 s at 48000 Hz gives exp(-1 / 1440), about
    // 0.9993.
    return rate > 0.0 ? std::exp(-1.0 / (seconds * rate)) : 0.0;
}

}  // namespace

void prepareHarmonicsStage(HarmonicsStage& stage, double rate, double cornerHz) noexcept
{
    stage.inputSmoothing = smoothingFor(0.03, rate);
    stage.shapeSmoothing = smoothingFor(0.05, rate);
    stage.lowSmoothing = smoothingFor(0.05, rate);
    double fc = 0.49 * rate;
    if (!(fc < cornerHz)) fc = cornerHz;  // also when 0.49 rate is not a number
    // For a positive rate and corner, fc at or below 0.49 rate keeps the angle under pi / 2, so
    // tan stays finite and the coefficient lies between 0 and 1.
    const double t = std::tan(std::numbers::pi * fc / rate);
    for (HarmonicsChannel& ch : stage.channels) ch.lowpassCoefficient = t / (1.0 + t);
    stage.Clear();
}

void HarmonicsStage::Clear() noexcept
{
    for (HarmonicsChannel& ch : channels) {
        ch.lowpassState = 0.0;
        ch.inputMeanSquare = 0.0;
        ch.shapeMeanSquare = 0.0;
        ch.lowMeanSquare = 0.0;
    }
}

// Steps 1 to 4, 6 and 7 of a sample: the level A, the bounded sample u, q = u^2, the low-passed sample p.
struct TubeDetectors {
    double a, u, q, p;
};

static TubeDetectors stepDetectors(const HarmonicsStage& stage, HarmonicsChannel& ch, double x) noexcept
{
    TubeDetectors d;
    const double x2 = x * x;
    ch.inputMeanSquare = x2 + (ch.inputMeanSquare - x2) * stage.inputSmoothing;
    d.a = std::sqrt(ch.inputMeanSquare) * kSqrt2;  // the peak of a sine of that power
    // The floor avoids 0 / 0 in silence. Just after Clear the mean has barely risen: at 48 kHz the
    // first sample gives x / a of about 27, which bound brings to about 1.98.
    d.u = d.a > 1e-12 ? bound(x / d.a) : 0.0;
    d.q = d.u * d.u;
    ch.shapeMeanSquare = d.q + (ch.shapeMeanSquare - d.q) * stage.shapeSmoothing;
    d.p = harmonicsLowpass(ch, x);
    ch.lowMeanSquare = d.p * d.p + (ch.lowMeanSquare - d.p * d.p) * stage.lowSmoothing;
    return d;
}

double HarmonicsStage::ProcessTube(int channel, double x) noexcept
{
    HarmonicsChannel& ch = channels[channel];
    const TubeDetectors d = stepDetectors(*this, ch, x);
    const double level = 4.0 * d.a / kSqrt2;
    const double level3 = level * level * level;
    // The weight level3 / (level3 + 1) is 0.5 at an RMS of 0.25 and about 0.001 at 0.025. For a
    // steady sine, q less its mean is a second harmonic without DC, and q u = sin^3 holds the
    // third harmonic plus some fundamental; the factor a restores the signal's scale.
    double y = x + d.a * level3 / (level3 + 1.0) * (0.03 * (d.q - ch.shapeMeanSquare) - 0.02 * d.q * d.u);
    const double b = std::sqrt(ch.lowMeanSquare) * kSqrt2;
    if (b > 1e-12) {
        const double w = bound(d.p / b);
        // b / kSqrt2 is the low band's RMS; its term reaches half weight at 0.35.
        const double m = (b / kSqrt2) / 0.35;
        const double m3 = m * m * m;
        y -= m3 / (m3 + 1.0) * 0.04 * b * w * w * w;
    }
    return y;
}

void HarmonicsStage::UpdateDetectors(int channel, double x) noexcept { stepDetectors(*this, channels[channel], x); }

#if defined(__SSE2__)
namespace {

// The scalar steps above in two lanes (Sse2Lanes.h), branches taken as selections.
using lanes::pairOf;
using lanes::select;

inline __m128d boundPd(__m128d v) noexcept
{
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d limit = _mm_set1_pd(1.25);
    const __m128d magnitude = _mm_andnot_pd(sign, v);
    // A NaN compares false and takes the curve, as in bound.
    const __m128d isLinear = _mm_cmple_pd(magnitude, limit);
    // Both lanes on the identity (the common case): the curve's two divisions are not needed.
    if (_mm_movemask_pd(isLinear) == 3) return v;
    const __m128d e = _mm_sub_pd(magnitude, limit);
    const __m128d curved =
        _mm_add_pd(limit, _mm_div_pd(e, _mm_add_pd(_mm_div_pd(e, _mm_set1_pd(0.75)), _mm_set1_pd(1.0))));
    // curved is at least 1.25: its sign is v's alone.
    return select(isLinear, v, _mm_or_pd(curved, _mm_and_pd(sign, v)));
}

struct TubeLanes : HarmonicsLanes {
    using HarmonicsLanes::HarmonicsLanes;

    struct Detectors {
        __m128d a, u, q, p;
    };

    Detectors Step(__m128d x) noexcept
    {
        Detectors d;
        const __m128d x2 = _mm_mul_pd(x, x);
        inputMeanSquare = _mm_add_pd(x2, _mm_mul_pd(_mm_sub_pd(inputMeanSquare, x2), inputSmoothing));
        d.a = _mm_mul_pd(_mm_sqrt_pd(inputMeanSquare), _mm_set1_pd(kSqrt2));
        // The mask turns a lane at or below the floor into 0, even where its division gave NaN.
        d.u = _mm_and_pd(_mm_cmpgt_pd(d.a, _mm_set1_pd(1e-12)), boundPd(_mm_div_pd(x, d.a)));
        d.q = _mm_mul_pd(d.u, d.u);
        shapeMeanSquare = _mm_add_pd(d.q, _mm_mul_pd(_mm_sub_pd(shapeMeanSquare, d.q), shapeSmoothing));
        d.p = Lowpass(x);
        const __m128d p2 = _mm_mul_pd(d.p, d.p);
        lowMeanSquare = _mm_add_pd(p2, _mm_mul_pd(_mm_sub_pd(lowMeanSquare, p2), lowSmoothing));
        return d;
    }

    __m128d Tube(__m128d x) noexcept
    {
        const Detectors d = Step(x);
        const __m128d one = _mm_set1_pd(1.0);
        const __m128d sqrt2 = _mm_set1_pd(kSqrt2);
        const __m128d level = _mm_div_pd(_mm_mul_pd(_mm_set1_pd(4.0), d.a), sqrt2);
        const __m128d level3 = _mm_mul_pd(_mm_mul_pd(level, level), level);
        const __m128d shaped = _mm_sub_pd(_mm_mul_pd(_mm_set1_pd(0.03), _mm_sub_pd(d.q, shapeMeanSquare)),
                                          _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(0.02), d.q), d.u));
        // Grouped as the scalar expression evaluates, left to right; another grouping would round
        // differently and break the bit-for-bit match.
        const __m128d y = _mm_add_pd(
            x, _mm_mul_pd(_mm_div_pd(_mm_mul_pd(d.a, level3), _mm_add_pd(level3, one)), shaped));
        const __m128d b = _mm_mul_pd(_mm_sqrt_pd(lowMeanSquare), sqrt2);
        // b can be 0 here and w then NaN; the final selection drops that lane's low term.
        const __m128d w = boundPd(_mm_div_pd(d.p, b));
        const __m128d m = _mm_div_pd(_mm_div_pd(b, sqrt2), _mm_set1_pd(0.35));
        const __m128d m3 = _mm_mul_pd(_mm_mul_pd(m, m), m);
        __m128d low = _mm_mul_pd(_mm_div_pd(m3, _mm_add_pd(m3, one)), _mm_set1_pd(0.04));
        low = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(_mm_mul_pd(low, b), w), w), w);
        return select(_mm_cmpgt_pd(b, _mm_set1_pd(1e-12)), _mm_sub_pd(y, low), y);
    }
};

}  // namespace

void HarmonicsStage::ProcessTubeBoth(int n, const double* x0, const double* x1, double* y0, double* y1) noexcept
{
    // Until StoreInto the record's states are stale, so the loop must not call the scalar methods.
    TubeLanes pair(*this);
    for (int i = 0; i < n; ++i) {
        const __m128d y = pair.Tube(pairOf(x0[i], x1[i]));
        y0[i] = _mm_cvtsd_f64(y);
        y1[i] = _mm_cvtsd_f64(_mm_unpackhi_pd(y, y));
    }
    pair.StoreInto(*this);
}

void HarmonicsStage::UpdateDetectorsBoth(int n, const double* x0, const double* x1) noexcept
{
    TubeLanes pair(*this);
    for (int i = 0; i < n; ++i) pair.Step(pairOf(x0[i], x1[i]));
    pair.StoreInto(*this);
}
#else
void HarmonicsStage::ProcessTubeBoth(int n, const double* x0, const double* x1, double* y0, double* y1) noexcept
{
    // The channels share only the smoothing coefficients, which these calls just read, so
    // alternating them mixes no state.
    for (int i = 0; i < n; ++i) {
        y0[i] = ProcessTube(0, x0[i]);
        y1[i] = ProcessTube(1, x1[i]);
    }
}

void HarmonicsStage::UpdateDetectorsBoth(int n, const double* x0, const double* x1) noexcept
{
    for (int i = 0; i < n; ++i) {
        UpdateDetectors(0, x0[i]);
        UpdateDetectors(1, x1[i]);
    }
}
#endif

}  // namespace nuvel
