#pragma once
// Locale-independent number texts for page messages and display texts: the same bytes whatever the host
// process's locale (printf's %f and %d would follow it). Internal to the kit.
#include <string>

namespace nuvel::text {

// Appends value with exactly `decimals` decimals, like "%.*f" in the C locale. Values that are not finite
// are written as the script literals NaN, Infinity and -Infinity.
void AppendFixed(std::string& out, double value, int decimals);
// AppendFixed for display texts: a value that shows as zero has no sign ("0.0", never "-0.0").
void AppendShown(std::string& out, double value, int decimals);
// The number AppendFixed shows for value with `decimals` decimals, as a value: display functions decide their
// end texts ("Off") on it, so that a shown number never reads back as the end text.
double ShownValue(double value, int decimals);
// Appends value in decimal, like "%d".
void AppendInt(std::string& out, long long value);

} // namespace nuvel::text
