// POSIX (Linux) implementation of Platform.h.
#include "platform/Platform.h"
#include "platform/PlatformCommon.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace nuvel::platform {
namespace {

namespace fs = std::filesystem;


// An XDG base variable counts only when it holds an absolute path; empty or relative values are ignored.
std::optional<fs::path> AbsoluteFromEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return std::nullopt;
    return fs::path(value);
}

// HOME wins when it is absolute; otherwise the password database is asked for the real user id. An
// empty path means neither gave an absolute folder.
fs::path HomeFolder()
{
    if (auto home = AbsoluteFromEnv("HOME"))
        return *home;
    // getpwuid_r puts the entry's strings in this buffer, so pw_dir must be copied into a path
    // before the buffer goes. A user without an entry also yields 0; only a null found tells.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return fs::path(found->pw_dir);
    return {};
}

// The variable's folder is returned as it is; relative is appended only to the home folder. With
// XDG_DATA_HOME unset and HOME=/home/u, RoamingDataFolder gives /home/u/.local/share.
fs::path UnderHome(const char* variable, const char* relative)
{
    if (auto folder = AbsoluteFromEnv(variable))
        return *folder;
    fs::path home = HomeFolder();
    // Without a home the result stays empty rather than turning into a path relative to the
    // current directory.
    return home.empty() ? fs::path() : home / relative;
}

// write may take fewer bytes than offered, so the view shrinks by what was taken until it is
// empty. A call interrupted by a signal is repeated.
bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace

uint32_t CurrentThreadId() noexcept { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

uint32_t CurrentProcessId() noexcept { return static_cast<uint32_t>(::getpid()); }

int64_t MonotonicNanoseconds() noexcept
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::optional<std::string> GetEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    // A variable set to nothing gives an empty string, not nullopt. The copy keeps the result
    // independent of later changes to the environment.
    return std::string(value);
}

fs::path RoamingDataFolder() { return UnderHome("XDG_DATA_HOME", ".local/share"); }

fs::path LocalDataFolder() { return UnderHome("XDG_CACHE_HOME", ".cache"); }

fs::path TempFolder()
{
    return WithoutTrailingSeparator(AbsoluteFromEnv("TMPDIR").value_or(fs::path("/tmp")));
}

bool WriteFileAtomically(const fs::path& target, std::string_view bytes) noexcept
{
    fs::path temporary;
    if (!TryTemporaryFileFor(target, temporary))
        return false;
    // O_EXCL refuses an existing file, so a failure here leaves nothing of ours to unlink. The
    // process's umask narrows 0666.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // The data must reach the disk before the rename; otherwise a crash could leave target naming
    // a file with missing content.
    bool isWritten = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close comes first in the expression so that it runs after a failed write too; its own error
    // also counts as a failed write.
    isWritten = (::close(fd) == 0) && isWritten;
    if (isWritten && ::rename(temporary.c_str(), target.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

bool StandardErrorIsTerminal() noexcept { return ::isatty(STDERR_FILENO) == 1; }

bool ReadFileCapped(const fs::path& file, uint64_t maxBytes, std::string& out, std::string& error) noexcept
{
    try {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) {
            error = (errno == ENOENT || errno == ENOTDIR) ? "not found" : "cannot read";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error = "not a file";
            return false;
        }
        // O_NONBLOCK: should a FIFO be swapped in after the check, opening it must not wait for a writer.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            error = errno == ENOENT ? "not found" : "cannot read";
            return false;
        }
        // Closes the descriptor on every way out, including an exception while the read buffer
        // grows.
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        // Type and size are taken again from the open descriptor, because the path may name
        // another file than the one the first stat saw.
        if (::fstat(fd, &st) != 0) {
            error = "cannot read";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error = "not a file";
            return false;
        }
        const auto readSome = [fd](char* buffer, uint64_t capacity) -> int64_t {
            for (;;) {
                const ssize_t n = ::read(fd, buffer, static_cast<size_t>(capacity));
                if (n >= 0)
                    return n;
                if (errno != EINTR)
                    return -1;
            }
        };
        return ReadOpenFileCapped(static_cast<uint64_t>(st.st_size), maxBytes, readSome, out, error);
    } catch (...) {
        error = "cannot read";
        return false;
    }
}

fs::path PathFromUtf8(std::string_view utf8) { return fs::path(std::string(utf8)); }

std::string PathToUtf8(const fs::path& p) { return p.native(); }

void* OpenLibrary(const fs::path& file, std::string& error)
{
    // RTLD_NOW makes an unresolved symbol fail here instead of at its first call; RTLD_LOCAL keeps
    // the library's symbols out of later loads.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its message when read, so it is called once and the pointer kept.
        const char* why = ::dlerror();
        error = why ? why : "dlopen failed";
    }
    return handle;
}

void* FindLibrarySymbol(void* library, const char* name) noexcept { return library ? ::dlsym(library, name) : nullptr; }

void CloseLibrary(void* library) noexcept
{
    if (library)
        ::dlclose(library);
}

} // namespace nuvel::platform
