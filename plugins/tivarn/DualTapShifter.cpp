#include "plugins/tivarn/DualTapShifter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/CpuFeatures.h"
#include "dsp/fx/Interpolation.h"

namespace nuvel::dsp {
namespace {

constexpr double kStartPhase = 0.35;
constexpr double kFadeLength = 0.2;
constexpr double kTapEnd = 0.7;
// The cubic reads one sample newer and two older than the tap's whole delay.
constexpr double kLongestTap = DoublerRing::kLength - 3;

// Fade in over 0..0.2, full to 0.5, fade out to 0.7, silent after: the weights of taps half a turn apart sum
// to 1.
double tapWeight(double h) noexcept {
    if (h < kFadeLength) return 0.5 - 0.5 * std::cos(std::numbers::pi * h / kFadeLength);
    if (h < 0.5) return 1.0;
    if (h < kTapEnd) return 0.5 + 0.5 * std::cos(std::numbers::pi * (h - 0.5) / kFadeLength);
    return 0.0;
}

double readTap(const DoublerRing& ring, double delay) noexcept {
    const double whole = std::floor(delay);
    const std::int32_t i = static_cast<std::int32_t>(whole);
    const std::int32_t n = ring.newest;
    const double xn = ring.samples[(n - i + 1) & DoublerRing::kMask];
    const double x0 = ring.samples[(n - i) & DoublerRing::kMask];
    const double x1 = ring.samples[(n - i - 1) & DoublerRing::kMask];
    const double x2 = ring.samples[(n - i - 2) & DoublerRing::kMask];
    return catmullRom(xn, x0, x1, x2, delay - whole);
}

}  // namespace

void DualTapShifter::Init(double sampleRate) noexcept {
    mPhase = kStartPhase;
    mWindow = 0.02 * (std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0);
}

void DualTapShifter::Reset() noexcept { mPhase = kStartPhase; }

// Both forms of Process are this one body, compiled for each instruction set (under AVX the floors are one
// rounding instruction each), with the same operations in the same order and no fused multiply-add.
inline double DualTapShifter::Step(const DoublerRing& ring, double baseDelaySamples, double ratio) noexcept {
    Advance(ratio);
    const double base = std::max(1.0, baseDelaySamples);
    double sum = 0.0;
    for (double h : {mPhase, mPhase + 0.5 - std::floor(mPhase + 0.5)}) {
        const double weight = tapWeight(h);
        if (!(weight > 0.0)) continue;
        sum += weight * readTap(ring, std::min((kTapEnd - h) * mWindow + base, kLongestTap));
    }
    return sum;
}

double DualTapShifter::Process(const DoublerRing& ring, double baseDelaySamples, double ratio) noexcept {
    return hasAvx() ? ProcessAvx(ring, baseDelaySamples, ratio) : ProcessPlain(ring, baseDelaySamples, ratio);
}

[[gnu::flatten]] double DualTapShifter::ProcessPlain(const DoublerRing& ring, double baseDelaySamples,
                                                     double ratio) noexcept {
    return Step(ring, baseDelaySamples, ratio);
}

[[gnu::flatten]] NUVEL_TARGET_AVX double DualTapShifter::ProcessAvx(const DoublerRing& ring, double baseDelaySamples,
                                                                    double ratio) noexcept {
    return Step(ring, baseDelaySamples, ratio);
}

}  // namespace nuvel::dsp
