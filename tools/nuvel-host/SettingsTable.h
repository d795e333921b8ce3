#pragma once
// A table of parameter settings per plug-in class, as text (bench/worst-cases.txt):
//
//   # a comment; blank lines are skipped
//   NuvelVasko: Phase=Linear; Quality=High; B{1..24} On=On
//   NuvelWendal linear-low @48000,192000: Phase=Linear; Quality=Low
//
// One case per line: the class name (Nuvel<Name>), optionally the case's name (letters, digits, "-" and "_";
// "worst" when none is given) and the sample rates it runs at ("@" and whole numbers of Hz from 8000 to 768000,
// separated by commas; none given: the reader's default), a colon, then "NAME=VALUE" settings separated by
// semicolons, spaces around each trimmed. A class may have several cases, each name once. A setting may hold one
// "{FIRST..LAST}" (whole numbers, FIRST <= LAST), which stands for the setting once per number in turn:
// "B{1..3} On=On" is "B1 On=On; B2 On=On; B3 On=On". Standard library only.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nuvel::host {

inline constexpr size_t kMaxSettingsTableBytes = size_t(1) << 20;
inline constexpr size_t kMaxSettingsPerRow = 65536;
inline constexpr long kMaxRangeLength = 4096;
inline constexpr long kMinTableRateHz = 8000;
inline constexpr long kMaxTableRateHz = 768000;
inline constexpr size_t kMaxRatesPerRow = 16;
inline constexpr char kDefaultCaseName[] = "worst";

struct SettingsRow {
    std::string className;
    std::string caseName = kDefaultCaseName;
    std::vector<double> ratesHz;       // empty: the reader's default rate
    std::vector<std::string> settings; // "NAME=VALUE", ranges expanded
};

// The whole table, or false with the line number and a reason (then `rows` is left as it was).
bool ParseSettingsTable(std::string_view text, std::vector<SettingsRow>& rows, std::string& error);

} // namespace nuvel::host
