/*
 * Allocates each bus's channels up front in 32 and 64 bits, beside tables of pointers to them,
 * then fills, clears and inspects those samples in place. After construction no sample vector may
 * be resized, or the stored pointers would dangle. The active sample size picks which copy
 * SetInput writes and OutputIsSubnormal reads, while clearing covers both.
 */
#include "tools/nuvel-host/AudioBuffers.h"

#include <algorithm>
#include <cstring>

namespace nuvel::host {

std::vector<AudioBuffers::Bus> AudioBuffers::MakeBuses(const std::vector<BusDescription>& buses, int maxFrames)
{
    std::vector<Bus> out(buses.size());
    for (size_t b = 0; b < buses.size(); ++b) {
        // A negative count becomes 0 here; cast straight to size_t it would turn into a huge size.
        const auto numChannels = static_cast<size_t>(std::max(0, buses[b].numChannels));
        // At least one frame, so every pointer is valid even for a zero-frame block.
        const auto frames = static_cast<size_t>(std::max(1, maxFrames));
        out[b].data32.assign(numChannels, std::vector<float>(frames, 0.0f));
        out[b].data64.assign(numChannels, std::vector<double>(frames, 0.0));
        for (size_t ch = 0; ch < numChannels; ++ch) {
            out[b].pointers32.push_back(out[b].data32[ch].data());
            out[b].pointers64.push_back(out[b].data64[ch].data());
        }
    }
    return out;
}

AudioBuffers::AudioBuffers(const std::vector<BusDescription>& inputs, const std::vector<BusDescription>& outputs, int maxFrames)
    : mInputs(MakeBuses(inputs, maxFrames)), mOutputs(MakeBuses(outputs, maxFrames)), mMaxFrames(maxFrames)
{
}

// The caller keeps numFrames within the allocated length; the copy in the inactive size keeps its
// old samples.
void AudioBuffers::SetInput(int bus, int ch, const double* samples, int numFrames)
{
    Bus& b = mInputs[bus];
    if (mIs64) {
        std::copy(samples, samples + numFrames, b.data64[ch].begin());
    } else {
        for (int i = 0; i < numFrames; ++i) b.data32[ch][i] = static_cast<float>(samples[i]);
    }
}

void AudioBuffers::ClearInputs(int numFrames)
{
    for (Bus& b : mInputs) {
        for (auto& ch : b.data32) std::fill(ch.begin(), ch.begin() + numFrames, 0.0f);
        for (auto& ch : b.data64) std::fill(ch.begin(), ch.begin() + numFrames, 0.0);
    }
}

void AudioBuffers::ClearOutputs()
{
    for (Bus& b : mOutputs) {
        for (auto& ch : b.data32) std::fill(ch.begin(), ch.end(), 0.0f);
        for (auto& ch : b.data64) std::fill(ch.begin(), ch.end(), 0.0);
    }
}

bool AudioBuffers::OutputIsSubnormal(int bus, int ch, int frame) const noexcept
{
    const Bus& b = mOutputs[bus];
    if (mIs64) {
        uint64_t bits;
        std::memcpy(&bits, &b.data64[ch][frame], sizeof bits);
        // An exponent field of zero with a nonzero fraction marks a subnormal. The masks leave out
        // the sign, so 0.0 and -0.0 both give false and -3e-310 gives true.
        return (bits & 0x7FF0000000000000ull) == 0 && (bits & 0x000FFFFFFFFFFFFFull) != 0;
    }
    uint32_t bits;
    std::memcpy(&bits, &b.data32[ch][frame], sizeof bits);
    return (bits & 0x7F800000u) == 0 && (bits & 0x007FFFFFu) != 0;
}

} // namespace nuvel::host
