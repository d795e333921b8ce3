#pragma once
// Rendering helpers for the dynamics engines' tests: stereo signals processed in blocks of a given size.

#include <algorithm>
#include <vector>

namespace nuvel::test {

struct Stereo {
    std::vector<double> left, right;
};

inline Stereo stereoOf(const std::vector<double>& both) { return {both, both}; }

// Engine::Process over the whole signal in calls of `block` frames (out of place).
template <class Engine>
Stereo render(Engine& engine, const Stereo& in, int block)
{
    const int length = static_cast<int>(in.left.size());
    Stereo out{std::vector<double>(length), std::vector<double>(length)};
    for (int at = 0; at < length; at += block) {
        const int n = std::min(block, length - at);
        const double* ins[2] = {in.left.data() + at, in.right.data() + at};
        double* outs[2] = {out.left.data() + at, out.right.data() + at};
        engine.Process(ins, outs, 2, n);
    }
    return out;
}

}  // namespace nuvel::test
