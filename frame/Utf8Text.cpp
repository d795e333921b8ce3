#include "frame/Utf8Text.h"

#include <cstdint>

namespace nuvel {

namespace {

// The well-formed byte sequences by their first byte: how many continuation bytes follow and the range of the
// first of them (the others are 80..BF). The narrowed ranges rule out overlong forms, surrogates and code
// points beyond U+10FFFF.
struct Lead {
    uint8_t firstByteLow, firstByteHigh;
    int numFollowing;
    uint8_t nextLow, nextHigh;
};
constexpr Lead kLeads[] = {
    {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF}, {0xE1, 0xEC, 2, 0x80, 0xBF},
    {0xED, 0xED, 2, 0x80, 0x9F}, {0xEE, 0xEF, 2, 0x80, 0xBF}, {0xF0, 0xF0, 3, 0x90, 0xBF},
    {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F},
};

const Lead* LeadOf(uint8_t byte) noexcept
{
    for (const Lead& lead : kLeads)
        if (byte >= lead.firstByteLow && byte <= lead.firstByteHigh)
            return &lead;
    return nullptr;
}

} // namespace

bool IsValidUtf8(std::string_view text) noexcept
{
    size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = uint8_t(text[pos++]);
        if (byte < 0x80)
            continue;
        const Lead* lead = LeadOf(byte);
        if (!lead || size_t(lead->numFollowing) > text.size() - pos)
            return false;
        const auto next = uint8_t(text[pos]);
        if (next < lead->nextLow || next > lead->nextHigh)
            return false;
        for (int k = 1; k < lead->numFollowing; ++k)
            if ((uint8_t(text[pos + size_t(k)]) & 0xC0) != 0x80)
                return false;
        pos += size_t(lead->numFollowing);
    }
    return true;
}

std::string_view CutUtf8(std::string_view text, std::size_t maxBytes) noexcept
{
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    // Back over the continuation bytes of a character the cut would split.
    while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace nuvel
