// The test host's text helpers that people read: the names offered for a mistyped parameter name.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/nuvel-host/Text.h"

namespace nuvel::host {
namespace {

TEST(Text, NearestNamesForAMistypedName)
{
    const std::vector<std::string> names{"Output", "Scale", "B1 Freq", "B1 Gain", "B2 Freq", "B2 Gain", "Mix"};
    struct Row {
        const char* query;
        size_t count;
        std::vector<std::string> nearest;
    } rows[] = {
        {"Ouptut", 3, {"Output", "Scale", "Mix"}},        // a swap: two edits; then distance, list order
        {"freq", 3, {"B1 Freq", "B2 Freq", "Mix"}},       // names holding it first, letter case aside
        {"b2 gain", 1, {"B2 Gain"}},
        {"", 2, {"Mix", "Scale"}},                        // nothing held: the shortest
        {"Gain", 10, {"B1 Gain", "B2 Gain", "Mix", "Scale", "Output", "B1 Freq", "B2 Freq"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(NearestNames(row.query, names, row.count), row.nearest) << row.query;
    EXPECT_TRUE(NearestNames("Gain", {}, 3).empty());
}

} // namespace
} // namespace nuvel::host
