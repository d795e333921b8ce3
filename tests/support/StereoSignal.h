#pragma once
// Test helper: a stereo signal as two vectors, and the impulses and seeded noise the engine tests feed.

#include <cstddef>
#include <random>
#include <vector>

namespace nuvel::test {

struct Stereo {
    std::vector<double> left, right;
    explicit Stereo(std::size_t frames = 0) : left(frames, 0.0), right(frames, 0.0) {}
    std::size_t Frames() const { return left.size(); }
};

// An impulse of the given heights at sample `at`, silence elsewhere.
inline Stereo Impulse(std::size_t frames, double left = 1.0, double right = 1.0, std::size_t at = 0) {
    Stereo s(frames);
    s.left[at] = left;
    s.right[at] = right;
    return s;
}

// Uniform noise in -amplitude .. amplitude, the two sides drawn alternately from one seeded generator.
inline Stereo Noise(std::size_t frames, double amplitude, unsigned seed = 7) {
    Stereo s(frames);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    for (std::size_t i = 0; i < frames; ++i) {
        s.left[i] = dist(rng);
        s.right[i] = dist(rng);
    }
    return s;
}

}  // namespace nuvel::test
