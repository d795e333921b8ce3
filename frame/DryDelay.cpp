#include "frame/DryDelay.h"

#include <algorithm>
#include <bit>

namespace nuvel {

void DryDelay::Prepare(int numChannels)
{
    const int channels = std::max(numChannels, 2);
    mRings.assign(size_t(channels) * kRingSamples, 0.0);
    mNumChannels = channels;
    mRingSize = kMinRingSamples;
    mWritePos = 0;
}

uint32_t DryDelay::RingFor(int delay) noexcept
{
    return std::min(std::bit_ceil(uint32_t(delay) + uint32_t(kMinRingSamples)), uint32_t(kRingSamples));
}

void DryDelay::Resize(uint32_t newSize) noexcept
{
    const uint32_t kept = std::min(mRingSize, newSize);
    for (int ch = 0; ch < mNumChannels; ++ch) {
        double* ring = mRings.data() + size_t(ch) * kRingSamples;
        // Oldest first, the newest kept at the front, silence after them; then turned so that sample t sits at
        // t mod newSize again.
        std::rotate(ring, ring + (mWritePos & (mRingSize - 1)), ring + mRingSize);
        if (kept < mRingSize)
            std::copy(ring + (mRingSize - kept), ring + mRingSize, ring);
        std::fill(ring + kept, ring + newSize, 0.0);
        const uint32_t oldest = (mWritePos - kept) & (newSize - 1);
        std::rotate(ring, ring + ((newSize - oldest) & (newSize - 1)), ring + newSize);
    }
    mRingSize = newSize;
}

void DryDelay::Record(const double* const* inputs, int numInputs, int start, int count) noexcept
{
    const uint32_t mask = mRingSize - 1;
    for (int ch = 0; ch < mNumChannels; ++ch) {
        double* ring = mRings.data() + size_t(ch) * kRingSamples;
        const double* in = numInputs > 0 ? inputs[std::min(ch, numInputs - 1)] : nullptr;
        // In runs up to the ring's end, so each run is one plain copy.
        uint32_t w = mWritePos & mask;
        for (int done = 0; done < count;) {
            const int run = std::min(count - done, int(mRingSize - w));
            if (in != nullptr)
                std::copy_n(in + start + done, run, ring + w);
            else
                std::fill_n(ring + w, run, 0.0);
            done += run;
            w = (w + uint32_t(run)) & mask;
        }
    }
}

bool DryDelay::Process(const double* const* inputs, int numInputs, double* const* outputs, int numOutputs,
                       int nFrames, int latencySamples, bool isBypassed) noexcept
{
    if (inputs == nullptr)
        numInputs = 0;
    if (outputs == nullptr)
        numOutputs = 0;
    if (nFrames <= 0)
        return isBypassed;

    if (!IsPrepared()) {
        if (!isBypassed)
            return false;
        for (int ch = 0; ch < numOutputs; ++ch) {
            const double* in = numInputs > 0 ? inputs[std::min(ch, numInputs - 1)] : nullptr;
            if (in == nullptr)
                std::fill(outputs[ch], outputs[ch] + nFrames, 0.0);
            else if (in != outputs[ch])
                std::copy(in, in + nFrames, outputs[ch]);
        }
        return true;
    }

    const int delay = std::clamp(latencySamples, 0, kMaxDelaySamples);
    if (const uint32_t size = RingFor(delay); size != mRingSize)
        Resize(size);
    const uint32_t mask = mRingSize - 1;
    // Every ring is written before any output, so an output that shares its buffer with an input (or a mono
    // input feeding two outputs) never reads what it has overwritten. A span holds at most ring - delay
    // samples, so its writes never reach a sample its reads still need.
    const int span = int(mRingSize) - delay;
    for (int start = 0; start < nFrames; start += span) {
        const int count = std::min(span, nFrames - start);
        Record(inputs, numInputs, start, count);
        if (isBypassed) {
            for (int ch = 0; ch < numOutputs; ++ch) {
                const double* ring = mRings.data() + size_t(std::min(ch, mNumChannels - 1)) * kRingSamples;
                double* out = outputs[ch] + start;
                uint32_t r = (mWritePos - uint32_t(delay)) & mask;
                for (int i = 0; i < count; ++i, r = (r + 1) & mask)
                    out[i] = ring[r];
            }
        }
        mWritePos += uint32_t(count);
    }
    return isBypassed;
}

} // namespace nuvel
