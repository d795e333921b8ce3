#pragma once
// Reading a value as people type it into a host's parameter field, and as the parameters show it: a number, a
// unit, and notes in parentheses ("6.0 kHz", "-12.5 dB", "4.00:1", "25.0 (1.73 oct) %", "3.00 (400 us)").
//
// The number: an optional sign, digits with one decimal point or a decimal comma ("6,5"), an optional exponent;
// never the host's locale (the same text reads the same under any C or C++ locale). A comma followed by exactly
// three digits is refused, since it may be a thousands separator ("1,000"). Words such as "inf" are not numbers.
//
// The unit, after the number: none (the number is in the value's unit), the value's unit, or another unit of the
// same kind, scaled to it: Hz and kHz; us, ms and s; st and cents; dB, dBFS and dBTP. A unit of another kind, or
// any unit for a value without one, is refused, so that a typed "2 s" never sets 2 of something else. Notes in
// parentheses are read past. Letter case does not matter.
//
// Texts longer than kMaxValueTextBytes are refused unread. No allocation.
#include <cstddef>
#include <string_view>

namespace nuvel {

inline constexpr size_t kMaxValueTextBytes = 256;

// The value text reads in `unit` (the value's own unit, "" for none). False when it is not such a text.
bool ReadValueText(std::string_view text, std::string_view unit, double& value) noexcept;

// Text without blanks (spaces, tabs, line ends) at either end.
std::string_view TrimBlanks(std::string_view text) noexcept;
// Equal ignoring ASCII letter case and blanks ("60hz" and "60 Hz").
bool SameLooseText(std::string_view a, std::string_view b) noexcept;

} // namespace nuvel
