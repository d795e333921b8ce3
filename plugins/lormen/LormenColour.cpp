/*
 * Shapes the tone of the levelled signal in two independent stages. CircuitColour adds odd and
 * even harmonics, a low-frequency bloom and a cubic term on the lows, steered by the signal's own
 * running power; ProcessBoth does the same for two channels at once and must stay bit-identical to
 * Process. OpenVoicing runs two one-pole shelves and a high-pass in series, and needs Prepare
 * before use.
 */
#include "plugins/lormen/LormenColour.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/saturation/HarmonicsLanes.h"

namespace nuvel {
namespace {

constexpr double kMinus18Db = 0.12589254117941673;  // 10^(-0.9)
constexpr double kAirGain = 1.109174815262401;      // 10^0.045, +0.9 dB
constexpr double kLowGain = 0.8709635899560807;     // 10^-0.06, -1.2 dB

// G / (1 + G), G = tan(pi f / fs), f at most 0.49 fs.
double onePoleCoefficient(double hz, double sampleRate) noexcept
{
    // The cap keeps tan below its pole at half the rate: at 22050 Hz, 11400 becomes 10804.5.
    const double g = std::tan(std::numbers::pi * std::min(hz, 0.49 * sampleRate) / sampleRate);
    return g / (1.0 + g);
}

inline double onePoleLow(double coefficient, double& state, double x) noexcept
{
    // Trapezoidal step: the state moves by 2v and the output by v. With coefficient 0.5 and state
    // 0, a constant 1 gives 0.5 and then 1.
    const double v = (x - state) * coefficient;
    const double low = state + v;
    state = low + v;
    return low;
}

}  // namespace

double CircuitColour::Process(int channel, double x, double b) noexcept
{
    HarmonicsChannel& ch = stage.channels[channel];
    const double s = std::clamp(x, -1.5, 1.5);
    const double e = s * s;
    ch.inputMeanSquare = e + (ch.inputMeanSquare - e) * stage.inputSmoothing;   // fast, 30 ms
    ch.shapeMeanSquare = e + (ch.shapeMeanSquare - e) * stage.shapeSmoothing;   // slow, 50 ms
    // RMS against -18 dBFS, capped at 2. At 1 the odd term's scale is 0.025; at 2 it is 0.05 +
    // 0.098 = 0.148.
    const double l = std::min(std::sqrt(ch.inputMeanSquare) / kMinus18Db, 2.0);
    const double odd = -(0.025 * l + 0.098 * std::max(l - 1.0, 0.0)) * e * s;
    // Squaring leaves a constant offset; taking off the slow mean square keeps most of it out of
    // the output.
    const double even = 0.06 * l * (e - ch.shapeMeanSquare);
    const double lp = harmonicsLowpass(ch, x);
    const double t = std::clamp(lp, -1.5, 1.5);
    // The bloom fades in from 0 at l = 0.3 to full at l = 1; l = 0.65 gives half.
    const double u = std::min(std::max(l - 0.3, 0.0) / 0.7, 1.0);
    return x + odd + even + u * 0.12 * b * lp - 0.1 * t * t * t * std::min(l, 1.0);
}

#if defined(__SSE2__)
// Process's steps in the same order in both lanes (the baseline has no fused multiply-add to round otherwise).
void CircuitColour::ProcessBoth(int n, const double* x0, const double* x1, const double* b, double* y0,
                                double* y1) noexcept
{
    using namespace lanes;
    HarmonicsLanes state(stage);
    const __m128d sign = _mm_set1_pd(-0.0);
    const auto times = [](double k, __m128d v) { return _mm_mul_pd(_mm_set1_pd(k), v); };
    for (int i = 0; i < n; ++i) {
        const __m128d x = pairOf(x0[i], x1[i]);
        const __m128d s = clamp(x, -1.5, 1.5);
        const __m128d e = _mm_mul_pd(s, s);
        __m128d& fast = state.inputMeanSquare;
        __m128d& slow = state.shapeMeanSquare;
        fast = _mm_add_pd(e, _mm_mul_pd(_mm_sub_pd(fast, e), state.inputSmoothing));
        slow = _mm_add_pd(e, _mm_mul_pd(_mm_sub_pd(slow, e), state.shapeSmoothing));
        const __m128d l = minOf(_mm_div_pd(_mm_sqrt_pd(fast), _mm_set1_pd(kMinus18Db)), 2.0);
        const __m128d oddScale =
            _mm_add_pd(times(0.025, l), times(0.098, maxOf(_mm_sub_pd(l, _mm_set1_pd(1.0)), 0.0)));
        // Flipping the sign bit is the scalar code's unary minus; the products keep its
        // left-to-right grouping, since another grouping could round differently.
        const __m128d odd = _mm_mul_pd(_mm_mul_pd(_mm_xor_pd(oddScale, sign), e), s);
        const __m128d even = _mm_mul_pd(times(0.06, l), _mm_sub_pd(e, slow));
        const __m128d lp = state.Lowpass(x);
        const __m128d t = clamp(lp, -1.5, 1.5);
        const __m128d u = minOf(_mm_div_pd(maxOf(_mm_sub_pd(l, _mm_set1_pd(0.3)), 0.0), _mm_set1_pd(0.7)), 1.0);
        const __m128d bloom = _mm_mul_pd(_mm_mul_pd(times(0.12, u), _mm_set1_pd(b[i])), lp);
        const __m128d lowOdd = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(times(0.1, t), t), t), minOf(l, 1.0));
        const __m128d y = _mm_sub_pd(_mm_add_pd(_mm_add_pd(_mm_add_pd(x, odd), even), bloom), lowOdd);
        y0[i] = low(y);
        y1[i] = high(y);
    }
    // Without this, the next call would start from the powers and low-pass state of before the
    // loop.
    state.StoreInto(stage);
}
#else
void CircuitColour::ProcessBoth(int n, const double* x0, const double* x1, const double* b, double* y0,
                                double* y1) noexcept
{
    for (int i = 0; i < n; ++i) {
        y0[i] = Process(0, x0[i], b[i]);
        y1[i] = Process(1, x1[i], b[i]);
    }
}
#endif

void OpenVoicing::Prepare(double sampleRate) noexcept
{
    airCoefficient = onePoleCoefficient(11400.0, sampleRate);
    lowCoefficient = onePoleCoefficient(190.0, sampleRate);
    highPass.SetCutoff(2.2, 1.0, sampleRate);
    Clear();
}

double OpenVoicing::Process(double x, double weight) noexcept
{
    const double low1 = onePoleLow(airCoefficient, airState, x);
    const double x1 = low1 + (x - low1) * (1.0 + (kAirGain - 1.0) * weight);
    const double low2 = onePoleLow(lowCoefficient, lowState, x1);
    // The lows are taken out and put back scaled: by 1 at weight 0, by about 0.871 at weight 1.
    const double x2 = (x1 - low2) + low2 * (1.0 + (kLowGain - 1.0) * weight);
    const double high = highPass.Process(x2).hp;
    return x2 + weight * (high - x2);
}

}  // namespace nuvel
