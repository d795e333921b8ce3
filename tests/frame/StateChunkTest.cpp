/*
 * Checks the binary block that stores a preset's state, for the writer, the reader and the search
 * that locates it behind raw parameter values. Expected bytes are assembled by small helpers that
 * share nothing with the writer, so a mistake made alike in writer and reader would still show.
 * The reader treats the payload in two parts: the head up to the values must be intact or the
 * block is refused, while damage in the optional sections behind it costs just those sections.
 * Many rows use lengths chosen to overflow 32-bit arithmetic.
 */
#include "frame/StateChunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace nuvel {
namespace {

// Little-endian bytes built by hand, independent of the writer.
struct Bytes {
    std::string s;
    // The wide argument lets sizes and negative numbers pass through one function. The cast keeps
    // the low 32 bits, so -1 is written as four FF bytes, and shifting fixes the byte order
    // whatever the host uses.
    Bytes& I32(int64_t v)
    {
        const auto u = static_cast<uint32_t>(v);
        for (int k = 0; k < 4; ++k)
            s += static_cast<char>((u >> (8 * k)) & 0xFF);
        return *this;
    }
    // memcpy takes the bit pattern of the double, so values are stored exactly and not converted
    // to an integer.
    Bytes& F64(double v)
    {
        uint64_t u = 0;
        std::memcpy(&u, &v, 8);
        for (int k = 0; k < 8; ++k)
            s += static_cast<char>((u >> (8 * k)) & 0xFF);
        return *this;
    }
    Bytes& Raw(std::string_view text)
    {
        s += text;
        return *this;
    }
    // A text is its byte length followed by its bytes, without a terminator.
    Bytes& Text(std::string_view text) { return I32(static_cast<int64_t>(text.size())).Raw(text); }
};

// The header takes 12 bytes: magic, version and payload length. The length is taken from the
// payload given, so rows that need a false length build their header by hand.
std::string Block(const std::string& payload, int32_t version = 2)
{
    return Bytes().Raw("NVPS").I32(version).I32(static_cast<int64_t>(payload.size())).Raw(payload).s;
}

// name, kind, index, modified, valueCount -1
Bytes Head(std::string_view name, int32_t kind = 0, int32_t index = -1, int32_t modified = 0)
{
    // The caller appends valueCount, since it is either -1 or a count followed by that many
    // doubles.
    Bytes b;
    b.Text(name).I32(kind).I32(index).I32(modified);
    return b;
}

// The pointer is valid only as long as the string lives and is not changed.
const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

StateChunkRead Read(const std::string& bytes, StateChunkRecord& out) { return ReadStateChunk(U8(bytes), bytes.size(), out); }

TEST(StateChunk, WriterBytesForEachOptionalSection)
{
    // Values are written when both modified and hasValues are set; with either one missing,
    // valueCount is -1 even if the vector holds numbers.
    StateChunkRecord nameOnly;
    nameOnly.name = "Lead";
    StateChunkRecord notModified = nameOnly;
    notModified.hasValues = true;
    notModified.values = {1.0, 2.0};
    StateChunkRecord modifiedNoValues = nameOnly;
    modifiedNoValues.modified = true;
    modifiedNoValues.values = {1.0};
    StateChunkRecord modified = nameOnly;
    modified.kind = 1;
    modified.index = 3;
    modified.modified = modified.hasValues = true;
    modified.values = {1.5, -2.0};
    StateChunkRecord extraOnly;
    extraOnly.extra = "x=1";
    StateChunkRecord keptOnly;
    keptOnly.kept = {3, 7};
    StateChunkRecord namedOnly;
    namedOnly.named = {{"Gain", -3.5}, {"Mix", 100.0}};
    StateChunkRecord everything = modified;
    everything.extra = "e";
    everything.kept = {9};
    everything.named = {{"A", 0.25}};

    struct Row {
        const char* what;
        StateChunkRecord record;
        std::string payload;
    };
    // The optional sections follow in a set order: extra, kept, named. Trailing empty ones are
    // left out, but an empty one in front of a filled one is written as a zero count, because the
    // reader finds a section by its position. That is why "named only" carries two zeros before
    // its magic.
    const Row rows[] = {
        {"name only: no extraLength, no keptCount", nameOnly, Head("Lead").I32(-1).s},
        {"not modified: valueCount -1", notModified, Head("Lead").I32(-1).s},
        {"modified without values: valueCount -1", modifiedNoValues, Head("Lead", 0, -1, 1).I32(-1).s},
        {"modified with values", modified, Head("Lead", 1, 3, 1).I32(2).F64(1.5).F64(-2.0).s},
        {"extra only: no keptCount", extraOnly, Head("").I32(-1).Text("x=1").s},
        {"kept only: extraLength 0", keptOnly, Head("").I32(-1).I32(0).I32(2).I32(3).I32(7).s},
        {"named only: extraLength 0, keptCount 0", namedOnly,
         Head("").I32(-1).I32(0).I32(0).Raw("NVSV").I32(2).I32(2).Text("Gain").F64(-3.5).Text("Mix").F64(100.0).s},
        {"every section", everything,
         Head("Lead", 1, 3, 1).I32(2).F64(1.5).F64(-2.0).Text("e").I32(1).I32(9).Raw("NVSV").I32(2).I32(1).Text("A").F64(0.25).s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(WriteStateChunk(row.record), Block(row.payload));
    }
    // The 20 bytes are five 32-bit fields: nameLength, kind, index, modified and valueCount. With
    // the four letters of "Lead" and the 12-byte header the block has 36 bytes.
    EXPECT_EQ(Block(rows[0].payload).size(), 12u + 4u + 20u); // payloadLength = nameLength + 20
}

TEST(StateChunk, ReadsBackWhatWasWritten)
{
    StateChunkRecord r;
    r.name = "Soft Lead";
    r.kind = 1;
    r.index = 4;
    r.modified = r.hasValues = true;
    r.values = {0.5, -1.0, 1e300};
    // The explicit length keeps the zero byte in the middle; without it the string would end after
    // "bin".
    r.extra = std::string("bin\0ary", 7);
    r.kept = {2, -1, 40};
    // The repeated "Gain" and the entry without a name must come back in order, as the block
    // format neither merges nor filters entries.
    r.named = {{"Gain", -3.5}, {"", 1.0}, {"Gain", 2.0}};
    const std::string bytes = WriteStateChunk(r) + "trailing";
    StateChunkRecord out;
    const StateChunkRead read = ReadStateChunk(U8(bytes), bytes.size(), out);
    ASSERT_TRUE(read) << read.reason;
    // The size covers the block alone, leaving out the 8 bytes of "trailing", so a caller can go
    // on reading right behind it.
    EXPECT_EQ(read.size, bytes.size() - 8);
    EXPECT_EQ(out.name, r.name);
    EXPECT_EQ(out.kind, 1);
    EXPECT_EQ(out.index, 4);
    EXPECT_TRUE(out.modified);
    EXPECT_TRUE(out.hasValues);
    EXPECT_EQ(out.values, r.values);
    EXPECT_EQ(out.extra, r.extra);
    EXPECT_EQ(out.kept, r.kept);
    EXPECT_EQ(out.namedVersion, 2);
    ASSERT_EQ(out.named.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(out.named[k].name, r.named[k].name);
        EXPECT_EQ(out.named[k].value, r.named[k].value);
    }
}

TEST(StateChunk, ReaderFieldRules)
{
    const std::string named = Bytes().Raw("NVSV").I32(2).I32(2).Text("Gain").F64(1.0).Text("Mix").F64(2.0).s;
    struct Row {
        const char* what;
        std::string bytes;
        int32_t kind, index;
        bool hasValues;
        std::string extra;
        std::vector<int32_t> kept;
        size_t numNamed;
        int32_t namedVersion;
    };
    // A section that cannot be read leaves its defaults, among them namedVersion 1. A named
    // section with too high a count also leaves 1, whereas one whose entries are cut short reports
    // the version it read, 3 in that row, with no entries. The count of 2^30 would need 2^32 bytes
    // of indices, which wraps to 0 in 32 bits. The name length 0x7FFFFFFC plus 8 value bytes would
    // exceed the signed 32-bit limit.
    const Row rows[] = {
        {"kind 7 reads as none", Block(Head("", 7, 5).I32(-1).s), 0, -1, false, "", {}, 0, 1},
        {"index is kept only for kind 1", Block(Head("", 2, 5).I32(-1).s), 2, -1, false, "", {}, 0, 1},
        {"factory index", Block(Head("", 1, 5).I32(-1).s), 1, 5, false, "", {}, 0, 1},
        {"values without modified", Block(Head("", 0, -1, 0).I32(1).F64(3.0).s), 0, -1, true, "", {}, 0, 1},
        {"version 1 reads as 2", Block(Head("", 1, 0).I32(-1).Text("x").I32(0).Raw(named).s, 1), 1, 0, false, "x", {}, 2, 2},
        {"missing extra stops", Block(Head("", 1, 0).I32(-1).Raw("ab").s), 1, 0, false, "", {}, 0, 1},
        {"extraLength past the end stops", Block(Head("").I32(-1).I32(0x7FFFFFFF).Raw("abc").s), 0, -1, false, "", {}, 0, 1},
        {"negative extraLength stops", Block(Head("").I32(-1).I32(-4).Raw(named).s), 0, -1, false, "", {}, 0, 1},
        {"keptCount of 2^30 reads no index and goes on after it",
         Block(Head("").I32(-1).Text("e").I32(0x40000000).Raw(named).s), 0, -1, false, "e", {}, 2, 2},
        {"named count above 1048576 is ignored, the rest stays",
         Block(Head("").I32(-1).Text("e").I32(1).I32(6).Raw("NVSV").I32(2).I32(1048577).Text("Gain").F64(1.0).s), 0,
         -1, false, "e", {6}, 0, 1},
        {"truncated last named entry drops every entry",
         Block(Head("").I32(-1).Text("e").I32(1).I32(6).Raw("NVSV").I32(3).I32(2).Text("Gain").F64(1.0).Text("Mix").Raw("1234").s),
         0, -1, false, "e", {6}, 0, 3},
        {"named name length near 2^31 drops every entry",
         Block(Head("").I32(-1).I32(0).I32(0).Raw("NVSV").I32(2).I32(1).I32(0x7FFFFFFC).F64(1.0).s), 0, -1, false, "",
         {}, 0, 2},
        {"other section magic is ignored", Block(Head("").I32(-1).I32(0).I32(0).Raw("NVSX").I32(2).I32(0).s), 0, -1,
         false, "", {}, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StateChunkRecord out;
        const StateChunkRead read = Read(row.bytes, out);
        ASSERT_TRUE(read) << read.reason;
        // Even when reading stops early, the size is that of the whole block, because it follows
        // from payloadLength and not from how far the fields were understood.
        EXPECT_EQ(read.size, row.bytes.size());
        EXPECT_EQ(out.kind, row.kind);
        EXPECT_EQ(out.index, row.index);
        EXPECT_EQ(out.hasValues, row.hasValues);
        EXPECT_EQ(out.extra, row.extra);
        EXPECT_EQ(out.kept, row.kept);
        EXPECT_EQ(out.named.size(), row.numNamed);
        EXPECT_EQ(out.namedVersion, row.namedVersion);
    }
}

TEST(StateChunk, NameIsCleanedAsAPresetName)
{
    StateChunkRecord out;
    // Dropping the control character leaves three spaces in a row, which merge into one, and the
    // lone lead byte at the end is an incomplete character and goes too.
    ASSERT_TRUE(Read(Block(Head("  Soft \x01  Lead \xC3").I32(-1).s), out));
    EXPECT_EQ(out.name, "Soft Lead");
}

TEST(StateChunk, RefusesDamagedHeadAndLeavesRecordUntouched)
{
    const std::string good = Block(Head("ab").I32(-1).s);
    std::string badMagic = good;
    badMagic[3] = 'X';
    struct Row {
        const char* what;
        std::string bytes;
    };
    // Each row breaks one check of the head. The large lengths sit just below 2^31, so that adding
    // the 12-byte header to 0x7FFFFFF8, or 20 bytes to the nameLength 0x7FFFFFF0, would turn
    // negative in signed 32-bit arithmetic and slip past a simple comparison. In the row with two
    // values claimed, 16 bytes are needed and 8 are there.
    const Row rows[] = {
        {"empty", ""},
        {"magic only", "NVPS"},
        {"wrong magic", badMagic},
        {"version 0", Block(Head("ab").I32(-1).s, 0)},
        {"negative version", Block(Head("ab").I32(-1).s, -2)},
        {"no payloadLength", Bytes().Raw("NVPS").I32(2).s},
        {"payloadLength past the data", good.substr(0, good.size() - 1)},
        {"payloadLength near 2^31", Bytes().Raw("NVPS").I32(2).I32(0x7FFFFFF8).Raw(Head("ab").I32(-1).s).s},
        {"negative payloadLength", Bytes().Raw("NVPS").I32(2).I32(-8).Raw(Head("ab").I32(-1).s).s},
        {"payload under 4 bytes", Block("abc")},
        {"negative nameLength", Block(Bytes().I32(-1).I32(0).I32(0).I32(0).I32(-1).s)},
        {"nameLength past the payload", Block(Bytes().I32(0x7FFFFFF0).I32(0).I32(0).I32(0).I32(-1).s)},
        {"four fields missing", Block(Head("ab").s)},
        {"valueCount past the payload", Block(Head("ab").I32(2).F64(1.0).s)},
        // 8 x 2^29 is 2^32: in 32-bit arithmetic the check would wrap to 0 and pass.
        {"valueCount 2^29", Block(Head("ab").I32(0x20000000).s)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StateChunkRecord out;
        // These marks would be lost if the reader filled the record before the head had passed all
        // its checks.
        out.name = "untouched";
        out.kept = {1};
        const StateChunkRead read = Read(row.bytes, out);
        EXPECT_FALSE(read);
        EXPECT_EQ(read.size, 0u);
        EXPECT_STRNE(read.reason, "");
        EXPECT_EQ(out.name, "untouched");
        EXPECT_EQ(out.kept, std::vector<int32_t>{1});
    }
}

// Cutting the payload anywhere: a block exists exactly when the first five fields fit, and whatever is read
// is what was written.
TEST(StateChunk, CutPayloadKeepsTheFieldsThatFit)
{
    StateChunkRecord r;
    r.name = "Pad";
    r.modified = r.hasValues = true;
    r.values = {1.0, 2.0};
    r.extra = "xy";
    r.kept = {4, 5};
    r.named = {{"Gain", 1.0}, {"Mix", 2.0}};
    const std::string full = WriteStateChunk(r);
    // The 12 header bytes are taken off so that Block can write a new length that suits the cut
    // payload. Otherwise every cut would fail at the length check and the fields would not be
    // reached.
    const std::string payload = full.substr(12);
    // That makes 39 bytes of a 100-byte payload, so cuts from 0 to 38 are refused and cuts from 39
    // on give a block.
    const size_t firstFive = 3 + 20 + 16; // nameLength + 20 + 8 x valueCount
    for (size_t cut = 0; cut <= payload.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::string bytes = Block(payload.substr(0, cut));
        StateChunkRecord out;
        const StateChunkRead read = Read(bytes, out);
        ASSERT_EQ(static_cast<bool>(read), cut >= firstFive);
        if (!read)
            continue;
        EXPECT_EQ(out.values, r.values);
        // A section comes back whole or not at all; a cut in the middle of it must not leave half
        // a text or a partial list.
        EXPECT_TRUE(out.extra.empty() || out.extra == r.extra);
        EXPECT_TRUE(out.kept.empty() || out.kept == r.kept);
        EXPECT_TRUE(out.named.empty() || out.named.size() == 2);
        // The named entries come last, so a single missing byte, a cut at 99, already drops both.
        EXPECT_EQ(out.named.size() == 2, cut == payload.size());
    }
}

TEST(StateChunk, LocatesTheBlockAfterParameterBlocksOfAnyLength)
{
    // This block has 72 bytes: the header, 24 for the head with "Warm", two zero counts, 12 for
    // the named section's start and 16 for "Gain" with its value.
    StateChunkRecord r;
    r.name = "Warm";
    r.kind = 1;
    r.index = 0;
    r.named = {{"Gain", 1.0}};
    const std::string block = WriteStateChunk(r);
    auto values = [](size_t n) {
        Bytes b;
        for (size_t i = 0; i < n; ++i)
            b.F64(0.1 * static_cast<double>(i));
        return b.s;
    };
    // One 32-bit word may follow the block, so the end of the data can lie 4 bytes behind it.
    const std::string bypass = Bytes().I32(1).s;
    // A parameter value whose bytes begin like a valid block (magic, version, a length that fits) but does not
    // end the data.
    const std::string lookalike = Bytes().Raw("NVPS").I32(2).I32(24).I32(0).s;

    struct Row {
        const char* what;
        std::string data;
        uint64_t start;
        int numParams;
        uint64_t numValues;
        bool isFound;
        uint64_t chunkEnd;
    };
    // A block found beyond the expected count must end the data, apart from the bypass word; with
    // 8 other bytes behind it the search gives up and reports the expected 12. Without a block,
    // numValues is the number of whole values present, at most numParams: 43 bytes give 5, and 15
    // values still give 12. chunkEnd counts from the beginning of the data, not from start, hence
    // 3 + 24 = 27 in the offset row.
    const Row rows[] = {
        {"same count", values(12) + block, 0, 12, 12, true, 96 + block.size()},
        {"same count, bypass word", values(12) + block + bypass, 0, 12, 12, true, 96 + block.size()},
        {"saved with fewer", values(10) + block, 0, 12, 10, true, 80 + block.size()},
        {"saved with more", values(14) + block, 0, 12, 14, true, 112 + block.size()},
        {"saved with more, bypass word", values(14) + block + bypass, 0, 12, 14, true, 112 + block.size()},
        {"saved with more, after a look-alike value", values(13) + lookalike + values(1) + block, 0, 12, 16, true,
         128 + block.size()},
        {"saved with more, other bytes after the block", values(14) + block + "12345678", 0, 12, 12, false, 0},
        {"no block", values(12), 0, 12, 12, false, 0},
        {"no block, more values", values(15), 0, 12, 12, false, 0},
        {"too short for the values", values(5) + "abc", 0, 12, 5, false, 0},
        {"from an offset", "xyz" + values(3) + block, 3, 3, 3, true, 27 + block.size()},
        {"start past the data", values(1), 9, 1, 0, false, 0},
        {"no parameters", block, 0, 0, 0, true, block.size()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const StateChunkLocation where = FindStateChunk(U8(row.data), row.data.size(), row.start, row.numParams);
        EXPECT_EQ(where.numValues, row.numValues);
        EXPECT_EQ(where.isFound, row.isFound);
        EXPECT_EQ(where.chunkEnd, row.chunkEnd);
        if (where.isFound) {
            StateChunkRecord out;
            // The reported count leads straight to the block, so a caller needs no second search;
            // reading there must give the original record and not the look-alike.
            const uint64_t pos = row.start + 8 * where.numValues;
            ASSERT_TRUE(ReadStateChunk(U8(row.data) + pos, row.data.size() - pos, out));
            EXPECT_EQ(out.name, "Warm");
            ASSERT_EQ(out.named.size(), 1u);
        }
    }
}

} // namespace
} // namespace nuvel
