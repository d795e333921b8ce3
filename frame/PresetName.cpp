/*
 * Rebuilds a text one UTF-8 sequence at a time, so that the result is short, well formed and
 * evenly spaced. A pass of the loop decodes a sequence, then drops it, notes it as white space or
 * appends its original bytes. White space is held back as a pending flag and written just before
 * the next kept character, which trims both ends and collapses runs.
 */
#include "frame/PresetName.h"

#include <cstdint>

namespace nuvel {

std::string SanitizeName(std::string_view text)
{
    std::string out;
    bool isSpacePending = false;
    size_t pos = 0;
    while (pos < text.size()) {
        const auto lead = static_cast<uint8_t>(text[pos]);
        size_t length = 0;
        uint32_t codePoint = 0;
        if (lead < 0x80) {
            length = 1;
            codePoint = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            ++pos; // stray continuation byte or 0xF8..0xFF
            continue;
        }
        if (length > text.size() - pos)
            break;
        bool isWellFormed = true;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[pos + k]);
            if ((next & 0xC0) != 0x80) {
                isWellFormed = false;
                break;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (!isWellFormed) {
            // Skips the lead byte alone, so the byte that broke the sequence is looked at again:
            // C3 41 loses C3 and keeps "A".
            ++pos;
            continue;
        }
        const std::string_view sequence = text.substr(pos, length);
        pos += length;
        static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, below the 0x80 a two-byte form must reach; pos is already past it,
        // so both bytes go.
        if (codePoint < kSmallest[length] || codePoint > 0x10FFFF)
            continue; // overlong or beyond Unicode
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
            continue;
        if (codePoint == 0x09 || codePoint == 0x0A || codePoint == 0x0D || codePoint == 0x20 || codePoint == 0xA0) {
            isSpacePending = !out.empty();
            continue;
        }
        if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0x2028 ||
            codePoint == 0x2029)
            continue;
        // Counts the pending space with the character: at 62 bytes, a space and a letter would
        // make 64, so neither is written and no trailing space is left.
        const size_t needed = out.size() + (isSpacePending ? 1 : 0) + length;
        if (needed > kMaxNameBytes)
            break;
        if (isSpacePending)
            out += ' ';
        out += sequence;
        isSpacePending = false;
    }
    return out;
}

} // namespace nuvel
