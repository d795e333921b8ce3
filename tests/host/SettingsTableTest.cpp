// The benchmark's table of worst-case settings: rows, ranges and the refusals of malformed lines.
#include <gtest/gtest.h>

#include "tools/nuvel-host/SettingsTable.h"

namespace nuvel::host {
namespace {

TEST(SettingsTable, ReadsRowsAndExpandsRanges)
{
    std::vector<SettingsRow> rows;
    std::string error;
    // The first row packs in the spacing a line may carry: leading blanks, a space before the
    // colon or a semicolon, a closing semicolon that adds no empty setting, and a CR before the
    // line feed. B{1..3} On=On becomes three settings, both ends included, at the range's own
    // place in the order.
    ASSERT_TRUE(ParseSettingsTable("# worst cases\n\n  NuvelVasko : Phase=Linear ;Quality=High; B{1..3} On=On;\r\n"
                                   "NuvelOther:\n",
                                   rows, error))
        << error;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].className, "NuvelVasko");
    EXPECT_EQ(rows[0].settings,
              (std::vector<std::string>{"Phase=Linear", "Quality=High", "B1 On=On", "B2 On=On", "B3 On=On"}));
    EXPECT_EQ(rows[1].className, "NuvelOther");
    // A class with nothing after its colon still makes a row, with an empty settings list.
    EXPECT_TRUE(rows[1].settings.empty());
}

TEST(SettingsTable, ReadsCaseNamesAndRates)
{
    std::vector<SettingsRow> rows;
    std::string error;
    // NuvelA may head three rows because their case names differ; a row without one is named
    // worst. The rates 8000 and 768000 pass here while the next test refuses 7999 and 768001, so
    // both ends belong to the range.
    ASSERT_TRUE(ParseSettingsTable("NuvelA: X=1\n"
                                   "NuvelA low-rate_2 @8000: X=2\n"
                                   "NuvelA\tdefault @48000,96000,192000 :\n"
                                   "NuvelB @768000: Y=3\n",
                                   rows, error))
        << error;
    ASSERT_EQ(rows.size(), 4u);
    struct Expected {
        const char* className;
        const char* caseName;
        std::vector<double> ratesHz;
        std::vector<std::string> settings;
    };
    const Expected expected[] = {
        {"NuvelA", "worst", {}, {"X=1"}},
        {"NuvelA", "low-rate_2", {8000.0}, {"X=2"}},
        {"NuvelA", "default", {48000.0, 96000.0, 192000.0}, {}},
        {"NuvelB", "worst", {768000.0}, {"Y=3"}},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].className, expected[i].className) << i;
        EXPECT_EQ(rows[i].caseName, expected[i].caseName) << i;
        EXPECT_EQ(rows[i].ratesHz, expected[i].ratesHz) << i;
        EXPECT_EQ(rows[i].settings, expected[i].settings) << i;
    }
}

TEST(SettingsTable, RefusesMalformedLinesAndKeepsTheRows)
{
    struct Case {
        const char* text;
        const char* reason; // part of the error
    };
    const Case cases[] = {
        {"NuvelA Phase=Linear\n", "line 1: no \"CLASS:\""},
        {": A=1\n", "no \"CLASS:\""},
        {"NuvelA: Phase\n", "is not NAME=VALUE"},
        {"NuvelA: =1\n", "is not NAME=VALUE"},
        {"NuvelA: B{3..1} On=On\n", "no range"},
        {"NuvelA: B{1..x} On=On\n", "no range"},
        {"NuvelA: B{1..2}{1..2}=On\n", "no range"},
        {"NuvelA: B{0..4096}=On\n", "no range"},
        {"NuvelA: B}x{1..2}=On\n", "no range"},
        {"NuvelA: B1}=On\n", "without \"{\""},
        {"NuvelA: A=1\n# note\nNuvelA: B=2\n", "line 3: a second row for NuvelA"},
        {"NuvelA x: A=1\nNuvelA x @96000: B=2\n", "line 2: a second row for NuvelA case x"},
        {"NuvelA worst: A=1\nNuvelA: B=2\n", "line 2: a second row for NuvelA"},
        {"NuvelA no/case: A=1\n", "is not a case name"},
        {"NuvelA @7999: A=1\n", "is not \"@\""},
        {"NuvelA @768001: A=1\n", "is not \"@\""},
        {"NuvelA @48000,: A=1\n", "is not \"@\""},
        {"NuvelA @48k: A=1\n", "is not \"@\""},
        {"NuvelA @: A=1\n", "is not \"@\""},
        {"NuvelA @{1..17}: A=1\n", "is not \"@\""},
        {"NuvelA x @48000 y: A=1\n", "\"y\" after the class"},
        {"NuvelA @48000 x: A=1\n", "\"x\" after the class"},
    };
    for (const Case& c : cases) {
        // One row is there beforehand, so a size of 1 afterwards shows that a refusal neither
        // empties the caller's list nor appends to it.
        std::vector<SettingsRow> rows(1);
        std::string error;
        EXPECT_FALSE(ParseSettingsTable(c.text, rows, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
        EXPECT_EQ(rows.size(), 1u) << c.text;
    }
}

TEST(SettingsTable, CapsTheSizeAndTheSettingsPerRow)
{
    std::vector<SettingsRow> rows;
    std::string error;
    // The text is one long comment line with no row to object to, so only its length can cause the
    // refusal.
    EXPECT_FALSE(ParseSettingsTable(std::string(kMaxSettingsTableBytes + 1, '#'), rows, error));
    std::string many = "NuvelA:";
    // Seventeen ranges of 4096 numbers ask for 69632 settings from 245 bytes of text, so the
    // expanded count needs a limit of its own.
    for (int i = 0; i < 17; ++i) many += " P{0..4095}=1;";
    EXPECT_FALSE(ParseSettingsTable(many, rows, error));
    EXPECT_NE(error.find("more than"), std::string::npos) << error;
    std::string rates = "NuvelA @8000";
    // Counting starts at 1 because the text already holds one rate; the result is the longest list
    // that passes, repeats included.
    for (size_t i = 1; i < kMaxRatesPerRow; ++i) rates += ",8000";
    EXPECT_TRUE(ParseSettingsTable(rates + ": A=1\n", rows, error)) << error;
    EXPECT_FALSE(ParseSettingsTable(rates + ",8000: A=1\n", rows, error));
    EXPECT_NE(error.find("up to 16 rates"), std::string::npos) << error;
}

} // namespace
} // namespace nuvel::host
