#include "plugins/lormen/LormenColour.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nuvel {
namespace {

constexpr double kMinus18Db = 0.12589254117941673;  // 10^(-0.9)
constexpr double kAirGain = 1.109174815262401;      // 10^0.045, +0.9 dB
constexpr double kLowGain = 0.8709635899560807;     // 10^-0.06, -1.2 dB

// G / (1 + G), G = tan(pi f / fs), f at most 0.49 fs.
double onePoleCoefficient(double hz, double sampleRate) noexcept
{
    const double g = std::tan(std::numbers::pi * std::min(hz, 0.49 * sampleRate) / sampleRate);
    return g / (1.0 + g);
}

inline double onePoleLow(double coefficient, double& state, double x) noexcept
{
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
    const double l = std::min(std::sqrt(ch.inputMeanSquare) / kMinus18Db, 2.0);
    const double odd = -(0.025 * l + 0.098 * std::max(l - 1.0, 0.0)) * e * s;
    const double even = 0.06 * l * (e - ch.shapeMeanSquare);
    const double lp = harmonicsLowpass(ch, x);
    const double t = std::clamp(lp, -1.5, 1.5);
    const double u = std::min(std::max(l - 0.3, 0.0) / 0.7, 1.0);
    return x + odd + even + u * 0.12 * b * lp - 0.1 * t * t * t * std::min(l, 1.0);
}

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
    const double x2 = (x1 - low2) + low2 * (1.0 + (kLowGain - 1.0) * weight);
    const double high = highPass.Process(x2).hp;
    return x2 + weight * (high - x2);
}

}  // namespace nuvel
