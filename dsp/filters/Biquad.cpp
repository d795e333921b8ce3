/*
 * Designs one low-pass or high-pass section from cutoff, quality and sample rate, dividing by a0
 * so Process needs no a0.
 */
#include "dsp/filters/Biquad.h"

#include <algorithm>
#include <numbers>

namespace nuvel {

void designBiquadLpHp(Biquad& section, std::int32_t kind, double cutoffHz, double q, double sampleRate) noexcept
{
    section.kind = kind;
    // A q that is not above 0 would divide by zero into not-a-number coefficients: it passes through too.
    if (kind == 0 || !(cutoffHz > 0.0) || !(sampleRate > 0.0) || !(q > 0.0)) {
        section.kind = 0;
        section.b0 = 1.0;
        section.b1 = section.b2 = section.a1 = section.a2 = 0.0;
        return;
    }
    const double limit = 0.49 * sampleRate;
    // At 48000 Hz a cutoff of 30000 becomes 23520, so w0 stays below pi and alpha above 0, which
    // keeps the poles stable.
    const double fc = std::isnan(limit) ? cutoffHz : std::min(cutoffHz, limit);
    const double w0 = 2.0 * std::numbers::pi * fc / sampleRate;
    const double cw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    if (kind == 1) {
        // The numerator sums to 1 + a1 + a2, giving unity gain at 0 Hz.
        section.b0 = section.b2 = (1.0 - cw) / 2.0 / a0;
        section.b1 = (1.0 - cw) / a0;
    } else {
        section.b0 = section.b2 = (1.0 + cw) / 2.0 / a0;
        section.b1 = -(1.0 + cw) / a0;
    }
    section.a1 = -2.0 * cw / a0;
    section.a2 = (1.0 - alpha) / a0;
}

}  // namespace nuvel
