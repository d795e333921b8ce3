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

void AppendInt(std::string& out, long long value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

} // namespace nuvel::text
