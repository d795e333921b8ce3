#pragma once
// The case tables of tests/cases, compiled in (see CMakeLists.txt), and their rows decoded.
//   sanitize-name.json (shared with the page): {"maxNameBytes", "sanitize": [{input, expected}],
//     "sanitizeBytes": [{inputHex, expectedHex}] (malformed UTF-8, for byte-level readers only),
//     "sameName": [{a, b, expected}]}
//   preset-stem.json: [{input, expected}]
#include <string>

#include <nlohmann/json.hpp>

namespace nuvel::test {

extern const char* const kCases_sanitize_name;
extern const char* const kCases_preset_stem;

// An unreadable table gives null (the callers check for the rows they expect).
inline nlohmann::json CaseTable(const char* text) { return nlohmann::json::parse(text, nullptr, false); }

// The rows under key, or none.
inline nlohmann::json CaseRows(const nlohmann::json& table, const char* key)
{
    if (table.is_object() && table.contains(key) && table[key].is_array())
        return table[key];
    return nlohmann::json::array();
}

// Bytes written as hexadecimal pairs, spaces allowed between them ("618062", "61 80 62").
inline std::string HexBytes(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        i += 2;
    }
    return bytes;
}

} // namespace nuvel::test
