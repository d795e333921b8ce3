#pragma once
// Text in and out of the VST 3 interface: UTF-8 (ours) to and from the host's fixed UTF-16 buffers, and 8-bit
// copies into the factory's fixed char fields. Every copy is bounded by the destination's capacity and always
// terminated; a truncation never splits a character. No allocation except the std::string returned.

#include "kit/vst3/Vst3Abi.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace nuvel::vst3 {

// Copies text into a char field of `capacity` bytes (including the terminator), cut at `capacity - 1` bytes
// without splitting a UTF-8 sequence.
inline void CopyToFixed(char8* dst, std::size_t capacity, std::string_view text) noexcept {
    if (dst == nullptr || capacity == 0) return;
    std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(dst, text.data(), n);
    std::memset(dst + n, 0, capacity - n);
}

// Decodes one code point at text[i], advancing i; malformed input gives U+FFFD and skips one byte.
inline char32_t DecodeUtf8(std::string_view text, std::size_t& i) noexcept {
    const auto b0 = static_cast<unsigned char>(text[i]);
    auto cont = [&](std::size_t k) -> int {
        if (i + k >= text.size()) return -1;
        const auto b = static_cast<unsigned char>(text[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (b0 < 0x80) { ++i; return b0; }
    int len = 0;
    char32_t cp = 0, minimum = 0;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; minimum = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; minimum = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; minimum = 0x10000; }
    else { ++i; return 0xFFFD; }
    for (int k = 1; k < len; ++k) {
        const int c = cont(static_cast<std::size_t>(k));
        if (c < 0) { ++i; return 0xFFFD; }
        cp = (cp << 6) | static_cast<char32_t>(c);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return 0xFFFD; }
    i += static_cast<std::size_t>(len);
    return cp;
}

// Copies UTF-8 text into a UTF-16 buffer of `capacity` units (including the terminator).
inline void CopyToUtf16(char16* dst, std::size_t capacity, std::string_view utf8) noexcept {
    if (dst == nullptr || capacity == 0) return;
    std::size_t out = 0, i = 0;
    while (i < utf8.size()) {
        const char32_t cp = DecodeUtf8(utf8, i);
        const std::size_t units = cp >= 0x10000 ? 2 : 1;
        if (out + units > capacity - 1) break;
        if (units == 2) {
            dst[out++] = static_cast<char16>(0xD800 + ((cp - 0x10000) >> 10));
            dst[out++] = static_cast<char16>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            dst[out++] = static_cast<char16>(cp);
        }
    }
    for (std::size_t k = out; k < capacity; ++k) dst[k] = 0;
}

// Reads a NUL-terminated UTF-16 text of at most `maxUnits` units as UTF-8; lone surrogates become U+FFFD.
inline std::string Utf16ToUtf8(const char16* src, std::size_t maxUnits = 4096) {
    std::string out;
    if (src == nullptr) return out;
    auto put = [&out](char32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    for (std::size_t i = 0; i < maxUnits && src[i] != 0; ++i) {
        const char32_t u = src[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < maxUnits && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
            put(0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(src[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            put(0xFFFD);
        } else {
            put(u);
        }
    }
    return out;
}

} // namespace nuvel::vst3
