#pragma once

// FixedDelay: a whole-sample delay of a compile-time length inside a power-of-two ring. Each sample is written
// at the position and the value of `Delay` writes ago is read from Size - Delay slots ahead. Plain value; no
// allocation; audio thread.

#include <cstdint>

namespace nuvel {

template <int Size, int Delay>
struct FixedDelay {
    static_assert((Size & (Size - 1)) == 0 && Delay > 0 && Delay < Size);

    double slots[Size] = {};
    int32_t pos = 0;

    double Process(double x) noexcept
    {
        slots[pos] = x;
        const double delayed = slots[(pos + Size - Delay) & (Size - 1)];
        pos = (pos + 1) & (Size - 1);
        return delayed;
    }
    void Clear() noexcept { *this = FixedDelay{}; }
};

}  // namespace nuvel
