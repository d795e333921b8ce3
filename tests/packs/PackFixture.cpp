/*
 * Builds ZIP archives in memory, writes and reads the test files, and gives each TempFolder a
 * directory of its own. MakeZip hands minizip a table of callbacks that work on one MemoryFile, so
 * an archive reaches the disk only when a test writes the returned bytes. Failures while building
 * an archive or writing a file throw through Check, so a test does not go on with half-made input.
 * Snapshot turns a folder tree into a map, which lets two states be compared with one equality.
 */
#include "PackFixture.h"

#include "platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <minizip/zip.h>
#include <nlohmann/json.hpp>

namespace nuvel::test {
namespace {

namespace fs = std::filesystem;

struct MemoryFile {
    std::string bytes;
    uint64_t position = 0;
};

// MakeZip sets opaque to its MemoryFile; returning it here makes it the stream that minizip passes
// to the other callbacks. The file name is ignored.
voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto* file = static_cast<MemoryFile*>(stream);
    // Cut to what is left: at position 96 of 100 bytes a request for 16 copies 4.
    const uint64_t count = std::min<uint64_t>(size, file->bytes.size() - file->position);
    std::memcpy(buffer, file->bytes.data() + file->position, count);
    file->position += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK MemWrite(voidpf, voidpf stream, const void* buffer, uLong size)
{
    auto* file = static_cast<MemoryFile*>(stream);
    // Grows only when the write passes the end. minizip goes back to an entry's local header to
    // fill in checksum and sizes, and that write has to replace bytes in place without changing
    // the length.
    if (file->position + size > file->bytes.size())
        file->bytes.resize(file->position + size);
    std::memcpy(file->bytes.data() + file->position, buffer, size);
    file->position += size;
    return size;
}

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->position; }

long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* file = static_cast<MemoryFile*>(stream);
    const uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR ? file->position
                          : origin == ZLIB_FILEFUNC_SEEK_END ? file->bytes.size()
                                                              : 0;
    file->position = base + offset;
    return 0;
}

// Nothing to release: the buffer belongs to MakeZip, which returns its bytes after zipClose has
// called this.
int ZCALLBACK MemClose(voidpf, voidpf) { return 0; }
int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

// Throws because gtest's ASSERT macros need a function returning void, which MakeZip is not; gtest
// reports the exception as a failure of the running test.
void Check(bool isOk, const char* what)
{
    if (!isOk)
        throw std::runtime_error(what);
}

// Tells apart the folders of one process; the process id in the name tells processes apart.
std::atomic<int> gFolderCounter{0};

} // namespace

std::string MakeZip(const std::vector<ZipEntrySpec>& entries)
{
    MemoryFile file;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = &MemOpen;
    functions.zread_file = &MemRead;
    functions.zwrite_file = &MemWrite;
    functions.ztell64_file = &MemTell;
    functions.zseek64_file = &MemSeek;
    functions.zclose_file = &MemClose;
    functions.zerror_file = &MemError;
    functions.opaque = &file;
    // The name is only a label, since MemOpen does not look at it. file has to live until
    // zipClose, as the callbacks keep writing to it.
    zipFile zip = zipOpen2_64("test.zip", APPEND_STATUS_CREATE, nullptr, &functions);
    Check(zip != nullptr, "zipOpen2_64");
    for (const ZipEntrySpec& entry : entries) {
        zip_fileinfo info{};
        // In raw mode minizip stores the given bytes as they are and leaves the sizes and checksum
        // to the caller.
        const bool isRaw = entry.kind == ZipEntrySpec::Kind::kBrokenDeflate;
        const int method = entry.kind == ZipEntrySpec::Kind::kStored ? 0 : Z_DEFLATED;
        Check(zipOpenNewFileInZip2(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                   Z_DEFAULT_COMPRESSION, isRaw ? 1 : 0) == ZIP_OK,
              "zipOpenNewFileInZip2");
        if (isRaw) {
            // The lowest three bits of the first 0xFF announce a last block of type 3, which
            // deflate reserves, so inflating fails at its very start.
            const std::string garbage(64, '\xFF');
            Check(zipWriteInFileInZip(zip, garbage.data(), unsigned(garbage.size())) == ZIP_OK, "write");
            // The header claims the size of entry.bytes although the garbage was written, with 0
            // as the checksum.
            Check(zipCloseFileInZipRaw64(zip, entry.bytes.size(), 0) == ZIP_OK, "close raw");
        } else {
            // An entry without bytes, such as a folder name ending in "/", is just opened and
            // closed.
            if (!entry.bytes.empty())
                Check(zipWriteInFileInZip(zip, entry.bytes.data(), unsigned(entry.bytes.size())) == ZIP_OK, "write");
            Check(zipCloseFileInZip(zip) == ZIP_OK, "close entry");
        }
    }
    // Writes the central directory and the end record; before this the bytes are not a complete
    // archive.
    Check(zipClose(zip, nullptr) == ZIP_OK, "zipClose");
    return file.bytes;
}

// The same arguments give the same bytes, so tests call it again to get the expected contents of a
// file. The "aliases" key is present only when there are some.
std::string PresetJson(std::string_view name, std::string_view plugin, const std::vector<std::string>& aliases)
{
    nlohmann::json document = {{"format", "NUVEL preset"}, {"formatVersion", 1}, {"plugin", plugin}, {"name", name}};
    if (!aliases.empty())
        document["aliases"] = aliases;
    return document.dump(2) + "\n";
}

void WriteBytes(const fs::path& path, std::string_view bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    Check(bool(out), "write file");
}

// A file that cannot be opened reads as an empty string.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    // A missing folder gives an empty map, the same as an empty one.
    if (!fs::exists(folder, ec))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string relative = platform::PathToUtf8(fs::relative(entry.path(), folder));
        // Windows separators become "/", so the expected keys are the same on every platform.
        std::replace(relative.begin(), relative.end(), '\\', '/');
        // Folders are listed too, so an empty one left behind makes a comparison fail.
        if (entry.is_directory())
            files[relative + "/"] = "";
        else
            files[relative] = ReadBytes(entry.path());
    }
    return files;
}

TempFolder::TempFolder()
{
    mPath = platform::TempFolder() / ("nuvel-packs-" + std::to_string(platform::CurrentProcessId()) + "-" +
                                      std::to_string(++gFolderCounter));
    // Process ids are used again, so a folder left by an earlier run may carry this name.
    fs::remove_all(mPath);
    fs::create_directories(mPath);
}

TempFolder::~TempFolder()
{
    // The error_code overload keeps the destructor from throwing when a file cannot be removed.
    std::error_code ec;
    fs::remove_all(mPath, ec);
}

} // namespace nuvel::test
