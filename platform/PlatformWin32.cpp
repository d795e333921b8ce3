// Win32 implementation of Platform.h. Wide APIs throughout: narrow Win32 calls use the ANSI code page, which
// cannot hold every user name or folder name.
#include "platform/Platform.h"
#include "platform/PlatformCommon.h"

#include <algorithm>
#include <atomic>
#include <cwchar>

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

namespace nuvel::platform {
namespace {

namespace fs = std::filesystem;


// Converts in two calls: the first asks for the length, the second fills a string of that size.
// Passing the byte count means no terminator is needed or counted. A failed conversion gives an
// empty string.
std::wstring WideFromUtf8(std::string_view utf8)
{
    // A length of zero is an error to MultiByteToWideChar, so empty input is answered here.
    if (utf8.empty())
        return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(length, 0)), L'\0');
    if (length > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

// The reverse of WideFromUtf8, with the same two calls. One UTF-16 unit can need up to three
// bytes, so the length has to be asked for, not assumed.
std::string Utf8FromWide(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(std::max(length, 0)), '\0');
    if (length > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr,
                              nullptr);
    return utf8;
}

fs::path KnownFolder(const KNOWNFOLDERID& id)
{
    // The system allocates this string; it is copied into folder and then given back with
    // CoTaskMemFree, which accepts null. A failed lookup leaves folder empty.
    PWSTR raw = nullptr;
    fs::path folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &raw)) && raw != nullptr)
        folder = fs::path(std::wstring(raw));
    ::CoTaskMemFree(raw);
    return folder;
}

bool IsAsciiDigitOrSuperscript(wchar_t c) { return (c >= L'0' && c <= L'9') || c == 0xB9 || c == 0xB2 || c == 0xB3; }

// Win32 maps these names to devices in any folder and with any extension ("C:\x\nul.txt" is the null device);
// opening one can block (COM1) or attach to the console (CON), so they are refused by name before any open.
bool IsReservedDeviceName(const fs::path& file)
{
    // Reduces the name to what decides: "com1 .log" is cut at the dot to "com1 ", loses the space
    // and becomes "COM1". A colon cuts too, so "nul:x" is seen as "NUL".
    std::wstring name = file.filename().native();
    name = name.substr(0, name.find_first_of(L".:"));
    while (!name.empty() && name.back() == L' ')
        name.pop_back();
    for (wchar_t& c : name)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    if (name == L"CON" || name == L"PRN" || name == L"AUX" || name == L"NUL" || name == L"CONIN$" ||
        name == L"CONOUT$")
        return true;
    // Exactly one digit may follow COM or LPT: "COM1" is refused, while "COM10" has five
    // characters and passes as an ordinary name.
    return name.size() == 4 && (name.compare(0, 3, L"COM") == 0 || name.compare(0, 3, L"LPT") == 0) &&
           IsAsciiDigitOrSuperscript(name[3]);
}

// "\\.\" names the device namespace (pipes, ports, volumes), never a plain file.
bool IsDevicePath(const fs::path& file)
{
    // Both slashes are accepted at each place because Win32 treats "//./" like the backslash form.
    const std::wstring& s = file.native();
    return s.size() >= 4 && (s[0] == L'\\' || s[0] == L'/') && (s[1] == L'\\' || s[1] == L'/') && s[2] == L'.' &&
           (s[3] == L'\\' || s[3] == L'/');
}

bool WriteAll(HANDLE handle, std::string_view bytes)
{
    while (!bytes.empty()) {
        // WriteFile counts in 32 bits, so larger data goes out in pieces of at most 1 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        // Success with zero bytes written counts as a failure; otherwise the loop would never end.
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

} // namespace

uint32_t CurrentThreadId() noexcept { return ::GetCurrentThreadId(); }

uint32_t CurrentProcessId() noexcept { return ::GetCurrentProcessId(); }

int64_t MonotonicNanoseconds() noexcept
{
    // The counter's frequency is fixed while the system runs, so it is asked for once and kept.
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    // With a frequency of 10,000,000 and 25,000,001 ticks, the whole seconds give 2,000,000,000 ns
    // and the remaining 5,000,001 ticks give 500,000,100 ns. Whole seconds and remainder are
    // scaled apart, so neither product grows large.
    const int64_t ticks = counter.QuadPart;
    // Split so ticks * 1e9 cannot overflow at any uptime.
    return ticks / frequency * 1000000000 + ticks % frequency * 1000000000 / frequency;
}

std::optional<std::string> GetEnv(const char* name)
{
    // The process's Win32 environment, not a C runtime's copy of it: a plug-in's static runtime took its copy
    // when the library loaded and misses what the host set since.
    const std::wstring wideName = WideFromUtf8(name);
    // A first guess that avoids a separate size query. A value of 64 characters does not fit with
    // its terminator: the call returns 65, the buffer grows to that, and the next round returns
    // 64. The loop also covers a value that grows between two calls.
    std::wstring value(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        // Zero means either an unset variable or an empty one. Only the error code tells them
        // apart, which is why it is cleared before each call.
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string();
        }
        // On success the length excludes the terminator, so it is smaller than the buffer; the
        // resize drops the unused rest before the conversion.
        if (length < value.size()) {
            value.resize(length);
            return Utf8FromWide(value);
        }
        value.resize(length); // too small: length is the size needed, terminator included
    }
}

