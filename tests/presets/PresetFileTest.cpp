// The preset file: the writer's exact text and the reader's checks.
#include "presets/PresetFile.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace nuvel {
namespace {

// The whole text is compared byte for byte, so a change of key order, indentation or number format
// fails here. The entries follow the values, not the names: three values meet two names, and index
// 2 is written without a "name" key.
TEST(PresetFile, WriterTextIsExact)
{
    const std::string text = WritePresetJson("NuvelTest", "v1.2.3", "Warm \xC3\xA9t\xC3\xA9", {-3.5, 1.0, 0.1},
                                             {"Gain", "Mode"});
    // Keys in writing order, two-space indent, UTF-8 kept, whole values with ".0", shortest round-trip doubles, a
    // name left out beyond the names given, one final line feed.
    const std::string expected = "{\n"
                                 "  \"format\": \"NUVEL preset\",\n"
                                 "  \"formatVersion\": 1,\n"
                                 "  \"plugin\": \"NuvelTest\",\n"
                                 "  \"pluginVersion\": \"v1.2.3\",\n"
                                 "  \"name\": \"Warm \xC3\xA9t\xC3\xA9\",\n"
                                 "  \"params\": [\n"
                                 "    {\n"
                                 "      \"index\": 0,\n"
                                 "      \"name\": \"Gain\",\n"
                                 "      \"value\": -3.5\n"
                                 "    },\n"
                                 "    {\n"
                                 "      \"index\": 1,\n"
                                 "      \"name\": \"Mode\",\n"
                                 "      \"value\": 1.0\n"
                                 "    },\n"
                                 "    {\n"
                                 "      \"index\": 2,\n"
                                 "      \"value\": 0.1\n"
                                 "    }\n"
                                 "  ]\n"
                                 "}\n";
    EXPECT_EQ(text, expected);
}

// The literal "a\xFF" "b" is split because b is itself a hex digit: in one piece, the escape would
// run on and swallow it. The same holds for "\xBD" "b" in the expected text.
TEST(PresetFile, WriterEdgeCases)
{
    // No parameters: an empty array; bad UTF-8 becomes U+FFFD instead of failing.
    EXPECT_EQ(WritePresetJson("P", "v0.0.1", "a\xFF" "b", {}, {}),
              "{\n  \"format\": \"NUVEL preset\",\n  \"formatVersion\": 1,\n  \"plugin\": \"P\",\n"
              "  \"pluginVersion\": \"v0.0.1\",\n  \"name\": \"a\xEF\xBF\xBD" "b\",\n  \"params\": []\n}\n");
    // Exact values survive the round trip through the reader.
    const std::vector<double> values = {0.1 + 0.2, 1e-300, -123456.789, 20000.0};
    PresetData data;
    std::string error;
    // Four zero defaults match the four values, and a value that failed to arrive would stay 0.
    // The vectors are compared exactly: 0.1 + 0.2 has to come back as 0.30000000000000004, since
    // 0.3 is a different double.
    ASSERT_TRUE(ParsePresetJson(WritePresetJson("P", "v1.0.0", "x", values, {}), "P", {0, 0, 0, 0}, data, error));
    EXPECT_EQ(data.values, values);
}

// An array or a bare string is well-formed JSON and still counts as "not JSON", because a preset
// has to be an object. Format and plugin are matched with case. An empty plugin string is a name
// that differs and is refused, whereas a missing or non-string plugin passes in the next test.
TEST(PresetFile, ReaderRefusals)
{
    struct Row {
        const char* text;
        const char* pluginName;
        const char* error;
    };
    const Row rows[] = {
        {"", "P", "not JSON"},
        {"[1, 2]", "P", "not JSON"},
        {"\"NUVEL preset\"", "P", "not JSON"},
        {"{\"format\": \"NUVEL preset\",}", "P", "not JSON"},           // trailing comma
        {"{\"format\": \"NUVEL preset\"} // note", "P", "not JSON"},    // no comments
        {"{\"format\": \"NUVEL preset\"} {}", "P", "not JSON"},         // one value only
        {"{\"format\": \"nuvel preset\"}", "P", "not a NUVEL preset"},
        {"{\"format\": 1}", "P", "not a NUVEL preset"},
        {"{\"name\": \"x\"}", "P", "not a NUVEL preset"},
        {"{\"format\": \"NUVEL preset\", \"plugin\": \"NuvelOther\"}", "NuvelTest", "preset of another plugin"},
        {"{\"format\": \"NUVEL preset\", \"plugin\": \"nuveltest\"}", "NuvelTest", "preset of another plugin"},
        {"{\"format\": \"NUVEL preset\", \"plugin\": \"\"}", "NuvelTest", "preset of another plugin"},
    };
    for (const Row& row : rows) {
        PresetData data;
        // The marker shows that a refused text leaves data as it was. The default {1.0} must not
        // reach data.values either.
        data.name = "untouched";
        std::string error;
        EXPECT_FALSE(ParsePresetJson(row.text, row.pluginName, {1.0}, data, error)) << row.text;
        EXPECT_EQ(error, row.error) << row.text;
        EXPECT_EQ(data.name, "untouched") << row.text;
        EXPECT_TRUE(data.values.empty()) << row.text;
    }
}

// Fields of the wrong type are treated as absent: a number for the name gives an empty name, an
// object for params leaves the defaults, and keep and aliases stay empty.
TEST(PresetFile, ReaderAcceptsMissingOrOddPluginAndFields)
{
    const char* texts[] = {
        "{\"format\": \"NUVEL preset\"}",
        "{\"format\": \"NUVEL preset\", \"plugin\": 7}",
        "{\"format\": \"NUVEL preset\", \"plugin\": null, \"name\": 5, \"params\": {}, \"keep\": \"x\", "
        "\"aliases\": 1}",
    };
    for (const char* text : texts) {
        PresetData data;
        std::string error;
        ASSERT_TRUE(ParsePresetJson(text, "NuvelTest", {1.0, 2.0}, data, error)) << text;
        EXPECT_EQ(data.name, "") << text;
        EXPECT_EQ(data.values, (std::vector<double>{1.0, 2.0})) << text;
        EXPECT_TRUE(data.keep.empty() && data.aliases.empty()) << text;
    }
}

TEST(PresetFile, ReaderTakesOnlyGoodParams)
{
    const char* text = R"({"format": "NUVEL preset", "plugin": "NuvelTest", "name": "  Soft   Lead ",
        "params": [
          {"index": 0, "value": 5},
          {"index": 1, "value": 1.5e0},
          {"index": 2, "value": 7}, {"index": 2, "value": 8.25},
          {"index": 3.0, "value": 9}, {"index": -1, "value": 9}, {"index": 4, "value": 9},
          {"index": 18446744073709551615, "value": 9},
          {"index": 3, "value": true}, {"index": 3, "value": "9"}, {"index": 3, "value": null},
          {"index": 3}, {"value": 9}, [3, 9], 3, "x"
        ],
        "keep": [" Gain ", 3, "Mode"],
        "aliases": ["  Old  Name ", "   ", 4, "Older"]})";
    PresetData data;
    std::string error;
    // Four defaults make 0 to 3 the valid indexes. Index 3 starts at -1.0 as a marker: had one of
    // its faulty entries been taken, another number would stand there.
    ASSERT_TRUE(ParsePresetJson(text, "NuvelTest", {0.0, 0.0, 0.0, -1.0}, data, error)) << error;
    EXPECT_EQ(data.name, "Soft Lead");
    // Index 3.0 is no integer; -1, 4 and 2^64-1 are out of range; non-numbers are no values; the later 2 wins.
    EXPECT_EQ(data.values, (std::vector<double>{5.0, 1.5, 8.25, -1.0}));
    // Keep names stay as written, outer spaces included, and BuildUserPresetState matches them
    // exactly. The name and the aliases are cleaned, and an alias with nothing left is dropped.
    // Entries that are not strings are skipped in both lists.
    EXPECT_EQ(data.keep, (std::vector<std::string>{" Gain ", "Mode"}));
    EXPECT_EQ(data.aliases, (std::vector<std::string>{"Old Name", "Older"}));
}

} // namespace
} // namespace nuvel
