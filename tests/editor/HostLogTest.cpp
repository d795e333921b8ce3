/*
 * Pins down the host log byte for byte: the line format, the rules for its path, and the texts
 * built on top of it. Tests capture the log, write through HostLog, LogHostHeader or
 * LogScriptResult, and compare what was captured with literal text. Time comes from a fake
 * nanosecond counter that tests set by reference, so elapsed times are exact. The path and
 * formatting tests call ReadHostLogPath and FormatLogTextV directly and need no captured log.
 */
#include <string>

#include <gtest/gtest.h>

#include "editor/HostLog.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/kit/LocaleGuard.h"

namespace nuvel::winview {
namespace {

using test::CapturedHostLog;
using test::FakeNanoseconds;
using test::ScopedEnv;

// Stands in brackets in the prefix of a log line, so expected text has to be built at run time.
std::string Pid() { return std::to_string(platform::CurrentProcessId()); }

TEST(HostLogLine, ElapsedTimeCountsFromTheFirstLineWritten)
{
    FakeNanoseconds() = 5'000'000'000; // library load is long past: the first line is still 0.0
    CapturedHostLog log;
    HostLog("first %d", 1);
    // 1,260,000 ns is 1.26 ms and prints as 1.3. The next step brings the total to 123,456.76 ms,
    // printed as 123456.8, so times add up from the first line and not from the line before. The
    // number is right-aligned in ten columns.
    FakeNanoseconds() += 1'260'000;
    HostLog("second");
    FakeNanoseconds() += 123'455'500'000;
    HostLog("third");
    EXPECT_EQ(log.Bytes(), "       0.0 ms  [" + Pid() + "] first 1\r\n" +
                               "       1.3 ms  [" + Pid() + "] second\r\n" +
                               "  123456.8 ms  [" + Pid() + "] third\r\n");
}

TEST(HostLogLine, NumbersIgnoreTheProcessLocale)
{
    test::CommaLocale comma;
    if (!comma.Active())
        GTEST_SKIP() << "no locale with a decimal comma";
    FakeNanoseconds() = 0;
    CapturedHostLog log;
    HostLog("scale %.3f", 1.5);
    // 2.5 seconds gives 2500.0 ms. The prefix and the caller's own %.3f must both keep the decimal
    // point.
    FakeNanoseconds() += 2'500'000'000;
    HostLog("x");
    EXPECT_EQ(log.Bytes(), "       0.0 ms  [" + Pid() + "] scale 1.500\r\n" + "    2500.0 ms  [" + Pid() + "] x\r\n");
}

TEST(HostLogLine, LongTextIsCutAt1023Bytes)
{
    CapturedHostLog log;
    const std::string text(2000, 'a');
    HostLog("%s", text.c_str());
    const std::string bytes = log.Bytes();
    const std::string prefix = "       0.0 ms  [" + Pid() + "] ";
    // The limit covers the message alone; the prefix and the two bytes of line ending come on top.
    // Checking the size first also keeps the substr positions below within the string.
    ASSERT_EQ(bytes.size(), prefix.size() + 1023 + 2);
    EXPECT_EQ(bytes.substr(prefix.size(), 1023), std::string(1023, 'a'));
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}

TEST(HostLogFile, OffOrUnopenableWritesNothing)
{
    test::ScratchFolder folder("off");
    // The parent folder does not exist, so opening the file fails. The log must drop the line and
    // must not create the folder.
    const std::filesystem::path missing = folder.Path() / "no-such-folder" / "host.log";
    HostLogInstance().RedirectForTesting(missing, &test::FakeClock);
    HostLog("dropped");
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path())) << "nothing else changes";

    // An empty path switches the log off.
    HostLogInstance().RedirectForTesting({}, &test::FakeClock);
    EXPECT_FALSE(HostLogOn());
    HostLog("dropped too");
    LogScriptResult("\"x\"");
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST(HostLogPath, TakesOneTo259Characters)
{
    auto euros = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "\xE2\x82\xAC"; // three bytes, one UTF-16 character
        return text;
    };
    struct Case {
        const char* what;
        bool isSet;
        std::string value;
        bool isOn;
    };
    // The limit counts UTF-16 characters, not bytes. "/host.log" has 9 characters, so 250 more
    // make 259 and still pass. With euro signs, 258 of them plus "x" are also 259 characters,
    // though they take 3 * 258 + 1 = 775 bytes.
    const Case cases[] = {
        {"unset", false, "", false},
        {"empty", true, "", false},
        {"259 characters", true, std::string(250, 'l') + "/host.log", true},
        {"260 characters", true, std::string(251, 'l') + "/host.log", false},
        {"259 characters in 775 bytes", true, euros(258) + "x", true},
        {"260 characters in 778 bytes", true, euros(259) + "x", false},
    };
    for (const Case& c : cases) {
        ScopedEnv env("NUVEL_HOST_LOG_FILE", c.isSet ? &c.value : nullptr);
        EXPECT_EQ(!ReadHostLogPath().empty(), c.isOn) << c.what;
    }
}

