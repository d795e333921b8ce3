/*
 * Checks the settings file that shares one low-latency switch, from its exact text to the action a
 * plugin takes on it. Text is parsed strictly, files are read up to a size cap and written to a
 * path that an environment variable can name. On top of that, a SharedSettings object remembers
 * the last value: Poll reads the file at intervals and Apply compares the result with what is
 * known, answering whether to switch "Track" and whether to mark the preset state pending. The
 * file tests work in a folder of their own, which the fixture creates and removes.
 */
#include "frame/SharedSettings.h"

#include "platform/Platform.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace nuvel {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

class SharedSettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep tests that run at the same time in separate
        // processes from sharing a folder.
        mFolder = platform::TempFolder() /
                  ("nuvel-settings-test-" + std::to_string(platform::CurrentProcessId()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an earlier run could otherwise supply a
        // settings file that the test expects to be missing.
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
        mFile = mFolder / "settings.json";
    }
    void TearDown() override
    {
        std::error_code ec;
        // The overload with an error code reports a failed removal without throwing, so cleaning
        // up cannot fail a test that has passed.
        fs::remove_all(mFolder, ec);
    }
    void WriteText(const std::string& text)
    {
        // Binary mode keeps the byte count equal to the string's length on every platform, which
        // the size-cap test relies on.
        std::ofstream out(mFile, std::ios::binary | std::ios::trunc);
        out << text;
    }
    static std::string ReadText(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path mFolder;
    fs::path mFile;
};

TEST(SharedSettings, ExactText)
{
    // The comparison pins key order, two-space indentation and the lack of a final newline.
    EXPECT_EQ(SharedSettingsText(true, 1700000000),
              "{\n  \"low_latency_all\": true,\n  \"source\": \"NUVEL\",\n  \"updated\": 1700000000\n}");
    EXPECT_EQ(SharedSettingsText(false, 0), "{\n  \"low_latency_all\": false,\n  \"source\": \"NUVEL\",\n  \"updated\": 0\n}");
}

TEST(SharedSettings, Validity)
{
    struct Row {
        const char* text;
        bool isValid;
        bool value;
        int64_t updated;
    };
    // "source" and "low_latency_all" must both be present with the right type and, for the source,
    // the exact spelling. "updated" is optional: text or a fraction there reads as 0 without
    // rejecting the file, and a negative integer is kept.
    const Row rows[] = {
        {R"({"source":"NUVEL","low_latency_all":true})", true, true, 0},
        {R"({"source":"NUVEL","low_latency_all":false,"updated":12})", true, false, 12},
        {R"({"source":"NUVEL","low_latency_all":true,"updated":"soon"})", true, true, 0},
        {R"({"source":"NUVEL","low_latency_all":true,"updated":1.5})", true, true, 0},
        {R"({"source":"NUVEL","low_latency_all":true,"updated":-7})", true, true, -7},
        {R"({"source":"nuvel","low_latency_all":true})", false, false, 0},
        {R"({"low_latency_all":true})", false, false, 0},
        {R"({"source":7,"low_latency_all":true})", false, false, 0},
        {R"({"source":"NUVEL","low_latency_all":1})", false, false, 0},
        {R"({"source":"NUVEL"})", false, false, 0},
        {R"([{"source":"NUVEL","low_latency_all":true}])", false, false, 0},
        {R"({"source":"NUVEL","low_latency_all":true)", false, false, 0},
        {"", false, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto parsed = ParseSharedSettings(row.text);
        ASSERT_EQ(parsed.has_value(), row.isValid);
        if (parsed) {
            EXPECT_EQ(parsed->lowLatencyAll, row.value);
            EXPECT_EQ(parsed->updated, row.updated);
        }
    }
}

TEST_F(SharedSettingsFile, ReadRefusesMissingFoldersAndOversizedFiles)
{
    EXPECT_FALSE(ReadSharedSettings(mFile)); // missing
    EXPECT_FALSE(ReadSharedSettings(mFolder)); // a folder
    const std::string valid = R"({"source":"NUVEL","low_latency_all":true})";
    // Trailing spaces are legal in JSON, so the padded text stays valid and its size alone
    // decides. This one fills the cap exactly; the next is one byte longer and is refused.
    WriteText(valid + std::string(kMaxSettingsFileBytes - valid.size(), ' '));
    EXPECT_TRUE(ReadSharedSettings(mFile)); // exactly at the cap
    WriteText(valid + std::string(kMaxSettingsFileBytes - valid.size() + 1, ' '));
    EXPECT_FALSE(ReadSharedSettings(mFile));
}

TEST_F(SharedSettingsFile, WriteCreatesFoldersAndLeavesNoTemporary)
{
    const fs::path file = mFolder / "a" / "b" / "settings.json";
    ASSERT_TRUE(WriteSharedSettings(true, 42, file));
    EXPECT_EQ(ReadText(file), SharedSettingsText(true, 42));
    ASSERT_TRUE(WriteSharedSettings(false, 43, file)); // replaces
    const auto read = ReadSharedSettings(file);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->lowLatencyAll);
    EXPECT_EQ(read->updated, 43);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path()))
        ++entries;
    // After two writes the folder holds just the settings file, so neither write left a temporary
    // beside it.
    EXPECT_EQ(entries, 1);
}

