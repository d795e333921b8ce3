// Reads arbitrary bytes as a saved state: locating the frame's block after a parameter block of any length, and
// reading the block itself. Whatever is read must write back and read again to the same record.
#include "frame/StateChunk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Doubles compare by their bits: the block carries them raw, so a NaN must come back as the same NaN.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What a write and a second read (b) must keep of a first read (a). The writer stores the values only for a modified
// preset, so an unmodified one comes back without them.
bool SameRecord(const nuvel::StateChunkRecord& a, const nuvel::StateChunkRecord& b)
{
    if (a.name != b.name || a.kind != b.kind || a.index != b.index || a.modified != b.modified ||
        a.extra != b.extra || a.kept != b.kept || a.named.size() != b.named.size())
        return false;
    const bool keepsValues = a.modified && a.hasValues;
    if (b.hasValues != keepsValues || b.values.size() != (keepsValues ? a.values.size() : 0))
        return false;
    for (size_t k = 0; k < b.values.size(); ++k)
        if (!SameBits(a.values[k], b.values[k]))
            return false;
    for (size_t k = 0; k < a.named.size(); ++k)
        if (a.named[k].name != b.named[k].name || !SameBits(a.named[k].value, b.named[k].value))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nuvel::StateChunkRecord record;
    const nuvel::StateChunkRead read = nuvel::ReadStateChunk(data, size, record);
    if (read) {
        Check(read.size >= 12 && read.size <= size);
        // The writer omits empty trailing sections and writes values only for a modified preset, so the second
        // read is compared field by field with what the first one produced.
        const std::string again = nuvel::WriteStateChunk(record);
        nuvel::StateChunkRecord reread;
        Check(static_cast<bool>(
            nuvel::ReadStateChunk(reinterpret_cast<const uint8_t*>(again.data()), again.size(), reread)));
        Check(SameRecord(record, reread));
    }
    // The first byte picks a parameter count, so that blocks before, at and after it are all tried.
    const int numParams = size > 0 ? data[0] : 0;
    const nuvel::StateChunkLocation where = nuvel::FindStateChunk(data, size, size > 0 ? 1 : 0, numParams);
    if (where.isFound) {
        const uint64_t pos = (size > 0 ? 1 : 0) + 8 * where.numValues;
        Check(pos < where.chunkEnd && where.chunkEnd <= size);
        nuvel::StateChunkRecord found;
        Check(nuvel::ReadStateChunk(data + pos, size - pos, found).size == where.chunkEnd - pos);
    }
    return 0;
}
