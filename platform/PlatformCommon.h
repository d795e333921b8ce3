#pragma once
// What both implementations of the platform layer share; not part of its interface.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace nuvel::platform {

// A temporary file name beside target, unique per writer (process id, thread id and a process-wide counter) so
// that concurrent writers of one target never share a temporary; ".tmp" at the end keeps it out of listings that
// filter by extension. Throws std::bad_alloc.
std::filesystem::path TemporaryFileFor(const std::filesystem::path& target);

// TemporaryFileFor into temporary; false when it threw.
bool TryTemporaryFileFor(const std::filesystem::path& target, std::filesystem::path& temporary) noexcept;

// folder without the separator it may end in ("/tmp/" -> "/tmp"); a root stays as it is.
std::filesystem::path WithoutTrailingSeparator(std::filesystem::path folder);

// The wait between two attempts of WriteFileAtomically's move: the test seam's, or 2 ms of sleep.
void WaitBeforeReplaceRetry(int failedAttempts) noexcept;

// ReadFileCapped's read of an open file whose size the system gave: at most maxBytes ("too large" beyond, also
// when the file grew past them since), through readSome(buffer, capacity), which returns the bytes read, 0 at the
// end or -1 on an error ("cannot read"). Throws std::bad_alloc.
template <class ReadSome>
bool ReadOpenFileCapped(uint64_t size, uint64_t maxBytes, ReadSome&& readSome, std::string& out, std::string& error)
{
    if (size > maxBytes) {
        error = "too large";
        return false;
    }
    // One byte beyond the cap tells a file that grew after the size check.
    const uint64_t limit = maxBytes == UINT64_MAX ? maxBytes : maxBytes + 1;
    std::string data;
    data.resize(static_cast<size_t>(size < limit ? size + 1 : limit));
    uint64_t total = 0;
    while (total < limit) {
        if (total == data.size())
            data.resize(static_cast<size_t>(std::min<uint64_t>(limit, total * 2)));
        const int64_t n = readSome(data.data() + total, static_cast<uint64_t>(data.size() - total));
        if (n < 0) {
            error = "cannot read";
            return false;
        }
        if (n == 0)
            break;
        total += static_cast<uint64_t>(n);
    }
    if (total > maxBytes) {
        error = "too large";
        return false;
    }
    data.resize(static_cast<size_t>(total));
    out = std::move(data);
    return true;
}

} // namespace nuvel::platform
