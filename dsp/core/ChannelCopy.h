#pragma once
// The channels an engine does not process pass unchanged: each from `first` on is copied from input to output
// when the two buffers differ. No allocation; audio thread.

#include <cstddef>
#include <cstring>

namespace nuvel {

inline void copyChannelsFrom(int first, const double* const* in, double* const* out, int numChannels,
                             int numFrames) noexcept
{
    for (int ch = first; ch < numChannels; ++ch)
        if (in[ch] != out[ch]) std::memcpy(out[ch], in[ch], sizeof(double) * static_cast<size_t>(numFrames));
}

}  // namespace nuvel
