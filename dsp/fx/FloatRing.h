#pragma once
// FloatRing: a delay line of 32-bit floats over storage its owner carves from one allocation. The length is
// a power of two, so positions wrap with a mask; samples are computed in double and stored as float.
// "Behind(n)" is the sample written n writes ago (n = 1: the latest); BehindCubic reads between samples. A value beyond the float range is stored
// as the largest float of its sign: an infinity in a feedback line would turn into not-a-number for good.
// No allocation; audio thread.

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dsp/fx/Interpolation.h"

namespace nuvel {

// The smallest power of two at or above n (n >= 1).
constexpr std::uint32_t nextPowerOfTwo(std::uint32_t n) noexcept {
    std::uint32_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Floats to leave after each ring carved from one allocation. Rings of power-of-two lengths laid end to end and
// written in step keep their write positions a multiple of the cache's set stride apart, so they all fall in the
// same few sets and evict each other every sample; five cache lines between rings spread them over the sets.
inline constexpr std::uint32_t kRingStaggerFloats = 5 * 64 / sizeof(float);
// What a ring of `length` takes of the allocation it is carved from, its stagger included.
constexpr std::size_t carvedFloats(std::uint32_t length) noexcept { return std::size_t(length) + kRingStaggerFloats; }

struct FloatRing {
    float* data = nullptr;
    std::uint32_t mask = 0;      // length - 1
    std::uint32_t writePos = 0;  // where the next sample goes

    void Attach(float* storage, std::uint32_t length) noexcept {
        assert(length > 0 && (length & (length - 1)) == 0);
        data = storage;
        mask = length - 1;
        writePos = 0;
    }
    // Attaches the ring at `next` and moves `next` past it and its stagger (see carvedFloats).
    void Carve(float*& next, std::uint32_t length) noexcept {
        Attach(next, length);
        next += carvedFloats(length);
    }
    std::uint32_t Length() const noexcept { return mask + 1; }

    void Write(double x) noexcept {
        data[writePos] = static_cast<float>(std::clamp(x, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
        writePos = (writePos + 1) & mask;
    }
    double Behind(std::uint32_t n) const noexcept { return data[(writePos - n) & mask]; }
    // The signal `position` writes ago (at least 2 when it has a fraction): a whole position is the stored
    // sample itself, a fractional one the cubic through the samples one newer and one and two older.
    double BehindCubic(double position) const noexcept {
        const double whole = std::floor(position);
        const std::uint32_t n = static_cast<std::uint32_t>(whole);
        const double x = Behind(n);
        const double fraction = position - whole;
        if (fraction == 0.0) return x;
        return catmullRom(Behind(n - 1), x, Behind(n + 1), Behind(n + 2), fraction);
    }

    // Zeroes the newest `count` samples (at most the whole ring): all a read of up to `count` behind can reach.
    void ClearBehind(std::uint32_t count) noexcept {
        count = std::min(count, Length());
        const std::uint32_t start = (writePos - count) & mask;
        const std::uint32_t firstPart = std::min(count, Length() - start);
        std::fill(data + start, data + start + firstPart, 0.0f);
        std::fill(data, data + (count - firstPart), 0.0f);
    }
    void Clear() noexcept {
        std::fill(data, data + Length(), 0.0f);
        writePos = 0;
    }
};

}  // namespace nuvel
