#pragma once
// The dry path: the first step of every plug-in's processing. It keeps a copy of the input so that the host's
// bypass plays the input delayed by exactly the latency the plug-in reports, and bypassing never shifts the
// track against its neighbours.
//
//   input c (the last connected input when there are fewer, silence when none) --> ring c
//   bypass off: rings recorded, outputs left to the plug-in
//   bypass on:  output c = ring c, latency samples back (latency clamped to 0..65535)
//   before Prepare: bypass copies straight through
//
// A ring holds 65536 samples at most: the largest latency a plug-in of the family reports is 34816 samples
// (VASKO), and 32768 would cut it. Only the part the latency needs is used, though: the smallest power of two
// above latency + kMinRingSamples (65536 at most). Every block records into the ring, and a ring of the full
// size walked by every block of every instance would push the engines' own data out of the caches for nothing.
// When the latency moves to another ring size, the samples the smaller of the two holds are kept in place;
// older ones (needed only by a bypass that begins within a latency of a change) play as silence.
//
// Prepare allocates one ring per channel, at least two; Process never allocates and works in place (an output
// may be the same buffer as an input).
#include <cstdint>
#include <vector>

namespace nuvel {

class DryDelay {
public:
    static constexpr int kRingSamples = 65536;
    static constexpr int kMaxDelaySamples = kRingSamples - 1;
    // What the ring in use holds beyond the latency, at least: also what survives any latency change.
    static constexpr int kMinRingSamples = 256;

    // Allocates and clears max(numChannels, 2) rings. Not on the audio thread; not while Process runs.
    void Prepare(int numChannels);
    bool IsPrepared() const noexcept { return mNumChannels > 0; }
    int NumChannels() const noexcept { return mNumChannels; }

    // Audio thread; no allocation. inputs holds numInputs connected channels, outputs numOutputs channels, each
    // nFrames long. Records every ring; when isBypassed, writes the delayed input to every output and returns
    // true (the caller then returns at once); otherwise leaves the outputs alone and returns false.
    bool Process(const double* const* inputs, int numInputs, double* const* outputs, int numOutputs, int nFrames,
                 int latencySamples, bool isBypassed) noexcept;

private:
    static uint32_t RingFor(int delay) noexcept;
    // Lays the newest samples of the ring in use out for a ring of newSize samples.
    void Resize(uint32_t newSize) noexcept;
    void Record(const double* const* inputs, int numInputs, int start, int count) noexcept;

    std::vector<double> mRings; // mNumChannels x kRingSamples, of which the first mRingSize are in use
    int mNumChannels = 0;
    uint32_t mRingSize = kMinRingSamples;
    // Samples recorded since Prepare (wrapping): sample t of a ring is at t mod mRingSize.
    uint32_t mWritePos = 0;
};

} // namespace nuvel
