/*
 * Names temporary files, paces repeated attempts at replacing a file, and creates folders, using
 * the standard library and the id and clock functions of Platform.h. Two process-wide atomics are
 * shared between threads: the name counter and the optional wait function.
 */
#include "platform/PlatformCommon.h"

#include "platform/Platform.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace nuvel::platform {
namespace fs = std::filesystem;

namespace {
std::atomic<uint64_t> gTempCounter{0};
std::atomic<ReplaceRetryWait> gReplaceRetryWait{nullptr};
} // namespace

void SetReplaceRetryWait(ReplaceRetryWait wait) noexcept { gReplaceRetryWait.store(wait); }

void WaitBeforeReplaceRetry(int failedAttempts) noexcept
{
    if (const ReplaceRetryWait wait = gReplaceRetryWait.load())
        wait(failedAttempts);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

fs::path TemporaryFileFor(const fs::path& target)
{
    std::string suffix = ".";
    suffix += std::to_string(CurrentProcessId());
    suffix += '-';
    suffix += std::to_string(CurrentThreadId());
    suffix += '-';
    suffix += std::to_string(++gTempCounter);
    suffix += ".tmp";
    fs::path temporary = target;
    // Appending to the path keeps the file in the target's folder: "a.json" may become
    // "a.json.120-7-1.tmp".
    temporary += suffix;
    return temporary;
}

bool TryTemporaryFileFor(const fs::path& target, fs::path& temporary) noexcept
{
    try {
        temporary = TemporaryFileFor(target);
        return true;
    } catch (...) {
        return false;
    }
}

fs::path WithoutTrailingSeparator(fs::path folder)
{
    // "/data/" becomes "/data", while a bare root such as "/" has no relative part and stays
    // whole.
    if (!folder.has_filename() && folder.has_relative_path())
        folder = folder.parent_path();
    return folder;
}

int64_t MonotonicMicroseconds() noexcept { return MonotonicNanoseconds() / 1000; }

bool CreateFolders(const fs::path& folder) noexcept
{
    try {
        std::error_code ec;
        fs::create_directories(folder, ec);
        // This check decides the result, because create_directories also returns false for a
        // folder that already existed.
        return fs::is_directory(folder, ec);
    } catch (...) {
        return false;
    }
}

} // namespace nuvel::platform
