/*
 * Checks the platform layer against the real file system, environment, clock and thread ids, with
 * separate branches for Windows and POSIX. The file tests share a fixture that gives each test an
 * empty folder: they write through the atomic writer or a plain stream, read back through the
 * capped reader, then list the folder to show that no temporary stayed behind. The environment and
 * folder tests change variables through scoped objects, so every change is confined to a block. On
 * Windows a replaceable wait hook lets a test act between two attempts to replace a file that is
 * held open.
 */
#include "platform/Platform.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace nuvel::platform {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

class PlatformFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name together keep runs in parallel, and tests within one run, out
        // of each other's folders.
        mFolder = TempFolder() / ("nuvel-platform-" + std::to_string(CurrentProcessId()) + "-" + info->name());
        // A folder left by an earlier process with the same id would spoil the listings, which
        // expect exact contents.
        fs::remove_all(mFolder);
        ASSERT_TRUE(CreateFolders(mFolder));
    }
    void TearDown() override
    {
        // The error_code overload does not throw, so a file that cannot be deleted does not fail a
        // test that has passed.
        std::error_code ec;
        fs::remove_all(mFolder, ec);
    }

    // Names come in the iterator's unspecified order. The tests here expect at most one entry, so
    // nothing is sorted; a test expecting two would have to sort first.
    std::vector<std::string> Entries(const fs::path& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(PathToUtf8(entry.path().filename()));
        return names;
    }

    // Sets up files without the atomic writer, so that a reader test does not depend on it. Binary
    // mode keeps the byte count exact on Windows, which the size caps rely on.
    static void WritePlain(const fs::path& file, const std::string& bytes)
    {
        std::ofstream stream(file, std::ios::binary);
        stream << bytes;
    }

    fs::path mFolder;
};

TEST_F(PlatformFiles, AtomicWriteReplacesAndLeavesNoTemporary)
{
    const fs::path target = mFolder / "state.bin";
    ASSERT_TRUE(WriteFileAtomically(target, "a longer first content"));
    // The second content is shorter, so a leftover tail of the first would show, and it holds a
    // NUL: without the explicit length 5 the string would end after "sh".
    ASSERT_TRUE(WriteFileAtomically(target, std::string("sh\0rt", 5)));

    std::string out, error;
    ASSERT_TRUE(ReadFileCapped(target, 1024, out, error)) << error;
    EXPECT_EQ(out, std::string("sh\0rt", 5));
    EXPECT_EQ(Entries(mFolder), std::vector<std::string>{"state.bin"});
}

TEST_F(PlatformFiles, ConcurrentWritersNeverMixOrTruncate)
{
    // Sizes differ so that a truncated or interleaved result cannot pass for either whole content.
    const std::string contents[2] = {std::string(300000, 'a'), std::string(70001, 'b')};
    const fs::path target = mFolder / "shared.bin";
    constexpr int kNumWrites = 40;
    std::atomic<int> numFailedWrites{0};
    std::atomic<bool> isDone{false};
    std::atomic<int> numBadReads{0};

    // Each writer repeats its own content 40 times, 80 replacements in all, and counts failures
    // instead of asserting, since what is acceptable differs by platform.
    auto writer = [&](int who) {
        for (int i = 0; i < kNumWrites; ++i)
            if (!WriteFileAtomically(target, contents[who]))
                ++numFailedWrites;
    };
    std::thread reader([&] {
        while (!isDone) {
            std::string out, error;
            // Only a read that succeeds can count as bad; one that fails while the file is absent
            // or being replaced is skipped. The cap of 1048576 bytes lies well above the larger
            // content of 300000.
            if (ReadFileCapped(target, 1 << 20, out, error) && out != contents[0] && out != contents[1])
                ++numBadReads;
        }
    });
    std::thread first(writer, 0), second(writer, 1);
    first.join();
    second.join();
    // Set only after both writers have ended, so the reader keeps reading throughout their writes.
    // It is joined before its count is checked.
    isDone = true;
    reader.join();

#ifdef _WIN32
    // MoveFileExW refuses to replace a file another handle has open (the reader, or the other writer's move in
    // flight) with ERROR_ACCESS_DENIED. Such a write reports failure and leaves the other writer's whole content.
    EXPECT_LT(numFailedWrites, 2 * kNumWrites);
#else
    EXPECT_EQ(numFailedWrites, 0);
#endif
    EXPECT_EQ(numBadReads, 0);
    std::string out, error;
    ASSERT_TRUE(ReadFileCapped(target, 1 << 20, out, error)) << error;
    EXPECT_TRUE(out == contents[0] || out == contents[1]) << "final size " << out.size();
    EXPECT_EQ(Entries(mFolder), std::vector<std::string>{"shared.bin"});
}

