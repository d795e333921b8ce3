#pragma once
// A ZIP archive read whole into memory and walked through minizip's unzip side. minizip never opens a file:
// every read and seek goes through the MemoryArchive, which cannot move outside its bytes, so a damaged or hostile
// central directory can make minizip fail but never read past the buffer.
// UI thread (pack import) or a fuzzer; allocates.
#include <cstdint>
#include <string>
#include <string_view>

namespace nuvel {

// The archive's bytes (owned by the caller, who keeps them alive while a ZipReader uses them) and a read
// position, a byte offset that always lies in [0, size].
struct MemoryArchive {
    std::string_view bytes;
    uint64_t position = 0;
};

// minizip's seek: the base given by the origin (0 the start, 1 the position, 2 the end; any other counts from the
// start) plus the offset taken as a signed 64-bit value, as the file-backed functions take it. A result before
// the start or past the end gives -1 and leaves the position; otherwise the position moves and 0 is given.
long MemoryArchiveSeek(MemoryArchive& archive, uint64_t offset, int origin) noexcept;
// Copies the smaller of size and the bytes left, moves the position on by as much and gives that count.
uint64_t MemoryArchiveRead(MemoryArchive& archive, void* buffer, uint64_t size) noexcept;

// One archive handle over a MemoryArchive. Entries are walked in central-directory order.
class ZipReader {
public:
    // The longest entry name read; longer names are cut (the buffer keeps one byte for the terminator).
    static constexpr size_t kMaxEntryNameBytes = 1023;

    struct EntryInfo {
        std::string name;          // as stored, cut at kMaxEntryNameBytes and at the first zero byte
        uint64_t uncompressedSize = 0;
    };

    ZipReader() = default;
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // False when minizip does not accept the bytes as an archive.
    bool Open(std::string_view bytes);
    // The entry count the archive's end record claims (it may lie; the walk counts for itself).
    uint64_t ClaimedEntryCount() const noexcept;
    bool GoToFirstEntry() noexcept;
    bool GoToNextEntry() noexcept;
    bool CurrentEntryInfo(EntryInfo& out);
    // Inflates the current entry into out (resized to size); true only when exactly size bytes came, their
    // checksum is the archive's, and (a stored entry) the entry holds no more data than size.
    bool ReadCurrentEntry(uint64_t size, std::string& out);

private:
    MemoryArchive mArchive;
    void* mHandle = nullptr;
};

} // namespace nuvel
