/*
 * Turns printf-style calls into time-stamped lines and appends them to the file named by the
 * environment. HostLog fetches the one log object, VWrite has FormatLogText build the text, and
 * WriteText adds time and process id and opens, appends and closes the file. The formatter walks
 * the format itself: integers and pointers go through snprintf, floating-point numbers through
 * std::to_chars. The log object keeps the path, time base and header flag; an empty path means
 * off.
 */
#include "editor/HostLog.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include "editor/WindowSystem.h"
#include "platform/Platform.h"

namespace nuvel::winview {
namespace {

constexpr size_t kMaxPathUtf16 = 259; // what a 260-character buffer holds with its terminator

size_t Utf16Length(std::string_view utf8)
{
    size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80)
            continue;          // continuation byte
        units += c >= 0xF0 ? 2 : 1; // four-byte sequences are surrogate pairs
    }
    return units;
}

std::FILE* OpenForAppend(const std::filesystem::path& path)
{
#if defined(_WIN32)
    // Binary append writes the "\r\n" from FormatHostLogLine as it is; text mode would turn it
    // into "\r\r\n" here. The path is wide text on Windows, hence the wide call.
    return ::_wfopen(path.c_str(), L"ab");
#else
    return std::fopen(path.c_str(), "ab");
#endif
}

// A width or precision written in the format, capped so that no field can ask for a huge buffer.
int ReadCount(const char*& p)
{
    int count = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        count = count >= 4096 ? 4096 : count * 10 + (*p - '0');
    return count;
}

// One parsed conversion. A width or precision of -1 means it was not given, which differs from 0:
// "%f" prints six decimals, "%.0f" none.
struct FieldFormat {
    bool left = false, plus = false, space = false, zero = false, alt = false;
    int width = -1;
    int precision = -1;
    char length[3] = {};
    char conversion = 0;
};

void Pad(std::string& out, std::string_view body, const FieldFormat& field, bool zeroAllowed)
{
    const size_t width = field.width > 0 ? size_t(field.width) : 0;
    if (body.size() >= width) {
        out.append(body);
        return;
    }
    const size_t fill = width - body.size();
    if (field.left) {
        out.append(body);
        out.append(fill, ' ');
    } else if (field.zero && zeroAllowed) {
        // Zeros go between the sign and the digits: "-3.5" at width 8 has a fill of 4 and becomes
        // "-00003.5".
        size_t signLength = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
        out.append(body.substr(0, signLength));
        out.append(fill, '0');
        out.append(body.substr(signLength));
    } else {
        out.append(fill, ' ');
        out.append(body);
    }
}

// std::to_chars ignores the locale but knows no flags, so the plus sign, default precision, upper
// case and padding are added around it here.
void AppendFloat(std::string& out, double value, const FieldFormat& field)
{
    const char lower = char(field.conversion | 0x20);
    const std::chars_format format = lower == 'f'   ? std::chars_format::fixed
                                     : lower == 'e' ? std::chars_format::scientific
                                                    : std::chars_format::general;
    int precision = field.precision < 0 ? 6 : field.precision;
    if (lower == 'g' && precision == 0)
        precision = 1;
    // The largest double has 309 digits before the point in fixed form, so 340 leaves room for
    // them, a sign and the point, with the precision on top.
    std::string body(size_t(340 + precision), '\0');
    size_t at = 0;
    // to_chars writes a minus sign itself, also for -0.0, so a plus or space is put in front only
    // when the sign bit is clear or the value is NaN.
    if (!std::signbit(value) || value != value) {
        if (field.plus)
            body[at++] = '+';
        else if (field.space)
            body[at++] = ' ';
    }
    const bool finite = std::isfinite(value);
    if (finite) {
        const auto result = std::to_chars(body.data() + at, body.data() + body.size(), value, format, precision);
        body.resize(result.ec == std::errc() ? size_t(result.ptr - body.data()) : at);
    } else {
        const char* text = value != value ? "nan" : (value < 0 ? "-inf" : "inf");
        body.resize(at);
        body += text;
    }
    if (field.conversion == 'F' || field.conversion == 'E' || field.conversion == 'G')
        for (char& c : body)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
    // Infinity and NaN are filled with spaces even when zeros were asked for.
    Pad(out, body, field, finite);
}

