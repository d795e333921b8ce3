#pragma once
// OS services behind one small interface. Only platform/*.cpp include OS headers; everything else calls these.
// Callable from any thread but the audio thread: they may allocate or touch the disk.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nuvel::platform {

uint32_t CurrentThreadId() noexcept;              // 32-bit id of the calling thread
uint32_t CurrentProcessId() noexcept;
int64_t MonotonicNanoseconds() noexcept;          // steady clock
int64_t MonotonicMicroseconds() noexcept;         // MonotonicNanoseconds() / 1000
std::optional<std::string> GetEnv(const char* name); // UTF-8; nullopt when unset (empty string when set empty)
std::filesystem::path RoamingDataFolder();        // Windows: FOLDERID_RoamingAppData; Linux: $XDG_DATA_HOME or ~/.local/share
std::filesystem::path LocalDataFolder();          // Windows: FOLDERID_LocalAppData; Linux: $XDG_CACHE_HOME or ~/.cache
std::filesystem::path TempFolder();
bool CreateFolders(const std::filesystem::path& folder) noexcept;   // creates missing parents; true if it exists after
// Writes bytes to a temporary file next to target whose name is unique per writer (process id, thread id and a
// process-wide counter), flushes, then moves it over target (replacing atomically: rename(2) / MoveFileExW with
// MOVEFILE_REPLACE_EXISTING|MOVEFILE_WRITE_THROUGH). On any failure the temporary is removed and target is untouched.
// Windows refuses the move while another handle holds target open without delete sharing (another instance
// reading it): the move is tried again after a wait, kReplaceAttempts times in all (about 50 ms), before the
// write reports failure.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes) noexcept;
inline constexpr int kReplaceAttempts = 26;
// Test seam: the wait between two attempts of the move, given the number of attempts that failed so far; null
// restores the default (2 ms of sleep).
using ReplaceRetryWait = void (*)(int failedAttempts) noexcept;
void SetReplaceRetryWait(ReplaceRetryWait wait) noexcept;
// Reads a whole regular file of at most maxBytes. Refuses (false, short English reason in error: "not found",
// "not a file", "too large", "cannot read") a missing path, a non-regular file (folder, device, FIFO: on Windows
// also reserved device names such as NUL, CON, COM1 must never be opened), a file above maxBytes, and a file that
// grows between the size check and the read (read at most maxBytes+1 and refuse if more came).
bool ReadFileCapped(const std::filesystem::path& file, uint64_t maxBytes, std::string& out, std::string& error) noexcept;
// The process's standard error stream is a terminal (a console on Windows), not a file or a pipe.
bool StandardErrorIsTerminal() noexcept;

// UTF-8 <-> path conversions that do the right thing on Windows (wide) and POSIX.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& p);

// Shared libraries, for hosts that load plug-ins: null with a short reason on failure.
void* OpenLibrary(const std::filesystem::path& file, std::string& error);
void* FindLibrarySymbol(void* library, const char* name) noexcept; // null when absent
void CloseLibrary(void* library) noexcept;

} // namespace nuvel::platform
