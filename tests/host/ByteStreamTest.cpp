// The host's state stream: reads end at the bytes written, positions and lengths are checked in 64-bit
// arithmetic, the capacity cap holds, and the VST 3 adapter maps all of it to the interface's result codes.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "tools/nuvel-host/ByteStream.h"
#include "tools/nuvel-host/Vst3Host.h"

namespace nuvel::host {
namespace {

using vst3::int32;
using vst3::int64;

// Six bytes are read through a 16-byte buffer, so the stream's own end limits the reads. The first
// read takes 4 bytes, the second asks for 10 and gets 2, and the third returns 0. The end is
// therefore told apart from a refused call, which returns -1.
TEST(ByteStream, ReadsStopAtTheEnd)
{
    ByteStream s(std::string("abcdef"));
    char buf[16] = {};
    EXPECT_EQ(s.Read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(s.Read(buf, 10), 2); // only what is left
    EXPECT_EQ(std::string(buf, 2), "ef");
    EXPECT_EQ(s.Read(buf, 10), 0);
    EXPECT_EQ(s.Tell(), 6);
}

TEST(ByteStream, RefusesBadArgumentsWithoutMoving)
{
    ByteStream s(std::string("abcdef"));
    char buf[4];
    EXPECT_EQ(s.Read(buf, -1), -1);
    EXPECT_EQ(s.Read(nullptr, 1), -1);
    EXPECT_EQ(s.Write(buf, -5), -1);
    EXPECT_EQ(s.Write(nullptr, 3), -1);
    EXPECT_EQ(s.Read(nullptr, 0), 0); // nothing asked, nothing touched
    EXPECT_EQ(s.Tell(), 0);
    EXPECT_EQ(s.Bytes(), "abcdef");
}

// The position and offset are added only after a range check, because signed overflow is undefined
// in C++. From position 2, an offset of kMax has no valid sum, so the seek must answer -1 instead
// of wrapping to a negative position.
TEST(ByteStream, SeeksAreCheckedIn64Bits)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* what;
        int64_t startAt;
        int64_t offset;
        ByteStream::Origin origin;
        int64_t expected; // new position, or -1 with the position unchanged
    };
    const Case cases[] = {
        {"absolute", 0, 3, ByteStream::Origin::kStart, 3},
        {"relative back", 4, -2, ByteStream::Origin::kCurrent, 2},
        {"from the end", 0, -1, ByteStream::Origin::kEnd, 5},
        {"past the end is allowed", 0, 100, ByteStream::Origin::kStart, 100},
        {"before the start", 2, -3, ByteStream::Origin::kCurrent, -1},
        {"negative absolute", 2, -1, ByteStream::Origin::kStart, -1},
        {"overflow forwards", 2, kMax, ByteStream::Origin::kCurrent, -1},
        {"overflow backwards", 0, std::numeric_limits<int64_t>::min(), ByteStream::Origin::kEnd, -1},
        {"above the cap", 0, int64_t{1} << 40, ByteStream::Origin::kStart, -1},
    };
    for (const Case& c : cases) {
        // A fresh stream for each case keeps one seek from shifting the start of the next. The cap
        // of 1024 separates two rows: position 100 lies past the six bytes but under the cap and
        // is allowed, while 1 << 40 is refused.
        ByteStream s(std::string("abcdef"), 1024);
        ASSERT_EQ(s.Seek(c.startAt, ByteStream::Origin::kStart), c.startAt);
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.expected) << c.what;
        // A refused seek leaves the position alone: "before the start" asks for 2 - 3 = -1, and
        // Tell still gives 2.
        EXPECT_EQ(s.Tell(), c.expected < 0 ? c.startAt : c.expected) << c.what;
    }
}

TEST(ByteStream, WritePastTheEndFillsTheGapWithZeros)
{
    ByteStream s(std::string("ab"));
    char buf[4];
    ASSERT_EQ(s.Seek(5, ByteStream::Origin::kStart), 5);
    // Reading inside the gap returns 0 and does not move the position, so the write below still
    // lands at 5.
    EXPECT_EQ(s.Read(buf, 4), 0);
    EXPECT_EQ(s.Write("xy", 2), 2);
    // The length 7 is given because the zeros at positions 2 to 4 would otherwise end the literal
    // after "ab".
    EXPECT_EQ(s.Bytes(), std::string("ab\0\0\0xy", 7));
    // Reading and writing share one position.
    ASSERT_EQ(s.Seek(1, ByteStream::Origin::kStart), 1);
    // Writing one byte at 1 moves the shared position to 2, so the next read returns the first
    // zero of the gap.
    EXPECT_EQ(s.Write("Q", 1), 1);
    EXPECT_EQ(s.Read(buf, 1), 1);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(s.Bytes(), std::string("aQ\0\0\0xy", 7));
}