TEST(HostLogHeader, WrittenOncePerLog)
{
    CapturedHostLog log;
    test::FakeWindowSystem system;
    system.systemDpi = 144;
    system.systemScale = 1.5;
    LogHostHeader(system, "TEST - NUVEL", "reaper", 7);
    LogHostHeader(system, "TEST - NUVEL", "reaper", 7);
    const auto texts = log.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "---- TEST - NUVEL in C:\\Hosts\\Fake Host.exe (host reaper, version 7); thread awareness 2, "
                        "system dpi 144, thread scale 1.500");
}

TEST(ScriptResult, BackslashesAndOuterQuotesGo)
{
    struct Case {
        const char* json;
        const char* logged;
    };
    // One pair of outer quotes goes, and so do the backslashes, which turns an escaped JSON string
    // back into readable JSON. A lone quote is no pair and stays, while two quotes leave an empty
    // text. A null result gets wording of its own.
    const Case cases[] = {
        {"\"{\\\"w\\\":720,\\\"h\\\":420}\"", "{\"w\":720,\"h\":420}"},
        {"\"", "\""},
        {"\"\"", ""},
        {"{\"w\":1}", "{\"w\":1}"},
        {"12", "12"},
        {nullptr, "(no result)"},
    };
    CapturedHostLog log;
    for (const Case& c : cases)
        LogScriptResult(c.json);
    const auto texts = log.Texts();
    ASSERT_EQ(texts.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(texts[i], std::string("page ") + cases[i].logged);
}

TEST(FormatLogText, PrintfConversionsInTheCLocalesForm)
{
    test::CommaLocale comma; // whatever the locale
    const void* pointer = nullptr;
    struct Case {
        std::string got;
        const char* expected;
    };
    // Several rows sit on an edge. 300 as %hhd wraps to 300 - 256 = 44. The exact ties 2.25,
    // -0.125 and 2.5 round to the even digit, but 0.05 gives 0.1 because its double lies slightly
    // above the tie. The first argument caps the length, so 5 keeps "abcde". The text of %p
    // differs between platforms, so it only has to be non-empty.
    const Case cases[] = {
        {FormatLogTextV(100, "%d|%5d|%-5d|%05d|%+d", 42, 42, 42, -42, 42), "42|   42|42   |-0042|+42"},
        {FormatLogTextV(100, "%u %lu %llu %zu", 1u, 2ul, 3ull, size_t(4)), "1 2 3 4"},
        {FormatLogTextV(100, "%ld %lld %hhd", -5l, -6ll, 300), "-5 -6 44"},
        {FormatLogTextV(100, "%x %X %llx %#x", 255u, 255u, 0x1234567890abcdefull, 16u), "ff FF 1234567890abcdef 0x10"},
        {FormatLogTextV(100, "%.3f %10.1f %-8.2f| %f", 1.5, 2.25, -0.125, 0.1), "1.500        2.2 -0.12   | 0.100000"},
        {FormatLogTextV(100, "%.1f %.0f %e %g %G", 0.05, 2.5, 12345.678, 0.0001, 1e20), "0.1 2 1.234568e+04 0.0001 1E+20"},
        {FormatLogTextV(100, "%s|%.2s|%6s|%-6s|%c", "abc", "abc", "abc", "abc", 'z'), "abc|ab|   abc|abc   |z"},
        {FormatLogTextV(100, "%s %%", static_cast<const char*>(nullptr)), "(null) %"},
        {FormatLogTextV(100, "%*d|%.*f", 4, 7, 2, 3.14159), "   7|3.14"},
        {FormatLogTextV(100, "%f %f", 1.0 / 0.0, -1.0 / 0.0), "inf -inf"},
        {FormatLogTextV(5, "%s", "abcdefgh"), "abcde"},
        {FormatLogTextV(100, "%p", pointer).empty() ? "" : "pointer", "pointer"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

} // namespace
} // namespace nuvel::winview
