/*
 * Stores a preset record as a little-endian binary block and finds such a block again behind a run
 * of 8-byte values. The block is a magic, a version, a payload length and the payload, which
 * starts with name, kind, index, modified flag and values and may go on with extra text, kept
 * indices and named values. CheckBlock proves the lengths of the first part, so ReadStateChunk
 * takes those fields without further checks, while ReadPayloadTail checks the optional rest as it
 * goes. FindStateChunk relies on the same CheckBlock, so the reader accepts a block it finds
 * unless memory runs out.
 */
#include "frame/StateChunk.h"

#include "frame/PresetName.h"

#include <cassert>
#include <cstring>
#include <limits>
#include <new>

namespace nuvel {
namespace {

void PutU32(std::string& out, uint32_t v)
{
    // Shifting the bytes out, low one first, makes the stored order the same on any processor.
    const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
    out.append(bytes, 4);
}

void PutI32(std::string& out, int32_t v) { PutU32(out, static_cast<uint32_t>(v)); }

void PutLength(std::string& out, size_t length)
{
    // Lengths are read back as signed 32-bit numbers, so a larger one would come back negative.
    assert(length <= static_cast<size_t>(std::numeric_limits<int32_t>::max()));
    PutU32(out, static_cast<uint32_t>(length));
}

void PutF64(std::string& out, double v)
{
    uint64_t bits = 0;
    // Copies the bit pattern, so the value comes back exactly as it was.
    std::memcpy(&bits, &v, 8);
    PutU32(out, static_cast<uint32_t>(bits));
    PutU32(out, static_cast<uint32_t>(bits >> 32));
}

void PutText(std::string& out, const std::string& text)
{
    PutLength(out, text.size());
    out += text;
}

int32_t GetI32(const uint8_t* p)
{
    const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(v);
}

double GetF64(const uint8_t* p)
{
    // The low half passes through uint32_t because widening a negative int32_t directly would fill
    // the upper half with ones.
    const uint64_t bits =
        static_cast<uint32_t>(GetI32(p)) | (static_cast<uint64_t>(static_cast<uint32_t>(GetI32(p + 4))) << 32);
    double v = 0.0;
    std::memcpy(&v, &bits, 8);
    return v;
}

// A cursor over the payload; all counts are 64-bit so that no length read from the data can overflow a check.
struct Cursor {
    const uint8_t* data;
    uint64_t size;
    uint64_t pos = 0;
    uint64_t Remaining() const { return size - pos; }
    // Does not check the range: the caller makes sure that 4 bytes remain, since a position past
    // the end would make Remaining wrap around.
    int32_t TakeI32()
    {
        const int32_t v = GetI32(data + pos);
        pos += 4;
        return v;
    }
};

// The checks that decide whether a block starts here (header and the first five fields); returns the block's
// size, or 0 with a reason. Shared by the reader and the locator, which must agree exactly.
uint64_t CheckBlock(const uint8_t* bytes, uint64_t available, const char*& reason)
{
    if (available < 4 || std::memcmp(bytes, kStateChunkMagic, 4) != 0) {
        reason = "no state block";
        return 0;
    }
    // Versions above the current one pass; only those below 1 are turned away.
    if (available < 8 || GetI32(bytes + 4) < 1) {
        reason = "bad state block version";
        return 0;
    }
    if (available < 12) {
        reason = "truncated state block";
        return 0;
    }
    const int64_t payloadLength = GetI32(bytes + 8);
    if (payloadLength < 0 || static_cast<uint64_t>(payloadLength) > available - 12) {
        reason = "bad state block length";
        return 0;
    }
    const uint8_t* payload = bytes + 12;
    if (payloadLength < 4) {
        reason = "truncated state block";
        return 0;
    }
    const int64_t nameLength = GetI32(payload);
    if (nameLength < 0 || nameLength > payloadLength - 4) {
        reason = "bad preset name length";
        return 0;
    }
    // The 20 bytes are the name length and the four numbers behind the name: kind, index, modified
    // flag and value count. With the name "Lead" and two values the payload is 4 + 4 + 16 + 16 =
    // 40 bytes and the block 52.
    if (payloadLength < nameLength + 20) {
        reason = "truncated state block";
        return 0;
    }
    const int64_t valueCount = GetI32(payload + 4 + nameLength + 12);
    // A negative count means that no values are stored. Otherwise they must fit in the payload: in
    // the example above, 8 * 2 = 16 is just what 40 - 24 leaves.
    if (valueCount >= 0 && 8 * valueCount > payloadLength - (nameLength + 20)) {
        reason = "bad preset value count";
        return 0;
    }
    // At least 12 + 20 = 32 here, so 0 is free to mean failure.
    return 12 + static_cast<uint64_t>(payloadLength);
}

// Reads the optional parts in the order they are written. Running out of data or meeting a bad
// length is not reported as an error: the function returns and the record keeps what was stored in
// it up to then.
void ReadPayloadTail(Cursor& c, StateChunkRecord& r)
{
    // Extra text.
    if (c.Remaining() < 4)
        return;
    const int64_t extraLength = c.TakeI32();
    if (extraLength < 0 || static_cast<uint64_t>(extraLength) > c.Remaining())
        return;
    r.extra.assign(reinterpret_cast<const char*>(c.data + c.pos), static_cast<size_t>(extraLength));
    c.pos += static_cast<uint64_t>(extraLength);

    // Kept indices: a count that does not fit reads none and reading goes on right after it.
    if (c.Remaining() < 4)
        return;
    const int64_t keptCount = c.TakeI32();
    if (keptCount > 0 && 4 * static_cast<uint64_t>(keptCount) <= c.Remaining()) {
        r.kept.reserve(static_cast<size_t>(keptCount));
        for (int64_t k = 0; k < keptCount; ++k)
            r.kept.push_back(c.TakeI32());
    }

    // Named section.
    if (c.Remaining() < 4 || std::memcmp(c.data + c.pos, kNamedSectionMagic, 4) != 0)
        return;
    c.pos += 4;
    if (c.Remaining() < 8)
        return;
    const int32_t version = c.TakeI32();
    const int64_t count = c.TakeI32();
    if (count < 0 || count > kMaxNamedEntries)
        return;
    // Recorded before the entries are read, so it stays set even when a damaged entry drops the
    // list.
    r.namedVersion = version;
    std::vector<StateChunkRecord::NamedValue> named;
    // Each entry takes at least 12 bytes, which bounds the reservation by the data, not by the count.
    named.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(count), c.Remaining() / 12)));
    for (int64_t k = 0; k < count; ++k) {
        if (c.Remaining() < 4)
            return; // a damaged entry drops the whole list
        const int64_t nameLength = c.TakeI32();
        // Checks the name and the 8 bytes of its value together, so both reads below stay inside
        // the payload.
        if (nameLength < 0 || static_cast<uint64_t>(nameLength) + 8 > c.Remaining())
            return;
        StateChunkRecord::NamedValue entry;
        entry.name.assign(reinterpret_cast<const char*>(c.data + c.pos), static_cast<size_t>(nameLength));
        c.pos += static_cast<uint64_t>(nameLength);
        entry.value = GetF64(c.data + c.pos);
        c.pos += 8;
        named.push_back(std::move(entry));
    }
    r.named = std::move(named);
}

} // namespace

