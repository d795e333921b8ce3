#pragma once
// Fixed-seed random numbers for test signals, parameter values and garbage states. Our own generator (SplitMix64)
// rather than the standard distributions, whose results differ between standard libraries: a seed gives the same
// values in the Linux and the Windows build.
#include <cstdint>

namespace nuvel::host {

class Rng {
public:
    explicit Rng(uint64_t seed) noexcept : mState(seed) {}

    uint64_t NextU64() noexcept
    {
        uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1): the top 53 bits.
    double NextUnit() noexcept { return static_cast<double>(NextU64() >> 11) * 0x1.0p-53; }
    // Uniform in [-1, 1).
    double NextSigned() noexcept { return 2.0 * NextUnit() - 1.0; }
    // Uniform in [0, bound); bound > 0.
    uint64_t NextBelow(uint64_t bound) noexcept { return NextU64() % bound; }

private:
    uint64_t mState;
};

} // namespace nuvel::host
