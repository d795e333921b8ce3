/*
 * Reads a typed value in two stages. ReadNumber copies the digits into a small buffer in the form
 * from_chars accepts and reports how many bytes it used; ReadValueText then walks the rest for a
 * unit and bracketed notes, and UnitFactor scales the number to the value's unit. The helpers keep
 * no state, and a text that is not understood in full is refused rather than read in part.
 */
#include "kit/ValueText.h"

#include <charconv>
#include <cmath>

namespace nuvel {
namespace {

constexpr size_t kMaxNumberChars = 64;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// ASCII only and free of the locale; bytes of multi-byte characters pass through unchanged, so
// they match only when identical.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// Reads the number at the start of text into value; the count of bytes read, 0 when there is none.
size_t ReadNumber(std::string_view text, double& value)
{
    // Holds the number without its sign, with a point for a comma; a number that needs more
    // characters than this is refused, never cut short.
    char digits[kMaxNumberChars];
    size_t n = 0;
    size_t i = 0;
    auto put = [&](char c) {
        if (n == sizeof(digits))
            return false;
        digits[n++] = c;
        return true;
    };
    bool isNegative = false;
    // The sign is kept apart because from_chars takes no leading plus.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        isNegative = text[i++] == '-';
    const size_t firstDigit = i;
    while (i < text.size() && IsDigit(text[i]))
        if (!put(text[i++]))
            return 0;
    size_t numDigits = i - firstDigit;
    if (i + 1 < text.size() && (text[i] == '.' || text[i] == ',') && IsDigit(text[i + 1])) {
        const bool isComma = text[i] == ',';
        if (!put('.'))
            return 0;
        const size_t fractionStart = ++i;
        while (i < text.size() && IsDigit(text[i]))
            if (!put(text[i++]))
                return 0;
        // With "1,000" three digits follow the comma, so the text is refused; ",500" has no digits
        // before it and reads as 0.5.
        if (isComma && i - fractionStart == 3 && numDigits > 0)
            return 0;
        numDigits += i - fractionStart;
    } else if (i < text.size() && text[i] == '.' && numDigits > 0) {
        ++i; // "6." reads as 6
    }
    if (numDigits == 0)
        return 0;
    // An exponent only where digits follow, so that a unit after the number is never taken for one.
    if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // Works on a copy of the position, so that "5e" leaves the e unread for the unit step.
        size_t j = i + 1;
        const bool hasSign = text[j] == '+' || text[j] == '-';
        if (hasSign)
            ++j;
        if (j < text.size() && IsDigit(text[j])) {
            if (!put('e') || (hasSign && !put(text[j - 1])))
                return 0;
            while (j < text.size() && IsDigit(text[j]))
                if (!put(text[j++]))
                    return 0;
            i = j;
        }
    }
    double parsed = 0.0;
    const auto result = std::from_chars(digits, digits + n, parsed, std::chars_format::general);
    // An exponent out of range, as in "1e999", fails here.
    if (result.ec != std::errc() || result.ptr != digits + n || !std::isfinite(parsed))
        return 0;
    value = isNegative ? -parsed : parsed;
    return i;
}

// Units of one kind and their size in the kind's first unit.
struct UnitSize {
    const char* name;
    double size;
};
constexpr UnitSize kFrequency[] = {{"Hz", 1.0}, {"kHz", 1000.0}};
constexpr UnitSize kTime[] = {{"s", 1.0}, {"ms", 1e-3}, {"us", 1e-6}, {"\xC2\xB5s", 1e-6}, {"sec", 1.0}};
constexpr UnitSize kPitch[] = {{"cents", 1.0}, {"ct", 1.0}, {"st", 100.0}};
constexpr UnitSize kLevel[] = {{"dB", 1.0}, {"dBFS", 1.0}, {"dBTP", 1.0}};
struct UnitKind {
    const UnitSize* units;
    size_t count;
};
constexpr UnitKind kKinds[] = {{kFrequency, std::size(kFrequency)}, {kTime, std::size(kTime)},
                               {kPitch, std::size(kPitch)}, {kLevel, std::size(kLevel)}};

// The address of the kind tells the caller whether two units can be converted into each other.
const UnitSize* FindUnit(std::string_view name, const UnitKind*& kind)
{
    for (const UnitKind& k : kKinds)
        for (size_t i = 0; i < k.count; ++i)
            if (SameIgnoringCase(name, k.units[i].name)) {
                kind = &k;
                return &k.units[i];
            }
    return nullptr;
}

// The factor from a typed unit to the value's unit; false when the two are not of one kind.
bool UnitFactor(std::string_view typed, std::string_view unit, double& factor)
{
    factor = 1.0;
    if (typed.empty())
        return true;
    if (unit.empty())
        return false;
    // Comes before the tables, so a unit they do not list, such as "%", still matches itself.
    if (SameIgnoringCase(typed, unit))
        return true;
    const UnitKind* typedKind = nullptr;
    const UnitKind* unitKind = nullptr;
    const UnitSize* from = FindUnit(typed, typedKind);
    const UnitSize* to = FindUnit(unit, unitKind);
    if (from == nullptr || to == nullptr || typedKind != unitKind)
        return false;
    // Typed "2 kHz" for a value in Hz gives 1000 / 1, so 2 becomes 2000; "50 cents" for st gives 1
    // / 100, so 50 becomes 0.5.
    factor = from->size / to->size;
    return true;
}

} // namespace

