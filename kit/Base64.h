#pragma once
// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding: n bytes encode to 4 * ceil(n / 3)
// characters. Used for binary payloads of page messages in both directions. Any thread; allocates.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nuvel {

constexpr size_t Base64EncodedLength(size_t numBytes) { return 4 * ((numBytes + 2) / 3); }

std::string Base64Encode(const void* data, size_t numBytes);
// Appends the encoding to out (no terminator).
void Base64EncodeAppend(std::string& out, const void* data, size_t numBytes);

// Strict decoder: only the standard alphabet; "=" padding only at the end (at most two); the padding may be
// left out. Fails (false, out emptied) on any other character, a dangling single character, or input above
// maxTextLength characters.
bool Base64Decode(std::string_view text, std::vector<uint8_t>& out, size_t maxTextLength = size_t(1) << 28);

} // namespace nuvel
