/*
 * Keeps a byte string with one position shared by reads, writes and seeks. The position stays
 * between 0 and the cap but may lie beyond the bytes held, and a call that returns -1 changes
 * neither the bytes nor the position.
 */
#include "tools/nuvel-host/ByteStream.h"

#include <cstring>
#include <new>

namespace nuvel::host {

// A cap below the initial content is raised to its size, so Size() never exceeds the cap.
ByteStream::ByteStream(std::string_view bytes, int64_t capBytes)
    : mBytes(bytes), mCapBytes(capBytes < static_cast<int64_t>(bytes.size()) ? static_cast<int64_t>(bytes.size()) : capBytes)
{
}

int64_t ByteStream::Read(void* buffer, int64_t numBytes) noexcept
{
    if (numBytes < 0 || (numBytes > 0 && !buffer)) return -1;
    const int64_t available = Size() - mPosition; // may be negative after a seek past the end
    const int64_t n = available <= 0 ? 0 : (numBytes < available ? numBytes : available);
    if (n > 0) std::memcpy(buffer, mBytes.data() + mPosition, static_cast<size_t>(n));
    mPosition += n;
    return n;
}

int64_t ByteStream::Write(const void* buffer, int64_t numBytes) noexcept
{
    if (numBytes < 0 || (numBytes > 0 && !buffer)) return -1;
    // Subtracting from the cap cannot overflow, whereas adding a huge numBytes to the position
    // could.
    if (numBytes > mCapBytes - mPosition) return -1; // mPosition <= mCapBytes always holds
    const int64_t end = mPosition + numBytes;
    try {
        // With 4 bytes held and the position at 10, writing 2 bytes zeroes bytes 4 to 9 and leaves
        // a size of 12.
        if (end > Size()) mBytes.resize(static_cast<size_t>(end), '\0');
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (numBytes > 0) std::memcpy(mBytes.data() + mPosition, buffer, static_cast<size_t>(numBytes));
    mPosition = end;
    return numBytes;
}

int64_t ByteStream::Seek(int64_t offset, Origin origin) noexcept
{
    int64_t base = 0;
    switch (origin) {
    case Origin::kStart: base = 0; break;
    case Origin::kCurrent: base = mPosition; break;
    case Origin::kEnd: base = Size(); break;
    default: return -1;
    }
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target)) return -1;
    if (target < 0 || target > mCapBytes) return -1;
    mPosition = target;
    return target;
}

} // namespace nuvel::host
