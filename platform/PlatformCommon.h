#pragma once
// What both implementations of the platform layer share; not part of its interface.
#include <filesystem>

namespace nuvel::platform {

// A temporary file name beside target, unique per writer (process id, thread id and a process-wide counter) so
// that concurrent writers of one target never share a temporary; ".tmp" at the end keeps it out of listings that
// filter by extension. Throws std::bad_alloc.
std::filesystem::path TemporaryFileFor(const std::filesystem::path& target);

// The wait between two attempts of WriteFileAtomically's move: the test seam's, or 2 ms of sleep.
void WaitBeforeReplaceRetry(int failedAttempts) noexcept;

} // namespace nuvel::platform