std::string WriteStateChunk(const StateChunkRecord& record)
{
    std::string payload;
    PutText(payload, record.name);
    PutI32(payload, record.kind);
    PutI32(payload, record.index);
    PutI32(payload, record.modified ? 1 : 0);
    if (record.modified && record.hasValues) {
        PutLength(payload, record.values.size());
        for (double v : record.values)
            PutF64(payload, v);
    } else {
        // A count of -1 keeps "no values stored" apart from a stored list of length 0.
        PutI32(payload, -1);
    }
    // The reader finds the parts by position, so a later one needs the earlier ones written even
    // when they are empty: named values alone still bring an extra text of length 0 and a kept
    // count of 0.
    const bool hasKeptOrNamed = !record.kept.empty() || !record.named.empty();
    if (!record.extra.empty() || hasKeptOrNamed)
        PutText(payload, record.extra);
    if (hasKeptOrNamed) {
        PutLength(payload, record.kept.size());
        for (int32_t k : record.kept)
            PutI32(payload, k);
    }
    if (!record.named.empty()) {
        payload.append(kNamedSectionMagic, 4);
        PutI32(payload, kStateChunkVersion);
        PutLength(payload, record.named.size());
        for (const auto& entry : record.named) {
            PutText(payload, entry.name);
            PutF64(payload, entry.value);
        }
    }
    std::string block;
    block.reserve(12 + payload.size());
    block.append(kStateChunkMagic, 4);
    PutI32(block, kStateChunkVersion);
    PutLength(block, payload.size());
    block += payload;
    return block;
}

