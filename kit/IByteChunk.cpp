/*
 * A byte buffer written by appending and read by position. Writers return the new total size and
 * readers the position after what they read, so each result can feed the next read; -1 means
 * refused, with the buffer or the output left as it was. Strings are stored as a 32-bit length and
 * then their bytes, without a terminator.
 */
#include "kit/IByteChunk.h"

namespace nuvel {

int IByteChunk::PutBytes(const void* data, int size)
{
    if (size < 0 || (data == nullptr && size > 0))
        return -1;
    // Summed in 64 bits, so the total cannot overflow int before it meets the cap.
    const int64_t newSize = int64_t(mBytes.size()) + int64_t(size);
    if (newSize > kMaxSize)
        return -1;
    const auto* bytes = static_cast<const uint8_t*>(data);
    mBytes.insert(mBytes.end(), bytes, bytes + size);
    return int(newSize);
}

// A null pointer is stored as an empty string.
int IByteChunk::PutStr(const char* text) { return PutStrBytes(text ? std::string_view(text) : std::string_view()); }

int IByteChunk::PutStr(const std::string& text) { return PutStrBytes(text); }

int IByteChunk::PutStrBytes(std::string_view text)
{
    // Checks prefix and text together, so a refusal never leaves a length without its text.
    if (text.size() > size_t(kMaxStringLength) || int64_t(mBytes.size()) + 4 + int64_t(text.size()) > kMaxSize)
        return -1;
    const int32_t length = int32_t(text.size());
    Put(&length);
    return PutBytes(text.data(), int(text.size()));
}

int IByteChunk::PutChunk(const IByteChunk& other)
{
    // Inserting a vector's own range into itself is undefined, since growth may move the storage;
    // hence the copy.
    if (&other == this) {
        const std::vector<uint8_t> copy = mBytes;
        return PutBytes(copy.data(), int(copy.size()));
    }
    return PutBytes(other.mBytes.data(), other.Size());
}

int IByteChunk::GetBytes(void* out, int size, int startPos) const
{
    if (startPos < 0 || size < 0 || (out == nullptr && size > 0))
        return -1;
    const int64_t end = int64_t(startPos) + int64_t(size);
    if (end > int64_t(mBytes.size()))
        return -1;
    if (size > 0)
        std::memcpy(out, mBytes.data() + startPos, size_t(size));
    return int(end);
}

int IByteChunk::GetStr(std::string& out, int startPos) const
{
    int32_t length = 0;
    const int pos = Get(&length, startPos);
    if (pos < 0 || length < 0 || length > kMaxStringLength)
        return -1;
    // The stored length may exceed the data: position 4 plus length 5 in an 8-byte chunk gives 9,
    // refused.
    const int64_t end = int64_t(pos) + int64_t(length);
    if (end > int64_t(mBytes.size()))
        return -1;
    out.assign(reinterpret_cast<const char*>(mBytes.data()) + pos, size_t(length));
    return int(end);
}

int IByteChunk::Resize(int newSize)
{
    if (newSize < 0 || int64_t(newSize) > kMaxSize)
        return -1;
    // Growth is filled with zeros; shrinking drops the tail.
    mBytes.resize(size_t(newSize), 0);
    return newSize;
}

void IByteChunk::Reserve(int size)
{
    if (size > 0 && int64_t(size) <= kMaxSize)
        mBytes.reserve(size_t(size));
}

} // namespace nuvel
