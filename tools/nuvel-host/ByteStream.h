#pragma once
// The memory behind the host's state streams. Reads never go past the bytes written; every position and length
// is checked in 64-bit arithmetic; the stream never grows beyond its capacity cap (a plug-in that writes without
// end is stopped there, not by running the host out of memory). The binary-interface adapters (Vst3Host.h) turn
// these results into the interface's result codes.
#include <cstdint>
#include <string>
#include <string_view>

namespace nuvel::host {

class ByteStream {
public:
    static constexpr int64_t kDefaultCapBytes = int64_t{256} << 20;
    enum class Origin { kStart, kCurrent, kEnd };

    explicit ByteStream(int64_t capBytes = kDefaultCapBytes) : mCapBytes(capBytes < 0 ? 0 : capBytes) {}
    ByteStream(std::string_view bytes, int64_t capBytes = kDefaultCapBytes);

    // Copies up to numBytes from the position into buffer and advances; returns the count copied (0 at or past the
    // end), or -1 for a negative count or a null buffer with a positive count.
    int64_t Read(void* buffer, int64_t numBytes) noexcept;
    // Writes all numBytes at the position (zero-filling a gap left by a seek past the end) and advances; returns
    // numBytes, or -1 (nothing written) for bad arguments, or when the result would exceed the cap.
    int64_t Write(const void* buffer, int64_t numBytes) noexcept;
    // Moves the position; returns the new position, or -1 (position unchanged) when it would be negative,
    // above the cap, or the arithmetic overflows. Seeking past the end is allowed (reads there return 0).
    int64_t Seek(int64_t offset, Origin origin) noexcept;
    int64_t Tell() const noexcept { return mPosition; }
    int64_t Size() const noexcept { return static_cast<int64_t>(mBytes.size()); }

    const std::string& Bytes() const noexcept { return mBytes; }

private:
    std::string mBytes;
    int64_t mPosition = 0;
    int64_t mCapBytes;
};

} // namespace nuvel::host
