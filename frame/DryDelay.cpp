#include "frame/DryDelay.h"

#include <algorithm>

namespace nuvel {

void DryDelay::Prepare(int numChannels)
{
    const int channels = std::max(numChannels, 2);
    mRings.assign(size_t(channels) * kRingSamples, 0.0);
    mNumChannels = channels;
    mWritePos = 0;
}

void DryDelay::Record(const double* const* inputs, int numInputs, int start, int count) noexcept
{
    for (int ch = 0; ch < mNumChannels; ++ch) {
        double* ring = mRings.data() + size_t(ch) * kRingSamples;
        const double* in = numInputs > 0 ? inputs[std::min(ch, numInputs - 1)] : nullptr;
        // In runs up to the ring's end, so each run is one plain copy.
        uint32_t w = mWritePos;
        for (int done = 0; done < count;) {
            const int run = std::min(count - done, int(kRingSamples - w));
            if (in != nullptr)
                std::copy_n(in + start + done, run, ring + w);
            else
                std::fill_n(ring + w, run, 0.0);
            done += run;
            w = (w + uint32_t(run)) & kRingMask;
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
    // Every ring is written before any output, so an output that shares its buffer with an input (or a mono
    // input feeding two outputs) never reads what it has overwritten. A span holds at most kRingSamples - delay
    // samples, so its writes never reach a sample its reads still need.
    const int span = kRingSamples - delay;
    for (int start = 0; start < nFrames; start += span) {
        const int count = std::min(span, nFrames - start);
        Record(inputs, numInputs, start, count);
        if (isBypassed) {
            for (int ch = 0; ch < numOutputs; ++ch) {
                const double* ring = mRings.data() + size_t(std::min(ch, mNumChannels - 1)) * kRingSamples;
                double* out = outputs[ch] + start;
                uint32_t r = (mWritePos - uint32_t(delay)) & kRingMask;
                for (int i = 0; i < count; ++i, r = (r + 1) & kRingMask)
                    out[i] = ring[r];
            }
        }
        mWritePos = (mWritePos + uint32_t(count)) & kRingMask;
    }
    return isBypassed;
}

} // namespace nuvel