TEST_F(PlatformFiles, FailedWriteLeavesNothingAndTargetUntouched)
{
    // The parent folder does not exist. The write must fail without creating it, which the empty
    // listing proves.
    EXPECT_FALSE(WriteFileAtomically(mFolder / "missing" / "state.bin", "bytes"));
    EXPECT_TRUE(Entries(mFolder).empty());

    // The move fails after the temporary was written: a folder stands where the file should go.
    const fs::path occupied = mFolder / "occupied";
    // The inner folder shows afterwards that the occupied folder kept its contents and was not
    // replaced by an empty one.
    ASSERT_TRUE(CreateFolders(occupied / "inner"));
    EXPECT_FALSE(WriteFileAtomically(occupied, "bytes"));
    EXPECT_TRUE(fs::is_directory(occupied / "inner"));
    EXPECT_EQ(Entries(mFolder), std::vector<std::string>{"occupied"});
}

#ifdef _WIN32
// Another instance holds the target open without delete sharing (as the C runtime's reads do): the replacing
// move waits for it a bounded number of attempts, and the old file stays whole when it never lets go.
HANDLE gHolder = INVALID_HANDLE_VALUE;
// The hooks are plain functions that receive just an int, so the count and the handle reach them
// through globals. The test resets the count for each case.
int gNumRetryWaits = 0;

// Closing the handle during the first wait lets the next attempt succeed, hence exactly one wait.
// Marking the handle invalid keeps the test from closing it a second time.
void LetGoAtTheFirstWait(int) noexcept
{
    ++gNumRetryWaits;
    if (gHolder != INVALID_HANDLE_VALUE)
        ::CloseHandle(gHolder);
    gHolder = INVALID_HANDLE_VALUE;
}

void KeepHolding(int) noexcept { ++gNumRetryWaits; }

// There is a wait between attempts but none after the last, so a holder that never lets go costs
// kReplaceAttempts - 1 waits before the write reports failure.
TEST_F(PlatformFiles, ReplaceWaitsForAnotherHandleOnTheTarget)
{
    struct Case {
        const char* label;
        ReplaceRetryWait wait;
        bool isWritten;
        int numWaits;
    } cases[] = {
        {"the holder lets go", &LetGoAtTheFirstWait, true, 1},
        {"the holder keeps the file", &KeepHolding, false, kReplaceAttempts - 1},
    };
    const fs::path target = mFolder / "preset.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WritePlain(target, "old content");
        gHolder = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(gHolder, INVALID_HANDLE_VALUE);
        gNumRetryWaits = 0;
        SetReplaceRetryWait(c.wait);
        const bool isWritten = WriteFileAtomically(target, "new content");
        // Cleared before the checks, because a failing ASSERT leaves the test at once and would
        // carry the hook into later tests.
        SetReplaceRetryWait(nullptr);
        // Still open when the holder kept the file. Without delete sharing an open handle would
        // also stop TearDown from removing the folder.
        if (gHolder != INVALID_HANDLE_VALUE)
            ::CloseHandle(gHolder);
        gHolder = INVALID_HANDLE_VALUE;

        EXPECT_EQ(isWritten, c.isWritten);
        EXPECT_EQ(gNumRetryWaits, c.numWaits);
        std::string out, error;
        ASSERT_TRUE(ReadFileCapped(target, 1024, out, error)) << error;
        EXPECT_EQ(out, c.isWritten ? "new content" : "old content");
        EXPECT_EQ(Entries(mFolder), std::vector<std::string>{"preset.json"}) << "no temporary left";
    }
}
#endif