// Integers through the C library in the C locale's form: digits, sign and hex letters never depend on it.
template <class T>
void AppendInteger(std::string& out, T value, const FieldFormat& field, bool isSigned)
{
    // Rebuilds the field as a format for one long long, since the value has been widened: "%-5hd"
    // becomes "%-5lld".
    std::string format = "%";
    if (field.left) format += '-';
    if (field.plus) format += '+';
    if (field.space) format += ' ';
    if (field.zero) format += '0';
    if (field.alt) format += '#';
    if (field.width >= 0) format += std::to_string(field.width);
    if (field.precision >= 0) format += '.' + std::to_string(field.precision);
    format += "ll";
    format += field.conversion == 'i' ? 'd' : field.conversion;
    // Width and precision are capped at 4096, so this always holds the whole field.
    std::string text(size_t(std::max(field.width, field.precision) + 48), '\0');
    const int length = isSigned ? std::snprintf(text.data(), text.size(), format.c_str(), static_cast<long long>(value))
                                : std::snprintf(text.data(), text.size(), format.c_str(),
                                                static_cast<unsigned long long>(value));
    if (length > 0)
        out.append(text.data(), std::min(size_t(length), text.size() - 1));
}

} // namespace

std::string FormatLogText(size_t maxBytes, const char* format, va_list args)
{
    std::string out;
    if (format == nullptr)
        return out;
    // The limit is tested before each piece, so one wide field may overshoot it; the resize at the
    // end cuts the excess.
    for (const char* p = format; *p != '\0' && out.size() < maxBytes; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            continue;
        }
        FieldFormat field;
        for (;; ++p) {
            if (*p == '-') field.left = true;
            else if (*p == '+') field.plus = true;
            else if (*p == ' ') field.space = true;
            else if (*p == '0') field.zero = true;
            else if (*p == '#') field.alt = true;
            else break;
        }
        if (*p == '*') {
            const int width = va_arg(args, int);
            // A negative width argument means left alignment at its absolute value: -8 pads on the
            // right to 8. The range is tested before the sign is flipped because the smallest int
            // cannot be negated.
            if (width < 0)
                field.left = true;
            field.width = width < -4096 || width > 4096 ? 4096 : (width < 0 ? -width : width);
            ++p;
        } else {
            if (*p >= '0' && *p <= '9')
                field.width = ReadCount(p);
        }
        if (*p == '.') {
            ++p;
            field.precision = 0;
            if (*p == '*') {
                const int precision = va_arg(args, int);
                // A negative precision argument counts as not given, so AppendFloat falls back to
                // 6.
                field.precision = precision < 0 ? -1 : (precision > 4096 ? 4096 : precision);
                ++p;
            } else {
                field.precision = ReadCount(p);
            }
        }
        int lengthChars = 0;
        while ((*p == 'h' || *p == 'l' || *p == 'z' || *p == 'j' || *p == 't' || *p == 'L') && lengthChars < 2)
            field.length[lengthChars++] = *p++;
        field.conversion = *p;
        const std::string_view length(field.length);
        // Each va_arg must name the type the caller passed after promotion; a wrong one could also
        // misread the arguments after it.
        switch (field.conversion) {
        case 'd':
        case 'i': {
            long long value;
            if (length == "ll") value = va_arg(args, long long);
            else if (length == "l") value = va_arg(args, long);
            else if (length == "z" || length == "t") value = static_cast<long long>(va_arg(args, ptrdiff_t));
            else if (length == "j") value = static_cast<long long>(va_arg(args, intmax_t));
            else {
                // char and short arrive promoted to int, so they are read as int and then
                // narrowed: 300 with "%hhd" prints 44.
                value = va_arg(args, int);
                if (length == "hh") value = static_cast<signed char>(value);
                else if (length == "h") value = static_cast<short>(value);
            }
            AppendInteger(out, value, field, true);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            unsigned long long value;
            if (length == "ll") value = va_arg(args, unsigned long long);
            else if (length == "l") value = va_arg(args, unsigned long);
            else if (length == "z" || length == "t") value = va_arg(args, size_t);
            else if (length == "j") value = static_cast<unsigned long long>(va_arg(args, uintmax_t));
            else {
                value = va_arg(args, unsigned);
                if (length == "hh") value = static_cast<unsigned char>(value);
                else if (length == "h") value = static_cast<unsigned short>(value);
            }
            AppendInteger(out, value, field, false);
            break;
        }
        case 'c': {
            const char c = char(va_arg(args, int));
            Pad(out, std::string_view(&c, 1), field, false);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            std::string_view view = text != nullptr ? std::string_view(text) : std::string_view("(null)");
            // Precision limits text by bytes: "%.3s" of "cubase" gives "cub".
            if (field.precision >= 0 && view.size() > size_t(field.precision))
                view = view.substr(0, size_t(field.precision));
            Pad(out, view, field, false);
            break;
        }
        case 'p': {
            char text[40];
            const int n = std::snprintf(text, sizeof(text), "%p", va_arg(args, void*));
            Pad(out, std::string_view(text, n > 0 ? size_t(n) : 0), field, false);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            const double value = length == "L" ? double(va_arg(args, long double)) : va_arg(args, double);
            AppendFloat(out, value, field);
            break;
        }
        default:
            // Not a conversion this log knows: kept as written.
            out.append(start, size_t(p - start) + (*p != '\0' ? 1 : 0));
            // The format ended inside the field. Stepping back lets the loop's ++p land on the
            // terminator again instead of running past it, so "50%" comes out unchanged.
            if (*p == '\0')
                --p;
            break;
        }
    }
    if (out.size() > maxBytes)
        out.resize(maxBytes);
    return out;
}

