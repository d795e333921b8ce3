#include "dsp/saturation/HarmonicsStage.h"

#include <cmath>
#include <numbers>

namespace nuvel {
namespace {

constexpr double kSqrt2 = std::numbers::sqrt2;

// Identity up to 1.25, then a curve that approaches 2 and never reaches it.
inline double bound(double v) noexcept
{
    const double magnitude = std::fabs(v);
    if (magnitude <= 1.25) return v;
    const double e = magnitude - 1.25;
    return std::copysign(1.25 + e / (e / 0.75 + 1.0), v);
}

inline double smoothingFor(double seconds, double rate) noexcept
{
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
    double y = x + d.a * level3 / (level3 + 1.0) * (0.03 * (d.q - ch.shapeMeanSquare) - 0.02 * d.q * d.u);
    const double b = std::sqrt(ch.lowMeanSquare) * kSqrt2;
    if (b > 1e-12) {
        const double w = bound(d.p / b);
        const double m = (b / kSqrt2) / 0.35;
        const double m3 = m * m * m;
        y -= m3 / (m3 + 1.0) * 0.04 * b * w * w * w;
    }
    return y;
}

void HarmonicsStage::UpdateDetectors(int channel, double x) noexcept { stepDetectors(*this, channels[channel], x); }

}  // namespace nuvel
