#pragma once
// MonoScratch: one input channel run through a two-channel engine as two identical channels. The copy lives in
// a scratch that the owner sizes in its prepare step; a call longer than the scratch is cut into pieces of the
// scratch's length, so no host block can write past it.
//
//   in --------------------------> ins[0] --+
//   in --copy (piece by piece)---> ins[1] --+--> engine.Process(ins, outs, 2, piece) --> out[0], out[1]
//
// The engine must read every channel's sample before it writes any output of that sample (in-place use).
// Prepare allocates; Run allocates nothing; audio thread after Prepare.

#include <algorithm>
#include <cstring>
#include <vector>

namespace nuvel {

class MonoScratch {
public:
    static constexpr int kDefaultFrames = 8192;

    // Room for max(1, maxFrames) samples (kDefaultFrames when maxFrames is not above 0). Allocates.
    void Prepare(int maxFrames) { mCopy.assign(static_cast<size_t>(maxFrames > 0 ? maxFrames : kDefaultFrames), 0.0); }
    int Frames() const noexcept { return static_cast<int>(mCopy.size()); }

    // engine.Process(const double* const* ins, double* const* outs, int numChannels, int numFrames) per piece.
    template <class Engine>
    void Run(Engine& engine, const double* in, double* const* out, int numFrames) noexcept
    {
        const int piece = Frames();
        if (piece <= 0) return;
        for (int at = 0; at < numFrames; at += piece) {
            const int n = std::min(piece, numFrames - at);
            std::memcpy(mCopy.data(), in + at, sizeof(double) * static_cast<size_t>(n));
            const double* ins[2] = {in + at, mCopy.data()};
            double* outs[2] = {out[0] + at, out[1] + at};
            engine.Process(ins, outs, 2, n);
        }
    }

private:
    std::vector<double> mCopy;
};

}  // namespace nuvel
