/*
 * Filters the caller's buffer in place by first copying each chunk into a linear history, so older
 * input stays readable while output overwrites the buffer. A pending glide is run first in short
 * stretches with a moving kernel, and the rest of the chunk uses the fixed one. Callers fill
 * target before SnapToTarget or GlideToTarget.
 */
#include "dsp/filters/ShortFir.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "dsp/core/FirKernels.h"

namespace nuvel {

namespace {
constexpr int kTaps = ShortFir::kNumTaps;
}  // namespace

void firBlockStatic(const double* kernel, const double* input, double* output, int n) noexcept
{
    firDirect(kernel, kTaps, input, output, n);
}

void firBlockRamp(double* kernel, const double* increment, const double* target, int lastStep, const double* input,
                  double* output, int n) noexcept
{
    firGlide(kernel, increment, target, kTaps, lastStep, input, output, n);
}

void ShortFir::Process(double* samples, int n) noexcept
{
    if (!active)
        return;
    // The history holds one call of at most kMaxBlock samples; longer calls are cut, which gives the same output.
    while (n > 0) {
        const int len = std::min(n, kMaxBlock);
        ProcessChunk(samples, len);
        samples += len;
        n -= len;
    }
}

void ShortFir::ProcessChunk(double* samples, int n) noexcept
{
    // When the chunk would not fit, the newest 127 samples move to the front. With fill 2100 and n
    // 100, indices 1973 to 2099 land at 0 to 126; memmove allows for overlapping ranges.
    if (fill + n > kHistorySize) {
        std::memmove(history, history + fill - kNumPast, sizeof(double) * kNumPast);
        fill = kNumPast;
    }
    std::memcpy(history + fill, samples, sizeof(double) * static_cast<size_t>(n));
    const int p = fill;
    fill += n;

    int i = 0;
    while (rampLeft > 0 && i < n) {
        const int e = std::min({kRampChunk, n - i, static_cast<int>(rampLeft)});
        // In a long enough chunk, 40 samples of glide run as 16, 16 and 8, with lastStep -1, -1
        // and 7.
        const int lastStep = rampLeft <= e ? rampLeft - 1 : -1;
        firBlockRamp(kernel, increment, target, lastStep, history + p + i, samples + i, e);
        rampLeft -= e;
        i += e;
    }
    if (i < n)
        firBlockStatic(kernel, history + p + i, samples + i, n - i);
}

void ShortFir::Reset() noexcept
{
    active = 0;
    needsUpdate = 0;
    std::fill(std::begin(kernel), std::end(kernel), 0.0);
    std::fill(std::begin(increment), std::end(increment), 0.0);
    std::fill(std::begin(target), std::end(target), 0.0);
    std::fill(history, history + kNumPast, 0.0);
    rampLeft = 0;
    fill = kNumPast;
}

void ShortFir::Activate() noexcept
{
    SetUnitImpulse(kernel);
    // Earlier blocks may have left fill anywhere, so the span cleared is the one just before it.
    std::fill(history + fill - kNumPast, history + fill, 0.0);
    active = 1;
}

void ShortFir::SnapToTarget() noexcept
{
    std::memcpy(kernel, target, sizeof kernel);
    std::fill(std::begin(increment), std::end(increment), 0.0);
    rampLeft = 0;
}

void ShortFir::GlideToTarget(int numSamples) noexcept
{
    if (numSamples < 1) {
        SnapToTarget();
        return;
    }
    // Starting from the current kernel lets a new glide interrupt a running one without a jump.
    for (int j = 0; j < kNumTaps; ++j)
        increment[j] = (target[j] - kernel[j]) / numSamples;
    rampLeft = numSamples;
}

bool ShortFir::HasUnitImpulse() const noexcept
{
    if (kernel[0] != 1.0)
        return false;
    for (int j = 1; j < kNumTaps; ++j)
        if (kernel[j] != 0.0)
            return false;
    return true;
}

void ShortFir::SetUnitImpulse(double* taps) noexcept
{
    taps[0] = 1.0;
    std::fill(taps + 1, taps + kNumTaps, 0.0);
}

}  // namespace nuvel
