/*
 * Builds number texts on to_chars and from_chars, which ignore the locale. The other two
 * floating-point functions work on the text of AppendFixed, so that signs and end texts are
 * decided on the rounded digits.
 */
#include "kit/TextFormat.h"

#include <charconv>
#include <cmath>

namespace nuvel::text {

void AppendFixed(std::string& out, double value, int decimals)
{
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "Infinity" : "-Infinity";
        return;
    }
    // The longest finite double in fixed notation: sign, 309 digits, point, decimals.
    char buffer[330];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed,
                                      decimals < 0 ? 0 : (decimals > 17 ? 17 : decimals));
    out.append(buffer, result.ptr);
}

void AppendShown(std::string& out, double value, int decimals)
{
    const size_t start = out.size();
    AppendFixed(out, value, decimals);
    // Looks only at the text added by this call: -0.04 with one decimal gives "-0.0" and loses its
    // sign, while "-Infinity" keeps it.
    if (out.size() > start + 1 && out[start] == '-' && out.find_first_not_of("0.", start + 1) == std::string::npos)
        out.erase(start, 1);
}

double ShownValue(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    // Formats and reads back, so 0.04 with one decimal becomes 0.
    std::string shown;
    AppendFixed(shown, value, decimals);
    double parsed = value;
    std::from_chars(shown.data(), shown.data() + shown.size(), parsed);
    return parsed;
}

void AppendInt(std::string& out, long long value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

} // namespace nuvel::text
