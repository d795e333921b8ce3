#pragma once

// Test helper: seeded uniform noise in -1 .. 1.

#include <cstdint>
#include <random>
#include <vector>

namespace nuvel::test {

inline std::vector<double> RealNoise(int n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(static_cast<size_t>(n));
    for (auto& x : v)
        x = dist(rng);
    return v;
}

}  // namespace nuvel::test