TEST(ByteStream, CapRefusesTheWholeWrite)
{
    ByteStream s(8);
    EXPECT_EQ(s.Write("12345", 5), 5);
    EXPECT_EQ(s.Write("6789", 4), -1); // would end at 9 > 8: nothing of it is written
    EXPECT_EQ(s.Bytes(), "12345");
    EXPECT_EQ(s.Tell(), 5);
    EXPECT_EQ(s.Write("678", 3), 3); // exactly up to the cap
    EXPECT_EQ(s.Bytes(), "12345678");
    EXPECT_EQ(s.Write("9", 1), -1);
    // Position 8 equals the cap and is valid, although no byte can be written there; 9 is the
    // first one refused.
    ASSERT_EQ(s.Seek(8, ByteStream::Origin::kStart), 8);
    EXPECT_EQ(s.Seek(9, ByteStream::Origin::kStart), -1);
}

// The same bounds through the interface a plug-in calls.
TEST(Vst3MemoryStream, InterfaceResults)
{
    Vst3MemoryStream stream(std::string("0123456789"));
    vst3::IBStream* s = &stream;
    char buf[32] = {};
    // The odd start value shows whether the call really stores a count.
    int32 n = -7;
    EXPECT_EQ(s->read(buf, 4, &n), vst3::kResultOk);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(s->read(buf, 100, &n), vst3::kResultOk);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(s->read(buf, 100, &n), vst3::kResultOk); // the end: a short (empty) read, not an error
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s->read(buf, 1, nullptr), vst3::kResultOk);
    EXPECT_EQ(s->read(buf, -1, &n), vst3::kInvalidArgument);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s->read(nullptr, 1, &n), vst3::kInvalidArgument);

    int64 at = -1;
    // From the end, 10 - 3 = 7. The next seek would reach 7 - 8 = -1, so it is refused and tell
    // still reports 7.
    EXPECT_EQ(s->seek(-3, vst3::SeekModes::kIBSeekEnd, &at), vst3::kResultOk);
    EXPECT_EQ(at, 7);
    EXPECT_EQ(s->seek(-8, vst3::SeekModes::kIBSeekCur, &at), vst3::kInvalidArgument);
    EXPECT_EQ(s->seek(0, 3, &at), vst3::kInvalidArgument); // no such mode
    EXPECT_EQ(s->tell(&at), vst3::kResultOk);
    EXPECT_EQ(at, 7);
    EXPECT_EQ(s->tell(nullptr), vst3::kInvalidArgument);
    // This read also moves the position to the end, which is why the write below appends.
    EXPECT_EQ(s->read(buf, 10, &n), vst3::kResultOk);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "789");

    char data[] = "ab";
    EXPECT_EQ(s->write(data, 2, &n), vst3::kResultOk);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(stream.Bytes(), "0123456789ab");
    EXPECT_EQ(s->write(data, -2, &n), vst3::kInvalidArgument);
    // The count was 2 from the write before, so 0 shows that a refused write resets it.
    EXPECT_EQ(n, 0);
}

TEST(Vst3MemoryStream, WriteBeyondTheCapIsRefused)
{
    // The int64_t argument selects the constructor that sets a cap; a string would set the
    // contents. Five bytes do not fit in 4, so none are kept, and four then fit exactly.
    Vst3MemoryStream stream(int64_t{4});
    char data[] = "12345";
    int32 n = -1;
    EXPECT_NE(stream.write(data, 5, &n), vst3::kResultOk);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(stream.Bytes().empty());
    EXPECT_EQ(stream.write(data, 4, &n), vst3::kResultOk);
    EXPECT_EQ(n, 4);
}

TEST(Vst3MemoryStream, AnswersOnlyItsOwnInterfaces)
{
    Vst3MemoryStream stream;
    // The pointer starts non-null here and again before the second query, so the null after the
    // failed query must have been written by the call.
    void* obj = &stream;
    EXPECT_EQ(stream.queryInterface(vst3::IBStream::iid.bytes, &obj), vst3::kResultOk);
    EXPECT_EQ(obj, static_cast<vst3::IBStream*>(&stream));
    EXPECT_EQ(stream.RefCount(), 2u);
    stream.release();
    obj = &stream;
    EXPECT_EQ(stream.queryInterface(vst3::ISizeableStream::iid.bytes, &obj), vst3::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // Releasing more often than referenced never frees host memory.
    stream.release();
    // The count goes from 1 to 0 with the first release and stays there with this one. The stream
    // lives on the stack, so a release must not delete it, and the unsigned count must not wrap.
    stream.release();
    EXPECT_EQ(stream.RefCount(), 0u);
}

} // namespace
} // namespace nuvel::host
