#include "presets/ZipArchive.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <minizip/unzip.h>

namespace nuvel {
namespace {

voidpf ZCALLBACK OpenMemory(voidpf opaque, const void* /*filename*/, int /*mode*/)
{
    auto* archive = static_cast<MemoryArchive*>(opaque);
    archive->position = 0;
    return archive;
}

uLong ZCALLBACK ReadMemory(voidpf /*opaque*/, voidpf stream, void* buffer, uLong size)
{
    return static_cast<uLong>(MemoryArchiveRead(*static_cast<MemoryArchive*>(stream), buffer, size));
}

uLong ZCALLBACK WriteMemory(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellMemory(voidpf /*opaque*/, voidpf stream)
{
    return static_cast<MemoryArchive*>(stream)->position;
}

long ZCALLBACK SeekMemory(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin)
{
    return MemoryArchiveSeek(*static_cast<MemoryArchive*>(stream), offset, origin);
}

int ZCALLBACK CloseMemory(voidpf, voidpf) { return 0; }

int ZCALLBACK ErrorMemory(voidpf, voidpf) { return 0; }

} // namespace

long MemoryArchiveSeek(MemoryArchive& archive, uint64_t offset, int origin) noexcept
{
    const uint64_t size = archive.bytes.size();
    uint64_t base = 0;
    if (origin == 1)
        base = archive.position;
    else if (origin == 2)
        base = size;
    // Signed, as fseeko64 takes it: minizip computes some offsets from the archive's own fields, and a wrapped
    // value must land nowhere rather than somewhere.
    const auto signedOffset = static_cast<int64_t>(offset);
    uint64_t target = 0;
    if (signedOffset < 0) {
        const uint64_t back = 0 - offset;
        if (back > base)
            return -1;
        target = base - back;
    } else {
        if (offset > size - base)
            return -1;
        target = base + offset;
    }
    archive.position = target;
    return 0;
}

uint64_t MemoryArchiveRead(MemoryArchive& archive, void* buffer, uint64_t size) noexcept
{
    const uint64_t left = archive.bytes.size() - archive.position;
    const uint64_t count = std::min(size, left);
    if (count > 0)
        std::memcpy(buffer, archive.bytes.data() + archive.position, static_cast<size_t>(count));
    archive.position += count;
    return count;
}

ZipReader::~ZipReader()
{
    if (mHandle != nullptr)
        unzClose(static_cast<unzFile>(mHandle));
}

bool ZipReader::Open(std::string_view bytes)
{
    if (mHandle != nullptr) {
        unzClose(static_cast<unzFile>(mHandle));
        mHandle = nullptr;
    }
    mArchive = MemoryArchive{bytes, 0};
    zlib_filefunc64_def functions{};
    functions.zopen64_file = &OpenMemory;
    functions.zread_file = &ReadMemory;
    functions.zwrite_file = &WriteMemory;
    functions.ztell64_file = &TellMemory;
    functions.zseek64_file = &SeekMemory;
    functions.zclose_file = &CloseMemory;
    functions.zerror_file = &ErrorMemory;
    functions.opaque = &mArchive;
    // The name is only handed back to OpenMemory; no file of that name is ever opened.
    mHandle = unzOpen2_64("pack.zip", &functions);
    return mHandle != nullptr;
}

uint64_t ZipReader::ClaimedEntryCount() const noexcept
{
    unz_global_info64 info{};
    if (mHandle == nullptr || unzGetGlobalInfo64(static_cast<unzFile>(mHandle), &info) != UNZ_OK)
        return 0;
    return info.number_entry;
}

bool ZipReader::GoToFirstEntry() noexcept
{
    return mHandle != nullptr && unzGoToFirstFile(static_cast<unzFile>(mHandle)) == UNZ_OK;
}

bool ZipReader::GoToNextEntry() noexcept
{
    return mHandle != nullptr && unzGoToNextFile(static_cast<unzFile>(mHandle)) == UNZ_OK;
}

bool ZipReader::CurrentEntryInfo(EntryInfo& out)
{
    if (mHandle == nullptr)
        return false;
    char name[kMaxEntryNameBytes + 1] = {};
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(static_cast<unzFile>(mHandle), &info, name, kMaxEntryNameBytes, nullptr, 0, nullptr,
                                0) != UNZ_OK)
        return false;
    out.name.assign(name, strnlen(name, kMaxEntryNameBytes));
    out.uncompressedSize = info.uncompressed_size;
    return true;
}

bool ZipReader::ReadCurrentEntry(uint64_t size, std::string& out)
{
    if (mHandle == nullptr || size > static_cast<uint64_t>(INT_MAX))
        return false;
    auto* handle = static_cast<unzFile>(mHandle);
    // A stored entry's data is its compressed size; more data than the size claims is a damaged entry, of which
    // the read below would only see the first part.
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(handle, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        (info.compression_method == 0 && info.compressed_size != size))
        return false;
    if (unzOpenCurrentFile(handle) != UNZ_OK)
        return false;
    out.assign(static_cast<size_t>(size), '\0');
    int numRead = 0;
    if (size > 0)
        numRead = unzReadCurrentFile(handle, out.data(), static_cast<unsigned>(size));
    // Closing checks the checksum of what was read against the archive's: a mismatch is a damaged entry.
    const bool isClosedClean = unzCloseCurrentFile(handle) == UNZ_OK;
    return isClosedClean && numRead >= 0 && static_cast<uint64_t>(numRead) == size;
}

} // namespace nuvel
