#pragma once
// The host log: a diagnostic trace of how a host embeds the editor (the windows it gives, their sizes and
// DPI, what it asks of the view, how the web view starts). Off unless NUVEL_HOST_LOG_FILE names a file; while
// off nothing is formatted, queried or written, so a logging call costs one cached check.
//
// Each line is opened, appended and closed on its own ("ab"), so several instances and libraries in one
// process share the file:
//   "%10.1f ms  [%lu] %s\r\n"   milliseconds since the first line this library wrote, process id, text
// Numbers are written the same whatever the host process's locale. Text is cut at 1023 bytes.
// No lock: every caller is on the host's user-interface thread; the one-time set-ups are thread-safe.
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace nuvel::winview {

class WindowSystem;

inline constexpr size_t kHostLogMaxTextBytes = 1023;

// The log of this library.
class HostLogFile {
public:
    using Clock = int64_t (*)(); // monotonic nanoseconds

    HostLogFile(std::filesystem::path path, Clock clock);

    bool IsOn() const { return !mPath.empty(); }
    const std::filesystem::path& Path() const { return mPath; }

    // Writes one line of text (cut at kHostLogMaxTextBytes); nothing while off. An unopenable file drops
    // the line silently; the next line tries again.
    void WriteText(std::string_view text);
    void VWrite(const char* format, va_list args);

    // True once per log: the caller writes the header line.
    bool ClaimHeader();

    // Tests point the log elsewhere (an empty path turns it off); the time base and header start again.
    void RedirectForTesting(std::filesystem::path path, Clock clock);

private:
    std::filesystem::path mPath;
    Clock mClock;
    bool mHasTimeBase = false;
    int64_t mTimeBaseNs = 0;
    bool mHeaderWritten = false;
};

// NUVEL_HOST_LOG_FILE as the log takes it: a value of 1 to 259 UTF-16 characters, else an empty path (off).
// Uncached; HostLogInstance resolves it once.
std::filesystem::path ReadHostLogPath();

// This library's log, resolved on first use from the environment and kept for the life of the library.
HostLogFile& HostLogInstance();

// HostLogPath: the configured file, empty while off.
inline const std::filesystem::path& HostLogPath() { return HostLogInstance().Path(); }
inline bool HostLogOn() { return HostLogInstance().IsOn(); }

// Writes one line, printf style (see FormatLogText for the conversions).
void HostLog(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(gnu_printf, 1, 2)))
#endif
    ;

// The log's own printf: d i u x X o c s p f F e E g G and %%, with flags, width, precision and the length
// modifiers hh h l ll z j t; floating-point numbers always with "." whatever the locale. The result is cut
// at maxBytes.
std::string FormatLogText(size_t maxBytes, const char* format, va_list args);
std::string FormatLogTextV(size_t maxBytes, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(gnu_printf, 2, 3)))
#endif
    ;

// The line as written to the file.
std::string FormatHostLogLine(double elapsedMs, unsigned long processId, std::string_view text);

// The header line, once per library: "---- %s in %s (host %s, version %d); thread awareness %d, system dpi %u,
// thread scale %.3f" (plug-in name, host executable, host name, host version, the calling thread's DPI
// awareness, the system DPI, the system scale). Nothing while off.
void LogHostHeader(WindowSystem& system, const char* pluginName, const char* hostName, int hostVersion);

// The page's answer to the page-size probe (JSON text, or none): backslashes removed, then one pair of outer
// quotation marks dropped; logged as "page %s".
std::string CleanScriptResult(const char* json);
void LogScriptResult(const char* json);

} // namespace nuvel::winview
