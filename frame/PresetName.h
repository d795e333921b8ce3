#pragma once
// The one rule that cleans a preset name, shared by the state reader, the factory presets and the preset files.
// The page's preset script applies the same rule, so both sides agree byte for byte.
#include <string>
#include <string_view>

namespace nuvel {

inline constexpr size_t kMaxNameBytes = 63; // a 64-byte buffer with its terminator holds any clean name

// Well-formed UTF-8 only, white space trimmed and inner runs collapsed to one space, control characters and
// separators dropped, at most kMaxNameBytes bytes cut at a code point boundary. Empty: not a usable name.
std::string SanitizeName(std::string_view text);

} // namespace nuvel
