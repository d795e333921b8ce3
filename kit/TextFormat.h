#pragma once
// Locale-independent number texts for page messages and display texts: the same bytes whatever the host
// process's locale (printf's %f and %d would follow it). Internal to the kit.
#include <string>

namespace nuvel::text {

// Appends value with exactly `decimals` decimals, like "%.*f" in the C locale. Values that are not finite
// are written as the script literals NaN, Infinity and -Infinity.
void AppendFixed(std::string& out, double value, int decimals);
// Appends value in decimal, like "%d".
void AppendInt(std::string& out, long long value);

} // namespace nuvel::text
