/*
 * Checks the Base64 encoder, its length function and its decoder against fixed texts and against
 * each other. The fixed rows pin the alphabet and the padding, which a round trip alone would not
 * notice. Refused input must also leave the output vector empty.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Base64.h"

namespace nuvel {
namespace {

std::vector<uint8_t> Of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// RFC 4648 section 10.
TEST(Base64, StandardVectors)
{
    const std::pair<const char*, const char*> rows[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : rows) {
        SCOPED_TRACE(plain);
        const std::string text = plain;
        EXPECT_EQ(Base64Encode(text.data(), text.size()), encoded);
        EXPECT_EQ(Base64EncodedLength(text.size()), std::string(encoded).size());
        std::vector<uint8_t> decoded;
        ASSERT_TRUE(Base64Decode(encoded, decoded));
        EXPECT_EQ(decoded, Of(text));
    }
}

TEST(Base64, EveryByteValueRoundTrips)
{
    // 769 bytes: 7 is odd, so i * 7 runs through all 256 byte values in each block of 256, and i /
    // 256 shifts the next block by one. The byte over three full blocks leaves a last group of
    // one, which needs two '='.
    std::vector<uint8_t> bytes(256 * 3 + 1);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + i / 256);
    for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(255), bytes.size()}) {
        const std::string text = Base64Encode(bytes.data(), n);
        EXPECT_EQ(text.size(), 4 * ((n + 2) / 3));
        std::vector<uint8_t> decoded;
        ASSERT_TRUE(Base64Decode(text, decoded));
        EXPECT_EQ(decoded, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
    }
}

TEST(Base64, DecoderIsStrict)
{
    std::vector<uint8_t> out;
    EXPECT_TRUE(Base64Decode("Zm8", out)); // padding may be left out
    EXPECT_EQ(out, Of("fo"));
    for (const char* bad : {"Z", "Zg=", "Zm9v!", "Zg==Zg==", "Z===", "Zm 9v", "Zm9v\n", "=Zm9"}) {
        SCOPED_TRACE(bad);
        // Filled beforehand, so that an empty vector afterwards shows the decoder cleared it.
        out = {1, 2, 3};
        EXPECT_FALSE(Base64Decode(bad, out));
        EXPECT_TRUE(out.empty());
    }
    EXPECT_FALSE(Base64Decode("Zm9vYmFy", out, 4)); // above the cap
}

} // namespace
} // namespace nuvel