std::string FormatLogTextV(size_t maxBytes, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatLogText(maxBytes, format, args);
    va_end(args);
    return text;
}

std::string FormatHostLogLine(double elapsedMs, unsigned long processId, std::string_view text)
{
    std::string line = FormatLogTextV(64, "%10.1f ms  [%lu] ", elapsedMs, processId);
    line.append(text);
    line += "\r\n";
    return line;
}

HostLogFile::HostLogFile(std::filesystem::path path, Clock clock)
    : mPath(std::move(path))
    , mClock(clock)
{
}

void HostLogFile::WriteText(std::string_view text)
{
    if (!IsOn())
        return;
    // The first line sets the base and then reads the clock again, so it shows about 0.0 ms. The
    // base stays set even if the file cannot be opened.
    if (!mHasTimeBase) {
        mTimeBaseNs = mClock();
        mHasTimeBase = true;
    }
    if (text.size() > kHostLogMaxTextBytes)
        text = text.substr(0, kHostLogMaxTextBytes);
    const double elapsedMs = double(mClock() - mTimeBaseNs) / 1.0e6;
    const std::string line = FormatHostLogLine(elapsedMs, platform::CurrentProcessId(), text);
    std::FILE* file = OpenForAppend(mPath);
    if (file == nullptr)
        return;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

void HostLogFile::VWrite(const char* format, va_list args)
{
    if (!IsOn())
        return;
    WriteText(FormatLogText(kHostLogMaxTextBytes, format, args));
}

// The flag is set before the caller writes anything, so a header lost to an unopenable file is not
// tried again. While off the flag is left as it is.
bool HostLogFile::ClaimHeader()
{
    if (!IsOn() || mHeaderWritten)
        return false;
    mHeaderWritten = true;
    return true;
}

// The time base must go with the old clock, because readings of two different clocks cannot be
// subtracted from each other.
void HostLogFile::RedirectForTesting(std::filesystem::path path, Clock clock)
{
    mPath = std::move(path);
    mClock = clock;
    mHasTimeBase = false;
    mTimeBaseNs = 0;
    mHeaderWritten = false;
}

std::filesystem::path ReadHostLogPath()
{
    const std::optional<std::string> value = platform::GetEnv("NUVEL_HOST_LOG_FILE");
    if (!value || value->empty() || Utf16Length(*value) > kMaxPathUtf16)
        return {};
    return platform::PathFromUtf8(*value);
}

HostLogFile& HostLogInstance()
{
    // The time base is taken at the first line written, not here: lines count from the first one.
    static HostLogFile log(ReadHostLogPath(), &platform::MonotonicNanoseconds);
    return log;
}

void HostLog(const char* format, ...)
{
    HostLogFile& log = HostLogInstance();
    if (!log.IsOn())
        return;
    va_list args;
    va_start(args, format);
    log.VWrite(format, args);
    va_end(args);
}

// The header is claimed before the system is queried, so later calls, and calls while off, ask
// nothing of it.
void LogHostHeader(WindowSystem& system, const char* pluginName, const char* hostName, int hostVersion)
{
    HostLogFile& log = HostLogInstance();
    if (!log.ClaimHeader())
        return;
    std::string executable = system.HostExecutablePath();
    // With at most 780 of the 1023 bytes for the path, 243 are left for the names, the fixed words
    // and the DPI values.
    if (executable.size() > 780)
        executable.resize(780);
    HostLog("---- %s in %s (host %s, version %d); thread awareness %d, system dpi %u, thread scale %.3f",
            pluginName != nullptr ? pluginName : "", executable.c_str(), hostName != nullptr ? hostName : "",
            hostVersion, system.ThreadDpiAwareness(), system.SystemDpi(), system.SystemScale());
}

// Backslashes go first, then the outer quotes: "{\"w\":800}" becomes {"w":800}. Every backslash is
// dropped, so an escaped line break leaves a plain n.
std::string CleanScriptResult(const char* json)
{
    std::string text = json != nullptr ? json : "(no result)";
    std::string cleaned;
    cleaned.reserve(text.size());
    for (char c : text)
        if (c != '\\')
            cleaned += c;
    if (cleaned.size() >= 2 && cleaned.front() == '"' && cleaned.back() == '"')
        cleaned = cleaned.substr(1, cleaned.size() - 2);
    return cleaned;
}

void LogScriptResult(const char* json)
{
    if (!HostLogOn())
        return;
    HostLog("page %s", CleanScriptResult(json).c_str());
}

} // namespace nuvel::winview
