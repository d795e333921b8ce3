#pragma once
// A growable byte buffer for state, presets and page payloads. Numbers are stored little-endian whatever
// the machine. Readers take a start position and return the position after what they read, or -1 when
// the read would pass the end (or the position is negative); a failed read leaves its output untouched.
// Lengths are checked in 64-bit arithmetic; a chunk never grows beyond kMaxSize bytes.
//
// Not thread-safe; writers allocate, readers never do (except GetStr, which fills a std::string).
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace nuvel {

class IByteChunk {
public:
    static constexpr int64_t kMaxSize = int64_t(1) << 30; // 1 GiB: far above any state, far below INT_MAX
    static constexpr int kMaxStringLength = 1 << 24;       // GetStr refuses longer strings

    IByteChunk() = default;

    // Appends size bytes; returns the new size, or -1 (nothing appended) for a negative size, null data with
    // size > 0, or a result above kMaxSize.
    int PutBytes(const void* data, int size);

    // Appends one number, little-endian.
    template <class T>
    int Put(const T* value)
    {
        static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, "numbers only");
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, value, sizeof(T));
        if constexpr (std::endian::native == std::endian::big)
            Reverse(bytes, sizeof(T));
        return PutBytes(bytes, int(sizeof(T)));
    }

    // Appends a 32-bit length and the bytes of text (no terminator).
    int PutStr(const char* text);
    int PutStr(const std::string& text);

    // Appends another chunk's bytes.
    int PutChunk(const IByteChunk& other);

    // Copies size bytes at startPos into out; returns startPos + size, or -1.
    int GetBytes(void* out, int size, int startPos) const;

    // Reads one little-endian number at startPos; returns the next position, or -1.
    template <class T>
    int Get(T* value, int startPos) const
    {
        static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, "numbers only");
        uint8_t bytes[sizeof(T)];
        const int next = GetBytes(bytes, int(sizeof(T)), startPos);
        if (next < 0)
            return -1;
        if constexpr (std::endian::native == std::endian::big)
            Reverse(bytes, sizeof(T));
        std::memcpy(value, bytes, sizeof(T));
        return next;
    }

    // Reads a string written by PutStr; -1 for a negative or oversized length or one that passes the end.
    int GetStr(std::string& out, int startPos) const;

    int Size() const { return int(mBytes.size()); }
    // Grows (new bytes zero) or shrinks; returns the new size, or -1 (unchanged) outside 0..kMaxSize.
    int Resize(int newSize);
    void Clear() { mBytes.clear(); }
    void Reserve(int size);

    uint8_t* GetData() { return mBytes.data(); }
    const uint8_t* GetData() const { return mBytes.data(); }

    bool IsEqual(const IByteChunk& other) const { return mBytes == other.mBytes; }

private:
    int PutStrBytes(std::string_view text);

    static void Reverse(uint8_t* bytes, size_t n)
    {
        for (size_t i = 0; i < n / 2; ++i) {
            const uint8_t t = bytes[i];
            bytes[i] = bytes[n - 1 - i];
            bytes[n - 1 - i] = t;
        }
    }

    std::vector<uint8_t> mBytes;
};

} // namespace nuvel