TEST_F(PlatformFiles, CreateFoldersMakesParentsAndRefusesAFile)
{
    const fs::path deep = mFolder / "a" / "b" / "c";
    EXPECT_TRUE(CreateFolders(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(CreateFolders(deep)); // already there

    // A plain file blocks the path both as the last folder and as a parent of it.
    WritePlain(mFolder / "file", "x");
    EXPECT_FALSE(CreateFolders(mFolder / "file"));
    EXPECT_FALSE(CreateFolders(mFolder / "file" / "sub"));
}

TEST_F(PlatformFiles, ReadFileCappedTable)
{
    WritePlain(mFolder / "eight", "12345678");
    WritePlain(mFolder / "empty", "");
    CreateFolders(mFolder / "folder");
    struct Row {
        const char* name;
        uint64_t maxBytes;
        bool isRead;
        const char* expected; // content when read, reason otherwise
    };
    // The cap is inclusive: 8 bytes pass a cap of 8 and fail one of 7, and an empty file passes a
    // cap of 0. UINT64_MAX would catch a reader that computes the cap plus one, which wraps to 0.
    const Row rows[] = {
        {"missing", 100, false, "not found"},
        {"missing/below", 100, false, "not found"},
        {"folder", 100, false, "not a file"},
        {"eight", 8, true, "12345678"},
        {"eight", 7, false, "too large"},
        {"eight", UINT64_MAX, true, "12345678"},
        {"empty", 0, true, ""},
        {"empty", 100, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " cap " + std::to_string(row.maxBytes));
        // The marker shows that a refused read leaves the caller's string as it was.
        std::string out = "untouched", error;
        const bool isRead = ReadFileCapped(mFolder / row.name, row.maxBytes, out, error);
        EXPECT_EQ(isRead, row.isRead);
        EXPECT_EQ(isRead ? out : error, row.expected);
        if (!isRead) {
            EXPECT_EQ(out, "untouched");
        }
    }
}

#ifdef _WIN32
TEST_F(PlatformFiles, ReservedDeviceNamesAreRefusedWithoutOpening)
{
    // Each of these opens a device on Windows; CON or COM1 would block or grab the console.
    const fs::path paths[] = {L"NUL", L"CON", L"con", L"COM1", L"LPT1", L"AUX", L"PRN", L"CONIN$",
                              mFolder / L"nul.txt", mFolder / L"Con .preset", mFolder / L"com\u00b9",
                              L"\\\\.\\NUL", L"\\\\.\\pipe\\nuvel-none"};
    for (const fs::path& path : paths) {
        SCOPED_TRACE(PathToUtf8(path));
        std::string out, error;
        EXPECT_FALSE(ReadFileCapped(path, 1024, out, error));
        EXPECT_EQ(error, "not a file");
    }
    // Names that merely start like a device are ordinary files.
    WritePlain(mFolder / L"CONSOLE.txt", "ok");
    // Only a single digit after COM makes a device name, so COM10 is an ordinary file.
    WritePlain(mFolder / L"COM10", "ok");
    for (const wchar_t* name : {L"CONSOLE.txt", L"COM10"}) {
        std::string out, error;
        EXPECT_TRUE(ReadFileCapped(mFolder / name, 1024, out, error)) << error;
        EXPECT_EQ(out, "ok");
    }
}
#else
// Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never ends, so
// a reader that did not check the file type would hang here or read up to its cap.
TEST_F(PlatformFiles, DevicesAndFifosAreRefusedWithoutBlocking)
{
    ASSERT_EQ(::mkfifo((mFolder / "fifo").c_str(), 0600), 0);
    for (const fs::path& path : {mFolder / "fifo", fs::path("/dev/null"), fs::path("/dev/zero")}) {
        SCOPED_TRACE(path.string());
        std::string out, error;
        EXPECT_FALSE(ReadFileCapped(path, 1024, out, error));
        EXPECT_EQ(error, "not a file");
    }
}

TEST_F(PlatformFiles, FileLongerThanItsReportedSizeIsRefused)
{
    // Files under /proc report size 0 and then deliver bytes: the same as a file that grew after the size check.
    std::string out, error;
    // With a cap of 0 the reported size of 0 is within the limit, so the refusal has to come from
    // the bytes actually read. The second read shows that a reported 0 does not cut the content
    // short either.
    EXPECT_FALSE(ReadFileCapped("/proc/self/status", 0, out, error));
    EXPECT_EQ(error, "too large");
    ASSERT_TRUE(ReadFileCapped("/proc/self/status", 1 << 20, out, error)) << error;
    EXPECT_NE(out.find("Pid:"), std::string::npos);
}
#endif

TEST_F(PlatformFiles, NonAsciiNamesRoundTrip)
{
    // UTF-8 sequences of two, three and four bytes; the last character needs a surrogate pair in a
    // Windows path.
    const std::string name = "Pr\xC3\xA9set \xE2\x80\x93 \xC3\xB1 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB9.txt";
    const fs::path file = mFolder / PathFromUtf8(name);
    EXPECT_EQ(PathToUtf8(PathFromUtf8(name)), name);
#ifdef _WIN32
    // The OS must see the real characters, not the UTF-8 bytes read through a code page.
    EXPECT_EQ(file.filename().native(), L"Pr\u00e9set \u2013 \u00f1 \u65e5\u672c \U0001F3B9.txt");
#endif
    ASSERT_TRUE(WriteFileAtomically(file, "content"));
    EXPECT_EQ(Entries(mFolder), std::vector<std::string>{name});
    std::string out, error;
    ASSERT_TRUE(ReadFileCapped(file, 100, out, error)) << error;
    EXPECT_EQ(out, "content");
}

TEST(PlatformEnv, SetEmptyAndUnset)
{
    const char* name = "NUVEL_PLATFORM_TEST_VAR";
    {
        ScopedEnv env(name, nullptr);
        EXPECT_FALSE(GetEnv(name).has_value());
    }
    {
        // A variable set to nothing must stay distinct from an unset one. Windows is not assumed
        // to differ here.
        ScopedEnv env(name, "");
        ASSERT_TRUE(GetEnv(name).has_value());
        EXPECT_EQ(*GetEnv(name), "");
    }
    {
        // The literal is split after \x9F because the following e is a hex digit and would be
        // taken into the escape. The value is 412 bytes long.
        const std::string value = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC " + std::string(400, 'x'); // beyond a first guess
        ScopedEnv env(name, value.c_str());
        EXPECT_EQ(GetEnv(name), value);
    }
}

TEST(PlatformFolders, DataAndTempFoldersAreAbsolute)
{
    const fs::path folders[] = {RoamingDataFolder(), LocalDataFolder(), TempFolder()};
    for (const fs::path& folder : folders) {
        SCOPED_TRACE(PathToUtf8(folder));
        EXPECT_TRUE(folder.is_absolute());
    }
    EXPECT_NE(RoamingDataFolder(), LocalDataFolder());
    EXPECT_TRUE(fs::is_directory(TempFolder()));
}

#ifndef _WIN32
TEST(PlatformFolders, XdgVariablesAreHonoured)
{
    // A fixed HOME makes the fallback paths below predictable; it has to stay in scope for both
    // halves of the test.
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv data("XDG_DATA_HOME", "/xdg/data");
        ScopedEnv cache("XDG_CACHE_HOME", "/xdg/cache");
        EXPECT_EQ(RoamingDataFolder(), fs::path("/xdg/data"));
        EXPECT_EQ(LocalDataFolder(), fs::path("/xdg/cache"));
    }
    // Unset, empty or relative values fall back to the home defaults.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/data"}) {
        SCOPED_TRACE(value ? value : "(unset)");
        ScopedEnv data("XDG_DATA_HOME", value);
        ScopedEnv cache("XDG_CACHE_HOME", value);
        EXPECT_EQ(RoamingDataFolder(), fs::path("/home/someone/.local/share"));
        EXPECT_EQ(LocalDataFolder(), fs::path("/home/someone/.cache"));
    }
}
#endif

