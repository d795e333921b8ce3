/*
 * Reads a text table of plug-in settings, one row per line, as "CLASS [CASE] [@RATE,RATE...]:
 * NAME=VALUE; NAME=VALUE". The parser cuts each line at its first colon: the head gives the class,
 * case and rates, the rest is split at semicolons and each setting is expanded when it holds a
 * number range. Helpers return a bare reason, and the parser puts the line number before it. The
 * first error ends the reading, and the caller's rows are replaced only when the whole text was
 * good.
 */
#include "tools/nuvel-host/SettingsTable.h"

#include <algorithm>

namespace nuvel::host {

namespace {

// The result is a view into the same text, so it lives only as long as that does. Stripping "\r"
// lets tables with Windows line ends read the same.
std::string_view Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A whole number of at most 9 digits.
bool ReadWhole(std::string_view text, long& value)
{
    // Nine digits reach 999999999, which fits a 32-bit long (as on Windows), so the sum below
    // cannot overflow. An empty text is refused, which also rejects "{..3}" and a trailing comma
    // in the rates.
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Appends the setting, or each expansion of its range.
bool Expand(std::string_view setting, std::vector<std::string>& out, std::string& error)
{
    // The "=" test comes first because front() needs a non-empty text.
    if (setting.find('=') == std::string_view::npos || setting.front() == '=') {
        error = "\"" + std::string(setting) + "\" is not NAME=VALUE";
        return false;
    }
    const size_t open = setting.find('{');
    if (open == std::string_view::npos) {
        if (setting.find('}') != std::string_view::npos) {
            error = "a \"}\" without \"{\" in \"" + std::string(setting) + "\"";
            return false;
        }
        if (out.size() >= kMaxSettingsPerRow) {
            error = "more than " + std::to_string(kMaxSettingsPerRow) + " settings";
            return false;
        }
        out.emplace_back(setting);
        return true;
    }
    const size_t close = setting.find('}', open);
    const size_t dots = setting.find("..", open);
    long first = 0, last = 0;
    // In "Band{1..3}=0", open is 4, dots 6 and close 9, so the numbers read are "1" and "3". The
    // position tests must stay ahead of the substr calls, whose lengths would wrap if dots were
    // missing or past close. One range per setting: any further brace is refused. The span test
    // counts both ends, so last - first may be at most kMaxRangeLength - 1.
    if (close == std::string_view::npos || dots == std::string_view::npos || dots > close ||
        setting.substr(0, open).find('}') != std::string_view::npos ||
        setting.find_first_of("{}", close + 1) != std::string_view::npos ||
        !ReadWhole(setting.substr(open + 1, dots - open - 1), first) ||
        !ReadWhole(setting.substr(dots + 2, close - dots - 2), last) || first > last || last - first >= kMaxRangeLength) {
        error = "\"" + std::string(setting) + "\" holds no range {FIRST..LAST} of at most " +
                std::to_string(kMaxRangeLength) + " numbers";
        return false;
    }
    const std::string_view head = setting.substr(0, open), tail = setting.substr(close + 1);
    // "Band{1..3}=0" becomes "Band1=0", "Band2=0" and "Band3=0". Numbers are printed afresh, so
    // leading zeros are lost: {01..03} gives the same three.
    for (long n = first; n <= last; ++n) {
        if (out.size() >= kMaxSettingsPerRow) {
            error = "more than " + std::to_string(kMaxSettingsPerRow) + " settings";
            return false;
        }
        out.push_back(std::string(head) + std::to_string(n) + std::string(tail));
    }
    return true;
}

// The text in double quotes.
std::string Quoted(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('"');
    quoted.append(text);
    quoted.push_back('"');
    return quoted;
}

bool IsCaseNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The part before the colon: "CLASS [CASE] [@RATE,RATE...]".
bool ReadHead(std::string_view head, SettingsRow& row, std::string& error)
{
    std::vector<std::string_view> words;
    // Trimming before each cut means no word is ever empty, which the front() calls below rely on.
    while (!(head = Trimmed(head)).empty()) {
        const size_t end = head.find_first_of(" \t");
        words.push_back(head.substr(0, end));
        head = end == std::string_view::npos ? std::string_view() : head.substr(end);
    }
    if (words.empty()) {
        error = "no \"CLASS:\"";
        return false;
    }
    row.className = words[0];
    size_t next = 1;
    // The case name is optional; a second word that starts with "@" is left for the rates.
    if (next < words.size() && words[next].front() != '@') {
        const std::string_view name = words[next++];
        if (!std::all_of(name.begin(), name.end(), IsCaseNameChar)) {
            error = Quoted(name) + " is not a case name (letters, digits, \"-\", \"_\")";
            return false;
        }
        row.caseName = name;
    }
    if (next < words.size() && words[next].front() == '@') {
        std::string_view rates = words[next++].substr(1);
        while (true) {
            const size_t comma = rates.find(',');
            long rate = 0;
            // The count is tested before the push, so a row holds at most kMaxRatesPerRow rates.
            // "@44100,48000" gives two; a space after the comma breaks the list, as rates must be
            // one word.
            if (!ReadWhole(rates.substr(0, comma), rate) || rate < kMinTableRateHz || rate > kMaxTableRateHz ||
                row.ratesHz.size() >= kMaxRatesPerRow) {
                error = Quoted(words[next - 1]) + " is not \"@\" and up to " +
                        std::to_string(kMaxRatesPerRow) + " rates of " + std::to_string(kMinTableRateHz) + " to " +
                        std::to_string(kMaxTableRateHz) + " Hz";
                return false;
            }
            row.ratesHz.push_back(static_cast<double>(rate));
            if (comma == std::string_view::npos) break;
            rates = rates.substr(comma + 1);
        }
    }
    if (next < words.size()) {
        error = Quoted(words[next]) + " after the class, case name and rates";
        return false;
    }
    return true;
}

} // namespace

bool ParseSettingsTable(std::string_view text, std::vector<SettingsRow>& rows, std::string& error)
{
    if (text.size() > kMaxSettingsTableBytes) {
        error = "the table is larger than " + std::to_string(kMaxSettingsTableBytes) + " bytes";
        return false;
    }
    std::vector<SettingsRow> parsed;
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // "#" starts a comment only at the front of a line; later in a row it is ordinary text.
        // Skipped lines still count towards the line number.
        if (line.empty() || line.front() == '#') continue;
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || Trimmed(line.substr(0, colon)).empty()) return fail("no \"CLASS:\"");
        SettingsRow row;
        std::string why;
        if (!ReadHead(line.substr(0, colon), row, why)) return fail(why);
        // Class and case together identify a row; rates do not, so the same pair at other rates is
        // still a duplicate.
        for (const SettingsRow& seen : parsed)
            if (seen.className == row.className && seen.caseName == row.caseName)
                return fail("a second row for " + row.className +
                            (row.caseName == kDefaultCaseName ? std::string() : " case " + row.caseName));
        std::string_view rest = line.substr(colon + 1);
        while (!rest.empty()) {
            const size_t semicolon = rest.find(';');
            const std::string_view setting = Trimmed(rest.substr(0, semicolon));
            rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
            // Empty pieces are allowed, so a trailing ";" does no harm and "CLASS:" alone makes a
            // row without settings.
            if (setting.empty()) continue;
            if (!Expand(setting, row.settings, why)) return fail(why);
        }
        parsed.push_back(std::move(row));
    }
    rows = std::move(parsed);
    return true;
}

} // namespace nuvel::host
