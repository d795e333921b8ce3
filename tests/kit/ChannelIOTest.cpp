/*
 * Checks how a channel layout text is parsed into input-output pairs, and how a processor built
 * from such a text answers questions about channel counts.
 */
#include <vector>

#include <gtest/gtest.h>

#include "kit/IPlugProcessor.h"
#include "kit/PluginConfig.h"

namespace nuvel {
namespace {

TEST(ChannelIO, ParsesLayouts)
{
    struct Row {
        const char* text;
        bool ok;
        std::vector<ChannelIOConfig> layouts;
    };
    // A count may be 0 on one side but not on both, and 64 is the largest taken. One bad entry
    // refuses the whole text, as in "1-2 x".
    const Row rows[] = {
        {"1-1 1-2 2-2", true, {{1, 1}, {1, 2}, {2, 2}}},
        {"  2-2  ", true, {{2, 2}}},
        {"1-2\t2-2", true, {{1, 2}, {2, 2}}},
        {"0-2", true, {{0, 2}}},
        {"2-0", true, {{2, 0}}},
        {"64-64", true, {{64, 64}}},
        {"", false, {}},
        {"   ", false, {}},
        {"2", false, {}},
        {"2-", false, {}},
        {"-2", false, {}},
        {"a-b", false, {}},
        {"1-2 x", false, {}},
        {"1--2", false, {}},
        {"0-0", false, {}},
        {"65-2", false, {}},
        {"99999999999-2", false, {}},
        {"1-2-3", false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // A stale entry, so the rows expecting an empty list show that a refusal clears it.
        std::vector<ChannelIOConfig> layouts = {{9, 9}};
        EXPECT_EQ(ParseChannelIO(row.text, layouts), row.ok);
        EXPECT_EQ(layouts, row.layouts);
    }
}

TEST(ChannelIO, ProcessorDeclaresTheLargestCounts)
{
    PluginConfig config;
    config.channelIO = "1-2 2-2";
    IPlugProcessor processor(config);
    EXPECT_EQ(processor.NInChannels(), 2);
    EXPECT_EQ(processor.NOutChannels(), 2);
    EXPECT_TRUE(processor.LegalIO(1, 2));
    EXPECT_TRUE(processor.LegalIO(2, 2));
    EXPECT_FALSE(processor.LegalIO(2, 1));
    // 1-1 is within both maxima but not listed: pairs are matched whole, not count by count.
    EXPECT_FALSE(processor.LegalIO(1, 1));
}

} // namespace
} // namespace nuvel