TEST(PlatformClock, NeverGoesBackwards)
{
    int64_t previous = MonotonicNanoseconds();
    for (int i = 0; i < 100000; ++i) {
        const int64_t now = MonotonicNanoseconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
    // The microsecond reading is bracketed by two nanosecond readings, so both must share one
    // clock and origin. With 5999 ns before and 7200 ns after, the division gives 5 and 7, and the
    // reading must lie from 5 to 7.
    const int64_t beforeNs = MonotonicNanoseconds();
    const int64_t us = MonotonicMicroseconds();
    const int64_t afterNs = MonotonicNanoseconds();
    EXPECT_LE(beforeNs / 1000, us);
    EXPECT_LE(us, afterNs / 1000);
}

TEST(PlatformIds, ThreadsDifferProcessIsShared)
{
    const uint32_t mainThread = CurrentThreadId();
    EXPECT_EQ(CurrentThreadId(), mainThread);
    uint32_t otherThread = 0, otherProcess = 0;
    // The join ends the thread before its results are read. The main thread is still running, so
    // its id cannot have been reused for the other one.
    std::thread([&] {
        otherThread = CurrentThreadId();
        otherProcess = CurrentProcessId();
    }).join();
    EXPECT_NE(otherThread, mainThread);
    EXPECT_EQ(otherProcess, CurrentProcessId());
    EXPECT_NE(CurrentProcessId(), 0u);
}

} // namespace
} // namespace nuvel::platform
