/*
 * Pins the byte layout of IByteChunk and how its calls report failure. Writers append and return
 * the new size, readers take a position and return the next one, and -1 marks a refusal on both
 * sides. A refused read must leave the caller's variable as it was and a refused write must leave
 * the size alone, so the tests preset the outputs and look at the size afterwards.
 */
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/IByteChunk.h"

namespace nuvel {
namespace {

std::vector<uint8_t> Bytes(const IByteChunk& chunk)
{
    return std::vector<uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size());
}

TEST(IByteChunk, NumbersAreLittleEndian)
{
    IByteChunk chunk;
    const int32_t i32 = 0x01020304;
    const int16_t i16 = -2;
    const uint64_t u64 = 0x1122334455667788ull;
    const double one = 1.0;
    const float half = 0.5f;
    chunk.Put(&i32);
    chunk.Put(&i16);
    chunk.Put(&u64);
    chunk.Put(&one);
    // Put returns the size after the write: 4 + 2 + 8 + 8 + 4 = 26, with no alignment padding
    // between the values.
    EXPECT_EQ(chunk.Put(&half), 26);
    const std::vector<uint8_t> expected = {
        0x04, 0x03, 0x02, 0x01,                         // int32
        0xFE, 0xFF,                                     // int16 -2
        0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, // uint64
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, // 1.0
        0x00, 0x00, 0x00, 0x3F,                         // 0.5f
    };
    EXPECT_EQ(Bytes(chunk), expected);

    int32_t a = 0;
    int16_t b = 0;
    uint64_t c = 0;
    double d = 0;
    float e = 0;
    // Each Get returns the position just after its value, which is where the next one starts; the
    // reads must follow the order of the writes.
    int pos = chunk.Get(&a, 0);
    pos = chunk.Get(&b, pos);
    pos = chunk.Get(&c, pos);
    pos = chunk.Get(&d, pos);
    pos = chunk.Get(&e, pos);
    EXPECT_EQ(pos, 26);
    EXPECT_EQ(a, i32);
    EXPECT_EQ(b, i16);
    EXPECT_EQ(c, u64);
    EXPECT_EQ(d, one);
    EXPECT_EQ(e, half);
}

// Reads past the end, at a negative position, or with lengths that overflow 32 bits return -1 and leave the
// output untouched.
TEST(IByteChunk, ReadsPastTheEndReturnMinusOne)
{
    IByteChunk chunk;
    const int32_t v = 7;
    chunk.Put(&v);
    chunk.Put(&v); // 8 bytes

    struct Row {
        const char* what;
        int size;
        int pos;
    };
    // Against 8 bytes: position 5 + size 4 = 9 is one too far, and INT_MAX + 1 does not fit an
    // int, so a bounds check that adds the two in 32 bits could wrap and let the read through.
    const Row rows[] = {
        {"int32 at size - 3", 4, 5},
        {"int32 at the end", 4, 8},
        {"negative position", 4, -1},
        {"position INT_MAX", 4, INT_MAX},
        {"size INT_MAX at 1", INT_MAX, 1},
        {"negative size", -4, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<uint8_t> out(16, 0xAB);
        EXPECT_EQ(chunk.GetBytes(out.data(), row.size, row.pos), -1);
        EXPECT_EQ(out, std::vector<uint8_t>(16, 0xAB));
    }
    int32_t untouched = 99;
    EXPECT_EQ(chunk.Get(&untouched, 6), -1);
    EXPECT_EQ(untouched, 99);
    EXPECT_EQ(chunk.Get(&untouched, 4), 8);
    EXPECT_EQ(untouched, 7);
    std::vector<uint8_t> none;
    EXPECT_EQ(chunk.GetBytes(none.data(), 0, 8), 8); // an empty read at the end is fine
}

TEST(IByteChunk, StringsAreLengthPrefixedAndBounded)
{
    IByteChunk chunk;
    // A 4-byte length, then the 3 characters with no terminator: 7.
    EXPECT_EQ(chunk.PutStr("Mud"), 7);
    std::string text;
    EXPECT_EQ(chunk.GetStr(text, 0), 7);
    EXPECT_EQ(text, "Mud");

    struct Row {
        const char* what;
        int32_t length;
        int tailBytes;
    };
    const Row rows[] = {
        {"negative length", -1, 8},
        {"length past the end", 9, 8},
        {"huge length", INT32_MAX, 8},
        {"length above the string cap", IByteChunk::kMaxStringLength + 1, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        IByteChunk bad;
        bad.Put(&row.length);
        // Puts 8 bytes after the length field, so a length of 9 is one more than there is to read.
        bad.Resize(bad.Size() + row.tailBytes);
        std::string out = "keep";
        EXPECT_EQ(bad.GetStr(out, 0), -1);
        EXPECT_EQ(out, "keep");
    }
}

TEST(IByteChunk, WritesRefuseBadSizes)
{
    IByteChunk chunk;
    const uint8_t byte = 1;
    EXPECT_EQ(chunk.PutBytes(&byte, -1), -1);
    EXPECT_EQ(chunk.PutBytes(nullptr, 4), -1);
    EXPECT_EQ(chunk.PutBytes(nullptr, 0), 0);
    EXPECT_EQ(chunk.Resize(-1), -1);
    EXPECT_EQ(chunk.Resize(int(IByteChunk::kMaxSize) + 1), -1);
    EXPECT_EQ(chunk.Size(), 0);
    EXPECT_EQ(chunk.Resize(3), 3);
    // Bytes gained by growing read as zero.
    EXPECT_EQ(Bytes(chunk), std::vector<uint8_t>(3, 0));

    IByteChunk other;
    other.PutChunk(chunk);
    // Source and destination are the same chunk: the append must copy the 3 bytes held at the
    // call, even if growing moves the storage, and end at 6.
    other.PutChunk(other);
    EXPECT_EQ(other.Size(), 6);
    EXPECT_TRUE(chunk.IsEqual(chunk));
    EXPECT_FALSE(chunk.IsEqual(other));
}

} // namespace
} // namespace nuvel