TEST_F(SharedSettingsFile, EnvironmentVariableNamesThePath)
{
    // The parent folder does not exist yet, so the write below also shows that folders are created
    // for a path taken from the environment.
    const fs::path file = mFolder / "missing" / "s.json";
    {
        ScopedEnv env("NUVEL_SETTINGS_FILE", platform::PathToUtf8(file).c_str());
        EXPECT_EQ(SharedSettingsPath(), file);
        ASSERT_TRUE(WriteSharedSettings(true, 1));
        EXPECT_TRUE(fs::is_regular_file(file));
        ASSERT_TRUE(ReadSharedSettings());
        EXPECT_TRUE(ReadSharedSettings()->lowLatencyAll);
    }
    {
        ScopedEnv env("NUVEL_SETTINGS_FILE", "");
        const fs::path shared = SharedDataFolder();
        // Without a shared data folder the path must stay empty; joining it anyway would give a
        // relative "settings.json" in whatever the working directory is.
        EXPECT_EQ(SharedSettingsPath(), shared.empty() ? fs::path() : shared / "settings.json");
    }
}

TEST(SharedSettings, ApplyDecisions)
{
    struct Row {
        const char* what;
        bool hasOld, old, value;
        bool switchesTrack, isTrackOn, marksPending;
    };
    // Two rules produce these rows. Track is switched on at every "on" but switched off just when
    // the value goes from on to off, so a user's own Track setting survives repeated "off" reads.
    // The pending mark follows a change of value, and the first value counts as one.
    const Row rows[] = {
        {"first value on", false, false, true, true, true, true},
        {"first value off leaves Track alone", false, false, false, false, false, true},
        {"on again re-applies Track only", true, true, true, true, true, false},
        {"off to on", true, false, true, true, true, true},
        {"on to off", true, true, false, true, false, true},
        {"off again does nothing", true, false, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SharedSettings settings;
        if (row.hasOld)
            settings.Apply(row.old);
        const SharedSettings::Action action = settings.Apply(row.value);
        EXPECT_EQ(action.switchesTrack, row.switchesTrack);
        // The Track state has a meaning only together with the request to switch it.
        if (action.switchesTrack) {
            EXPECT_EQ(action.isTrackOn, row.isTrackOn);
        }
        EXPECT_EQ(action.marksPresetStatePending, row.marksPending);
        EXPECT_TRUE(settings.IsKnown());
        EXPECT_EQ(settings.Value(), row.value);
    }
}

TEST_F(SharedSettingsFile, PollReadsAtFirstTickThenOnceASecond)
{
    const int64_t s = kSettingsPollIntervalNs;
    const std::string on = R"({"source":"NUVEL","low_latency_all":true})";
    const std::string off = R"({"source":"NUVEL","low_latency_all":false})";
    SharedSettings settings;
    WriteText(on);
    // The first poll reads whatever the clock says. That read at 5 s sets the next one to 6 s, so
    // the calls at 5.5 s and one nanosecond before 6 s return nothing.
    auto action = settings.Poll(5 * s, mFile);
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->switchesTrack && action->isTrackOn);

    WriteText(off);
    EXPECT_FALSE(settings.Poll(5 * s + s / 2, mFile)); // not read yet
    EXPECT_TRUE(settings.Value());
    action = settings.Poll(6 * s - 1, mFile);
    EXPECT_FALSE(action);

    // The "off" text is replaced before the next read is due, so the object never sees it and the
    // pending mark stays clear.
    WriteText(on);
    action = settings.Poll(6 * s, mFile); // still on: "Track" is switched on again at every read
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->switchesTrack && action->isTrackOn);
    EXPECT_FALSE(action->marksPresetStatePending);

    WriteText("not json");
    action = settings.Poll(7 * s, mFile); // an invalid file counts as off: switched off once
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->switchesTrack);
    EXPECT_FALSE(action->isTrackOn);
    // The file is still invalid, but the value is already off, so this read asks for nothing.
    EXPECT_FALSE(settings.Poll(8 * s, mFile));
    EXPECT_FALSE(settings.Value());
}

TEST_F(SharedSettingsFile, PollNeverTouchesTrackWhileOffFromTheStart)
{
    SharedSettings settings;
    // A missing file counts as off. Time 0 is a valid first tick, and learning the first value
    // marks the state pending although Track is left alone.
    const auto first = settings.Poll(0, mFile); // missing file
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->switchesTrack);
    EXPECT_TRUE(first->marksPresetStatePending);
    for (int k = 1; k < 5; ++k)
        EXPECT_FALSE(settings.Poll(k * kSettingsPollIntervalNs, mFile));
}

} // namespace
} // namespace nuvel
