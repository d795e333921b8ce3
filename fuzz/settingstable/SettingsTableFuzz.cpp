// Reads arbitrary bytes as a table of settings. What the reader accepts stays within its caps: every row has a
// class name and a case name, every setting is NAME=VALUE without braces, no row holds more settings or rates
// than the caps, every rate is within its range.
#include "tools/nuvel-host/SettingsTable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<nuvel::host::SettingsRow> rows;
    std::string error;
    if (!nuvel::host::ParseSettingsTable(text, rows, error)) {
        Check(rows.empty() && !error.empty());
        return 0;
    }
    for (const auto& row : rows) {
        Check(!row.className.empty() && row.settings.size() <= nuvel::host::kMaxSettingsPerRow);
        Check(!row.caseName.empty() && row.ratesHz.size() <= nuvel::host::kMaxRatesPerRow);
        for (double rate : row.ratesHz)
            Check(rate >= nuvel::host::kMinTableRateHz && rate <= nuvel::host::kMaxTableRateHz);
        for (const std::string& setting : row.settings) {
            const size_t eq = setting.find('=');
            Check(eq != std::string::npos && eq > 0 && setting.find_first_of("{}") == std::string::npos);
        }
    }
    return 0;
}
