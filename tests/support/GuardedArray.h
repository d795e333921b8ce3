#pragma once

// Test helper: an array placed at a chosen byte offset from 32-byte alignment, with guard values on both sides
// that reveal stray writes (and, with NaN guards, stray reads that reach a result).

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace nuvel::test {

template <typename T>
class GuardedArray {
public:
    static constexpr int kGuard = 8;

    GuardedArray(int n, int misalignBytes, T guardValue) : mSize(n), mGuardValue(guardValue)
    {
        const size_t count = static_cast<size_t>(n) + 2 * kGuard;
        mStorage.resize(count * sizeof(T) + 64);
        const auto address = reinterpret_cast<uintptr_t>(mStorage.data());
        const uintptr_t aligned = (address + 31) & ~uintptr_t{31};
        std::byte* base = mStorage.data() + (aligned - address) + static_cast<size_t>(misalignBytes);
        mFirst = reinterpret_cast<T*>(base);
        for (size_t i = 0; i < count; ++i)
            new (mFirst + i) T(guardValue);
    }

    T* Data() { return mFirst + kGuard; }
    bool GuardsIntact() const
    {
        for (int i = 0; i < kGuard; ++i) {
            if (!(mFirst[i] == mGuardValue) || !(mFirst[kGuard + mSize + i] == mGuardValue))
                return false;
        }
        return true;
    }

private:
    int mSize;
    T mGuardValue;
    std::vector<std::byte> mStorage;
    T* mFirst = nullptr;
};

}  // namespace nuvel::test
