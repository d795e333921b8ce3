// Well-formed UTF-8 and cuts on a character boundary.
#include "frame/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvel {
namespace {

TEST(Utf8Text, Validity)
{
    struct Row {
        std::string bytes;
        bool isValid;
        size_t viewSize = std::string::npos; // checks only the start of bytes, as a view into a longer text
    };
    const Row rows[] = {
        {"", true},
        {"A minor 438.9", true},
        {"\xC3\xA9", true},              // é
        {"\xE2\x80\x94", true},          // em dash
        {"\xF0\x9F\x8E\xB5", true},      // U+1F3B5
        {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
        {"\xED\x9F\xBF", true},          // U+D7FF, just below the surrogates
        {"\xEF\xBF\xBD" "a", true},      // U+FFFD then a letter
        {"\xC3", false},                 // cut short
        {"\xE2\x80", false},
        {"\x80", false},                 // stray continuation
        {"\xC3\x28", false},             // lead without its continuation
        {"\xE2\x80\x28", false},         // a later continuation byte missing
        {"\xF0\x9F\x28\xB5", false},
        {"a\xC3\xA9", false, 2},         // the view ends inside a character the bytes after it would finish
        {"\xE2\x80\x94", false, 2},
        {"\xC0\xAF", false},             // overlong
        {"\xE0\x80\xAF", false},
        {"\xED\xA0\x80", false},         // surrogate
        {"\xF4\x90\x80\x80", false},     // beyond U+10FFFF
        {"\xFF", false},
        {std::string("a\0b", 3), true},  // a zero byte is a character
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.bytes) +
                     (row.viewSize == std::string::npos ? "" : " first " + std::to_string(row.viewSize)));
        EXPECT_EQ(IsValidUtf8(std::string_view(row.bytes).substr(0, row.viewSize)), row.isValid);
    }
}

TEST(Utf8Text, CutsOnACharacterBoundary)
{
    struct Row {
        std::string text;
        size_t maxBytes;
        std::string cut;
    };
    const std::string dash = "\xE2\x80\x94";
    const Row rows[] = {
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"abc", 0, ""},
        {"a" + dash, 4, "a" + dash},
        {"a" + dash, 3, "a"},
        {"a" + dash, 2, "a"},
        {"a" + dash + "b", 4, "a" + dash},
        {dash + dash, 5, dash},
        {"\xF0\x9F\x8E\xB5", 3, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.text) + " to " + std::to_string(row.maxBytes));
        const std::string_view cut = CutUtf8(row.text, row.maxBytes);
        EXPECT_EQ(std::string(cut), row.cut);
        EXPECT_TRUE(IsValidUtf8(cut));
    }
}

} // namespace
} // namespace nuvel
