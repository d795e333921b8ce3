/*
 * Converts raw bytes to Base64 text and back. Encoding grows the string once to its final length
 * and fills it in place, three bytes to four characters, with a padded group for one or two bytes
 * left over. Decoding strips the padding, refuses impossible lengths, then collects six bits per
 * character and hands its result over only when every character was valid.
 */
#include "kit/Base64.h"

namespace nuvel {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet. "=" also gives -1, so padding in the middle of a text makes Base64Decode
// fail.
int DecodeChar(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

void Base64EncodeAppend(std::string& out, const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    const size_t start = out.size();
    out.resize(start + Base64EncodedLength(numBytes));
    char* dst = out.data() + start;
    size_t i = 0;
    for (; i + 3 <= numBytes; i += 3) {
        const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        *dst++ = kAlphabet[(v >> 18) & 63];
        *dst++ = kAlphabet[(v >> 12) & 63];
        *dst++ = kAlphabet[(v >> 6) & 63];
        *dst++ = kAlphabet[v & 63];
    }
    // One byte left, 0x4D, becomes "TQ==": its upper six bits give 19 (T), its lower two, shifted
    // up by four, give 16 (Q).
    const size_t rest = numBytes - i;
    if (rest > 0) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (rest == 2)
            v |= uint32_t(bytes[i + 1]) << 8;
        *dst++ = kAlphabet[(v >> 18) & 63];
        *dst++ = kAlphabet[(v >> 12) & 63];
        *dst++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *dst++ = '=';
    }
}

std::string Base64Encode(const void* data, size_t numBytes)
{
    std::string out;
    Base64EncodeAppend(out, data, numBytes);
    return out;
}

bool Base64Decode(std::string_view text, std::vector<uint8_t>& out, size_t maxTextLength)
{
    // Cleared first, so that every refusal below leaves out empty.
    out.clear();
    if (text.size() > maxTextLength)
        return false;
    size_t length = text.size();
    // Padding: at most two "=" and only at the very end, completing a group of four.
    size_t padding = 0;
    while (length > 0 && text[length - 1] == '=' && padding < 2) {
        --length;
        ++padding;
    }
    // Padding may be absent but not incomplete: "TQ==" and "TQ" pass, "TQ=" does not.
    if (padding > 0 && text.size() % 4 != 0)
        return false;
    // A single character over carries six bits, too few for a byte.
    if (length % 4 == 1)
        return false;
    std::vector<uint8_t> bytes;
    bytes.reserve(length / 4 * 3 + 2);
    uint32_t accumulator = 0;
    int bits = 0;
    for (size_t i = 0; i < length; ++i) {
        const int v = DecodeChar(text[i]);
        if (v < 0)
            return false;
        // Bytes already taken stay in the upper bits and shift out of the unsigned value; the mask
        // below keeps them out of the result.
        accumulator = (accumulator << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(uint8_t((accumulator >> bits) & 0xFF));
        }
    }
    out = std::move(bytes);
    return true;
}

} // namespace nuvel