fs::path RoamingDataFolder() { return KnownFolder(FOLDERID_RoamingAppData); }

fs::path LocalDataFolder() { return KnownFolder(FOLDERID_LocalAppData); }

fs::path TempFolder()
{
    // GetTempPathW returns the length without the terminator when the path fits and the size
    // needed when it does not; a length beyond the size passed therefore means the buffer holds no
    // usable path.
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH + 1)
        return {};
    return WithoutTrailingSeparator(fs::path(std::wstring(buffer, length)));
}

bool WriteFileAtomically(const fs::path& target, std::string_view bytes) noexcept
{
    fs::path temporary;
    if (!TryTemporaryFileFor(target, temporary))
        return false;
    // CREATE_NEW refuses an existing file, so a failure here leaves nothing to delete. Sharing
    // mode 0 keeps others from opening the temporary while it is written.
    const HANDLE handle =
        ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    bool isWritten = WriteAll(handle, bytes) && ::FlushFileBuffers(handle);
    // The handle must be closed before the move, since it was opened without delete sharing and
    // would block the rename. Closing stands first so that it also happens after a failed write.
    isWritten = ::CloseHandle(handle) && isWritten;
    // Entered only with a complete temporary. At most kReplaceAttempts moves are tried, with a
    // wait between two of them but none after the last; every failure ends at the deletion below.
    for (int attempt = 1; isWritten; ++attempt) {
        if (::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        // Only a target held open by someone else goes away by waiting.
        const DWORD code = ::GetLastError();
        const bool isHeld = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
        if (!isHeld || attempt >= kReplaceAttempts)
            break;
        WaitBeforeReplaceRetry(attempt);
    }
    ::DeleteFileW(temporary.c_str());
    return false;
}

bool StandardErrorIsTerminal() noexcept
{
    DWORD mode = 0;
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    // GetConsoleMode succeeds only for a console, so output redirected to a file or pipe gives
    // false. The handle is null when the process has no standard error.
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

bool ReadFileCapped(const fs::path& file, uint64_t maxBytes, std::string& out, std::string& error) noexcept
{
    try {
        // Has to come before the first system call on the path, as even asking for attributes
        // would address the device.
        if (IsDevicePath(file) || IsReservedDeviceName(file)) {
            error = "not a file";
            return false;
        }
        WIN32_FILE_ATTRIBUTE_DATA attributes{};
        if (!::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &attributes)) {
            const DWORD code = ::GetLastError();
            error = (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
                     code == ERROR_BAD_NETPATH)
                        ? "not found"
                        : "cannot read";
            return false;
        }
        if (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            error = "not a file";
            return false;
        }
        // Full sharing, so that reading never makes a concurrent WriteFileAtomically's replace fail.
        const HANDLE handle =
            ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD code = ::GetLastError();
            error = (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) ? "not found" : "cannot read";
            return false;
        }
        // Closes the handle on every way out, including an exception while the read buffer grows.
        struct Closer {
            HANDLE handle;
            ~Closer() { ::CloseHandle(handle); }
        } closer{handle};
        // Asked of the open handle, this refuses a pipe or character device that the checks by
        // name let through.
        if (::GetFileType(handle) != FILE_TYPE_DISK) {
            error = "not a file";
            return false;
        }
        LARGE_INTEGER sizeField{};
        if (!::GetFileSizeEx(handle, &sizeField) || sizeField.QuadPart < 0) {
            error = "cannot read";
            return false;
        }
        // ReadFile takes a 32-bit count, so one call is limited to 1 GiB; ReadOpenFileCapped calls
        // again until it gets 0, the end of the file.
        const auto readSome = [handle](char* buffer, uint64_t capacity) -> int64_t {
            const DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(capacity, 1u << 30));
            DWORD got = 0;
            return ::ReadFile(handle, buffer, chunk, &got, nullptr) ? int64_t(got) : -1;
        };
        return ReadOpenFileCapped(static_cast<uint64_t>(sizeField.QuadPart), maxBytes, readSome, out, error);
    } catch (...) {
        error = "cannot read";
        return false;
    }
}

fs::path PathFromUtf8(std::string_view utf8) { return fs::path(WideFromUtf8(utf8)); }

std::string PathToUtf8(const fs::path& p) { return Utf8FromWide(p.native()); }

void* OpenLibrary(const fs::path& file, std::string& error)
{
    HMODULE module = ::LoadLibraryW(file.c_str());
    // The error code is read right after the failed load, before another call can replace it. On
    // success error is left untouched.
    if (!module)
        error = "LoadLibrary failed (error " + std::to_string(::GetLastError()) + ")";
    return reinterpret_cast<void*>(module);
}

void* FindLibrarySymbol(void* library, const char* name) noexcept
{
    return library ? reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(library), name)) : nullptr;
}

void CloseLibrary(void* library) noexcept
{
    if (library)
        ::FreeLibrary(reinterpret_cast<HMODULE>(library));
}

} // namespace nuvel::platform
