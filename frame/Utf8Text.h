#pragma once
// Byte texts that cross into JSON: the JSON writer refuses bytes that are not well-formed UTF-8, so a text from
// outside is checked before it is kept, and a cut never splits a character. Any thread; no allocation.
#include <cstddef>
#include <string_view>

namespace nuvel {

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, surrogates or code points
// beyond U+10FFFF.
bool IsValidUtf8(std::string_view text) noexcept;

// The longest start of a well-formed text that has at most maxBytes bytes and ends on a character boundary.
std::string_view CutUtf8(std::string_view text, std::size_t maxBytes) noexcept;

} // namespace nuvel
