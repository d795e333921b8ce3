#pragma once
// Text helpers of the test host: fixed 8-bit fields and numbers written and read independently of the C locale.
// (UTF-16 text of the VST 3 interface goes through kit/vst3/Vst3Strings.h.)
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvel::host {

// Reads a fixed 8-bit field (no terminator needed when full).
std::string FixedText(const char* field, size_t capacity);

// Shortest text that reads back to the same double ("0.5", "-70", "1e-05").
std::string FormatNumber(double value);
// At most 10 significant digits, for people ("1000" where FormatNumber gives "999.9999999999999").
std::string FormatForDisplay(double value);
// Whole text must be a number (leading/trailing blanks allowed); no locale, no hex.
std::optional<double> ParseNumber(std::string_view text);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The names nearest to a mistyped one, at most count, best first: names that hold it (letter case aside) before
// the others, then by edit distance without case, then in list order.
std::vector<std::string> NearestNames(std::string_view query, const std::vector<std::string>& names, size_t count);

} // namespace nuvel::host
