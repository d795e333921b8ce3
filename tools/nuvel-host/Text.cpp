/*
 * Converts between text and numbers for reports and input, and finds the names closest to a
 * mistyped one. Number conversion goes through to_chars and from_chars, so the locale cannot
 * change the decimal point. Case folding covers ASCII letters only; other bytes must match
 * exactly.
 */
#include "tools/nuvel-host/Text.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <system_error>

namespace nuvel::host {

std::string FixedText(const char* field, size_t capacity)
{
    // The capacity bound comes first, so a field filled to the end without a terminator is not
    // read past it.
    size_t n = 0;
    while (n < capacity && field[n] != 0) ++n;
    return std::string(field, n);
}

std::string FormatNumber(double value)
{
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // so two values differing in the last bit print differently.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    if (res.ec != std::errc()) return "?";
    return std::string(buf, res.ptr);
}

std::string FormatForDisplay(double value)
{
    char buf[64];
    // Ten significant digits hide rounding noise: 0.1 + 0.2 prints as 0.3.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 10);
    if (res.ec != std::errc()) return "?";
    return std::string(buf, res.ptr);
}

std::optional<double> ParseNumber(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // from_chars does not accept a leading plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The whole text must be used: "1.5 dB" stops at the space and gives nothing, as does an
    // out-of-range "1e999".
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

namespace {

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

size_t EditDistance(const std::string& a, const std::string& b)
{
    // One row serves the whole Levenshtein table: before its update row[j] still belongs to the
    // previous prefix of a, and diagonal keeps the old row[j - 1]. "gian" to "gain" costs 2, as a
    // swap counts as two substitutions.
    std::vector<size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), size_t{0});
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t substituted = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            diagonal = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, substituted});
        }
    }
    return row[b.size()];
}

} // namespace

std::vector<std::string> NearestNames(std::string_view query, const std::vector<std::string>& names, size_t count)
{
    struct Rank {
        bool holdsQuery;
        size_t distance;
        size_t index;
    };
    const std::string lowerQuery = Lower(query);
    std::vector<Rank> ranks;
    ranks.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string lowerName = Lower(names[i]);
        ranks.push_back({!lowerQuery.empty() && lowerName.find(lowerQuery) != std::string::npos,
                         EditDistance(lowerQuery, lowerName), i});
    }
    const size_t n = std::min(count, ranks.size());
    std::partial_sort(ranks.begin(), ranks.begin() + static_cast<std::ptrdiff_t>(n), ranks.end(),
                      [](const Rank& x, const Rank& y) {
                          // A name containing the query beats a closer spelling: for "mix", "Dry
                          // Mix" (distance 4) precedes "Max" (distance 1). The index settles ties,
                          // since partial_sort is not stable.
                          if (x.holdsQuery != y.holdsQuery) return x.holdsQuery;
                          return x.distance != y.distance ? x.distance < y.distance : x.index < y.index;
                      });
    std::vector<std::string> nearest;
    for (size_t i = 0; i < n; ++i) nearest.push_back(names[ranks[i].index]);
    return nearest;
}

} // namespace nuvel::host
