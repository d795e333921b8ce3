#pragma once
// A table of parameter settings per plug-in class, as text (bench/worst-cases.txt):
//
//   # a comment; blank lines are skipped
//   NuvelVasko: Phase=Linear; Quality=High; B{1..24} On=On
//
// One class per line: the class name (Nuvel<Name>), a colon, then "NAME=VALUE" settings separated by semicolons,
// spaces around each trimmed. A setting may hold one "{FIRST..LAST}" (whole numbers, FIRST <= LAST), which stands
// for the setting once per number in turn: "B{1..3} On=On" is "B1 On=On; B2 On=On; B3 On=On". Standard library only.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nuvel::host {

inline constexpr size_t kMaxSettingsTableBytes = size_t(1) << 20;
inline constexpr size_t kMaxSettingsPerRow = 65536;
inline constexpr long kMaxRangeLength = 4096;

struct SettingsRow {
    std::string className;
    std::vector<std::string> settings; // "NAME=VALUE", ranges expanded
};

// The whole table, or false with the line number and a reason (then `rows` is left as it was).
bool ParseSettingsTable(std::string_view text, std::vector<SettingsRow>& rows, std::string& error);

} // namespace nuvel::host