std::string_view TrimBlanks(std::string_view text) noexcept
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool SameLooseText(std::string_view a, std::string_view b) noexcept
{
    size_t i = 0, j = 0;
    while (true) {
        // Blanks are skipped before the end test, so trailing ones do not make two texts differ.
        while (i < a.size() && IsBlank(a[i]))
            ++i;
        while (j < b.size() && IsBlank(b[j]))
            ++j;
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        if (Lower(a[i++]) != Lower(b[j++]))
            return false;
    }
}

bool ReadValueText(std::string_view input, std::string_view unit, double& value) noexcept
{
    if (input.size() > kMaxValueTextBytes)
        return false;
    const std::string_view text = TrimBlanks(input);
    double number = 0.0;
    const size_t numberLength = ReadNumber(text, number);
    if (numberLength == 0)
        return false;
    // What follows: at most one unit, with notes in parentheses before or after it ("25.0 (1.73 oct) %").
    std::string_view rest = text.substr(numberLength);
    std::string_view typedUnit;
    // Each turn removes a whole note or at least one character of a word, so the loop ends.
    while (!(rest = TrimBlanks(rest)).empty()) {
        if (rest.front() == '(') {
            // A note runs to the first closing bracket; notes do not nest, and a bracket left over
            // is refused below.
            const size_t close = rest.find(')');
            if (close == std::string_view::npos)
                return false;
            rest.remove_prefix(close + 1);
            continue;
        }
        if (rest.front() == ')')
            return false;
        size_t end = 0;
        while (end < rest.size() && !IsBlank(rest[end]) && rest[end] != '(')
            ++end;
        const std::string_view word = rest.substr(0, end);
        // The label a host adds after a text that already names the unit ("-80.0 (Off) dB" and "dB").
        if (!typedUnit.empty() && !SameIgnoringCase(word, typedUnit) && !SameIgnoringCase(word, unit))
            return false;
        // The first word decides the scale; later ones must repeat it or name the value's own
        // unit.
        if (typedUnit.empty())
            typedUnit = word;
        rest.remove_prefix(end);
    }
    double factor = 1.0;
    if (!UnitFactor(typedUnit, unit, factor))
        return false;
    value = number * factor;
    // A finite number can still overflow once scaled.
    return std::isfinite(value);
}

} // namespace nuvel