// Builds the result in a local record and moves it over at the end, so a rejected block or a
// failed allocation leaves out as it was. Null bytes count as no data and fail in CheckBlock.
StateChunkRead ReadStateChunk(const uint8_t* bytes, uint64_t available, StateChunkRecord& out) noexcept
{
    StateChunkRead result;
    if (bytes == nullptr)
        available = 0;
    const uint64_t size = CheckBlock(bytes, available, result.reason);
    if (size == 0)
        return result;
    try {
        Cursor c{bytes + 12, size - 12};
        StateChunkRecord r;
        const int64_t nameLength = c.TakeI32();
        r.name = SanitizeName(
            std::string_view(reinterpret_cast<const char*>(c.data + c.pos), static_cast<size_t>(nameLength)));
        c.pos += static_cast<uint64_t>(nameLength);
        const int32_t kind = c.TakeI32();
        const int32_t index = c.TakeI32();
        // Kinds other than 1 and 2 become 0, and the stored index is kept for kind 1 alone; the
        // others get -1.
        r.kind = (kind == 1 || kind == 2) ? kind : 0;
        r.index = r.kind == 1 ? index : -1;
        r.modified = c.TakeI32() != 0;
        const int64_t valueCount = c.TakeI32();
        if (valueCount >= 0) {
            r.values.resize(static_cast<size_t>(valueCount));
            for (auto& v : r.values) {
                v = GetF64(c.data + c.pos);
                c.pos += 8;
            }
            r.hasValues = true;
        }
        ReadPayloadTail(c, r);
        out = std::move(r);
    } catch (const std::bad_alloc&) {
        result.reason = "out of memory";
        return result;
    }
    // Covers header and payload, including tail bytes that were not understood, so the caller can
    // go on right behind the block.
    result.size = size;
    return result;
}

// Takes the data before a block as 8-byte values, so candidates lie at start, start + 8 and so on,
// and the count returned with a block is the number of values before it. A search that finds none
// returns the number of whole values present, at most the current parameter count.
StateChunkLocation FindStateChunk(const uint8_t* data, uint64_t size, uint64_t start, int numParams) noexcept
{
    StateChunkLocation where;
    // A start beyond the end would make the unsigned size - pos below wrap around.
    if (data == nullptr || start > size)
        return where;
    const uint64_t count = numParams > 0 ? static_cast<uint64_t>(numParams) : 0;
    const char* reason = "";
    // Up to and including the current count, the first valid block wins, wherever it ends.
    for (uint64_t i = 0; i <= count; ++i) {
        const uint64_t pos = start + 8 * i; // at most size: the step before left 8 bytes or more
        const uint64_t remaining = size - pos;
        if (i < count && remaining < 8) {
            where.numValues = i;
            return where;
        }
        if (const uint64_t blockSize = CheckBlock(data + pos, remaining, reason); blockSize != 0)
            return {i, true, pos + blockSize};
        if (remaining < 8)
            return {count, false, 0};
    }
    // Beyond it (a state saved with more parameters) the block must end the data, or precede the bypass word.
    for (uint64_t pos = start + 8 * (count + 1); pos <= size && size - pos >= 12; pos += 8) {
        // With start 0, 10 parameters now and 12 when saved, the block sits at 96 and the count
        // returned is 12. Value bytes that merely look like a block are passed over unless their
        // length happens to fit the end of the data as well.
        const uint64_t blockSize = CheckBlock(data + pos, size - pos, reason);
        if (blockSize != 0 && (size - pos == blockSize || size - pos == blockSize + 4))
            return {(pos - start) / 8, true, pos + blockSize};
    }
    where.numValues = count;
    return where;
}

} // namespace nuvel
