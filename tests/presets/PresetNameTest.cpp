// Preset names: cleaning, equality, file stems and paths, the folder, the entry order.
#include "tests/presets/CaseTables.h"

#include "frame/PresetName.h"
#include "platform/Platform.h"
#include "presets/PresetFolder.h"
#include "presets/UserPresets.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

namespace nuvel {
namespace {

using test::CaseRows;
using test::CaseTable;
using test::HexBytes;

// Compact one-line JSON of a table row, so a failure message shows which row broke.
std::string Describe(const nlohmann::json& row) { return row.dump(); }

// Rows come in two forms: JSON text, and hex, which can also carry bytes that are not valid UTF-8.
// Both end up as byte strings in one list and run through the same checks.
TEST(PresetNames, SanitizeNameMatchesSharedTable)
{
    const nlohmann::json table = CaseTable(test::kCases_sanitize_name);
    ASSERT_TRUE(table.is_object());
    EXPECT_EQ(table.value("maxNameBytes", 0), int(kMaxNameBytes));
    const nlohmann::json textRows = CaseRows(table, "sanitize");
    const nlohmann::json byteRows = CaseRows(table, "sanitizeBytes");
    // An empty list would let the loop below skip its rows and the test pass without checking
    // them.
    ASSERT_FALSE(textRows.empty());
    ASSERT_FALSE(byteRows.empty());
    std::vector<std::pair<std::string, std::string>> cases;
    for (const auto& row : textRows)
        cases.emplace_back(row["input"].get<std::string>(), row["expected"].get<std::string>());
    for (const auto& row : byteRows)
        cases.emplace_back(HexBytes(row["inputHex"].get<std::string>()), HexBytes(row["expectedHex"].get<std::string>()));
    // Malformed sequences the page never meets (its text is always well formed), so not in the shared table.
    const std::pair<const char*, const char*> moreBytes[] = {
        {"61e080af62", "6162"},   // overlong three-byte form
        {"61f08282ac62", "6162"}, // overlong four-byte form
        {"61f490808062", "6162"}, // above U+10FFFF
    };
    // Bad bytes vanish and their neighbours stay: in 61 f4 90 80 80 62 the middle four would
    // decode to U+110000, and only 61 62, "ab", is left.
    for (const auto& [input, expected] : moreBytes)
        cases.emplace_back(HexBytes(input), HexBytes(expected));

    for (const auto& [input, expected] : cases) {
        const std::string clean = SanitizeName(input);
        // The input may be malformed UTF-8, on which a plain dump() throws; the replace handler
        // and the ASCII escapes keep the message printable.
        EXPECT_EQ(clean, expected) << nlohmann::json(input).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
        EXPECT_LE(clean.size(), kMaxNameBytes);
        // Cleaning is idempotent: a stored name compares equal to itself cleaned again.
        EXPECT_EQ(SanitizeName(clean), clean);
    }
}

// Both argument orders are checked, as equality has to be symmetric.
TEST(PresetNames, SameNameMatchesSharedTable)
{
    const nlohmann::json rows = CaseRows(CaseTable(test::kCases_sanitize_name), "sameName");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        const std::string a = row["a"].get<std::string>();
        const std::string b = row["b"].get<std::string>();
        EXPECT_EQ(SameName(a, b), row["expected"].get<bool>()) << Describe(row);
        EXPECT_EQ(SameName(b, a), row["expected"].get<bool>()) << Describe(row);
    }
}

TEST(PresetNames, FileStemMatchesTable)
{
    const nlohmann::json rows = CaseTable(test::kCases_preset_stem);
    ASSERT_TRUE(rows.is_array() && !rows.empty());
    for (const auto& row : rows)
        EXPECT_EQ(PresetFileStem(row["input"].get<std::string>()), row["expected"].get<std::string>()) << Describe(row);
}

// A device name alone or followed by a dot gets a leading underscore, while one that merely begins
// a longer word is left as it is: for a device D, "D.x" becomes "_D.x" and "DX" stays "DX".
TEST(PresetNames, EveryReservedDeviceNameIsPrefixedInAnyCase)
{
    for (std::string_view device : kReservedDeviceNames) {
        std::string lower(device);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
        const std::string dotted = std::string(device) + ".x";
        EXPECT_EQ(PresetFileStem(lower), std::string(1, '_').append(lower));
        EXPECT_EQ(PresetFileStem(dotted), std::string(1, '_').append(dotted));
        EXPECT_EQ(PresetFileStem(std::string(device) + "X"), std::string(device) + "X");
    }
}

// With case folded, "Bass" is a prefix of the two other bass names, so it comes first. Then '2'
// (0x32) sorts before 'l' (0x6C), which puts "bass2" ahead of "Bassline".
TEST(PresetNames, EntryOrderIgnoresAsciiCaseThenPutsShorterFirst)
{
    std::vector<PresetEntry> entries = {{"Bassline", "a", {}}, {"bass2", "b", {}}, {"Zed", "c", {}},
                                        {"Bass", "d", {}},     {"\xC3\xA9t\xC3\xA9", "e", {}}, {"apple", "f", {}}};
    std::sort(entries.begin(), entries.end(), PresetEntryLess);
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.name);
    // Bytes compare unsigned: a name beginning with a UTF-8 lead byte sorts after every ASCII name.
    EXPECT_EQ(names, (std::vector<std::string>{"apple", "Bass", "bass2", "Bassline", "Zed", "\xC3\xA9t\xC3\xA9"}));
    // Names that differ only in ASCII case must be less in neither direction: std::sort needs a
    // strict weak ordering, and true both ways would break it.
    EXPECT_FALSE(PresetEntryLess({"PAD", "", {}}, {"pad", "", {}}));
    EXPECT_FALSE(PresetEntryLess({"pad", "", {}}, {"PAD", "", {}}));
}

TEST(PresetNames, FilePathJoinsStemAndExtension)
{
    const std::filesystem::path folder = platform::TempFolder() / "presets";
    EXPECT_EQ(PresetFilePath(folder, "Warm Vocal"), folder / "Warm Vocal.json");
    // Comparing UTF-8 bytes checks the accented name independently of the platform's own path
    // encoding.
    EXPECT_EQ(platform::PathToUtf8(PresetFilePath(folder, "\xC3\xA9t\xC3\xA9").filename()),
              "\xC3\xA9t\xC3\xA9.json");
}

#if !defined(_WIN32)
// The roaming folder comes from XDG_DATA_HOME on Linux; Windows asks the shell, which no variable redirects.
TEST(PresetNames, UserPresetFolderIsUnderTheSharedFolder)
{
    // The environment belongs to the whole process, so the old value is put back at the end, or
    // the variable removed if it had none. The checks in between are EXPECT, because a failed
    // ASSERT would return before that.
    const std::optional<std::string> saved = platform::GetEnv("XDG_DATA_HOME");
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(UserPresetFolder("NuvelVasko"), std::filesystem::path("/data/home/NUVEL/NuvelVasko"));
    EXPECT_EQ(UserPresetFolder(""), std::filesystem::path()) << "no name: no folder, never the shared one";
    if (saved)
        ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}
#endif

} // namespace
} // namespace nuvel
