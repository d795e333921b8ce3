// The key link file's reader: what it accepts and rejects, the defaults of absent members, the path rule and the
// capped read of the file.
#include "frame/KeyLinkFile.h"
#include "frame/SharedSettings.h"

#include "platform/Platform.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvel {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

// A file as the writer prints it (A minor in the near-440 zone), with members replaced or added by the caller.
std::string Written(const std::string& replaced = "")
{
    std::string text = "{\n"
                       "  \"a4_hz\": 440.0,\n"
                       "  \"cents\": 0.0,\n"
                       "  \"held\": false,\n"
                       "  \"measured_hz\": 439.6,\n"
                       "  \"mode\": \"minor\",\n"
                       "  \"project\": \"\",\n"
                       "  \"relative\": \"C major\",\n"
                       "  \"root\": \"A\",\n"
                       "  \"source\": \"YORVEL\",\n"
                       "  \"suggested\": false,\n"
                       "  \"sure\": true,\n"
                       "  \"updated\": 1766000000" +
                       replaced + "\n}";
    return text;
}

TEST(KeyLinkReader, ReadsTheWrittenRecord)
{
    KeyLinkRecord record;
    ASSERT_TRUE(readKeyLink(Written(), record));
    EXPECT_EQ(record.root, "A");
    EXPECT_EQ(record.mode, "minor");
    EXPECT_EQ(record.relative, "C major");
    EXPECT_EQ(record.a4Hz, 440.0);
    EXPECT_EQ(record.cents, 0.0);
    EXPECT_EQ(record.measuredHz, 439.6);
    EXPECT_TRUE(record.sure);
    EXPECT_FALSE(record.held);
    EXPECT_EQ(record.updated, 1766000000);
    EXPECT_FALSE(record.suggested);
    EXPECT_EQ(record.found, "");
}

TEST(KeyLinkReader, AbsentOptionalMembersTakeTheirDefaults)
{
    KeyLinkRecord record;
    record.relative = "stale";
    record.updated = 99;
    ASSERT_TRUE(readKeyLink(R"({"source":"YORVEL","root":"F#","mode":"major","a4_hz":438})", record));
    EXPECT_EQ(record.root, "F#");
    EXPECT_EQ(record.a4Hz, 438.0);
    EXPECT_EQ(record.measuredHz, 438.0) << "the a4_hz read";
    EXPECT_EQ(record.cents, 0.0);
    EXPECT_EQ(record.relative, "");
    EXPECT_EQ(record.project, "");
    EXPECT_EQ(record.found, "");
    EXPECT_FALSE(record.sure || record.held || record.suggested);
    EXPECT_EQ(record.updated, 0);
}

TEST(KeyLinkReader, AcceptsAndRejects)
{
    const std::string base = R"("source":"YORVEL","root":"A","mode":"minor")";
    struct Row {
        std::string text;
        bool isAccepted;
    };
    const Row rows[] = {
        {"{" + base + R"(,"a4_hz":400.05})", true},
        {"{" + base + R"(,"a4_hz":479.95})", true},
        {"{" + base + R"(,"a4_hz":400})", false}, // both bounds excluded
        {"{" + base + R"(,"a4_hz":480})", false},
        {"{" + base + R"(,"a4_hz":480.0})", false},
        {"{" + base + R"(,"a4_hz":"440"})", false},
        {"{" + base + "}", false},
        {R"({"source":"yorvel","root":"A","mode":"minor","a4_hz":440})", false},
        {R"({"root":"A","mode":"minor","a4_hz":440})", false},
        {R"({"source":"YORVEL","root":"Bb","mode":"minor","a4_hz":440})", false}, // sharps only
        {R"({"source":"YORVEL","root":9,"mode":"minor","a4_hz":440})", false},
        {R"({"source":"YORVEL","mode":"minor","a4_hz":440})", false},
        {R"({"source":"YORVEL","root":"A","mode":"dorian","a4_hz":440})", false},
        {R"({"source":"YORVEL","root":"A","a4_hz":440})", false},
        {"[{" + base + R"(,"a4_hz":440}])", false},
        {"{" + base + R"(,"a4_hz":440)", false}, // cut short
        {"", false},
        {"null", false},
        // Optional members of the wrong type reject the record; of their own type they are taken.
        {"{" + base + R"(,"a4_hz":440,"cents":"0"})", false},
        {"{" + base + R"(,"a4_hz":440,"measured_hz":null})", false},
        {"{" + base + R"(,"a4_hz":440,"sure":1})", false},
        {"{" + base + R"(,"a4_hz":440,"held":"false"})", false},
        {"{" + base + R"(,"a4_hz":440,"suggested":0})", false},
        {"{" + base + R"(,"a4_hz":440,"relative":7})", false},
        {"{" + base + R"(,"a4_hz":440,"project":false})", false},
        {"{" + base + R"(,"a4_hz":440,"found":[]})", false},
        {"{" + base + R"(,"a4_hz":440,"updated":1.5})", false},
        {"{" + base + R"(,"a4_hz":440,"updated":"1"})", false},
        {"{" + base + R"(,"a4_hz":440,"updated":18446744073709551615})", false}, // not a signed 64-bit stamp
        {"{" + base + R"(,"a4_hz":440,"updated":-3,"cents":-12,"found":"A minor","extra":{}})", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        KeyLinkRecord record;
        record.root = "untouched";
        EXPECT_EQ(readKeyLink(row.text, record), row.isAccepted);
        if (!row.isAccepted) {
            EXPECT_EQ(record.root, "untouched") << "a rejected text changes nothing";
        }
    }
}

TEST(KeyLinkFile, ReadsTheWholeFileUpToTheCap)
{
    const test::TempFolder folder("nuvel-keylink");
    const fs::path file = folder / "key.json";
    std::string text = "stale";
    EXPECT_FALSE(readKeyLinkText(file, text)) << "missing";
    EXPECT_EQ(text, "");
    EXPECT_FALSE(readKeyLinkText(folder.Path(), text)) << "a folder";
    test::TempFolder::Write(file, "");
    EXPECT_FALSE(readKeyLinkText(file, text)) << "empty";

    const std::string written = Written();
    test::TempFolder::Write(file, written);
    ASSERT_TRUE(readKeyLinkText(file, text));
    EXPECT_EQ(text, written);

    // A file of exactly the cap is read; one byte more and it is no key file.
    const std::string padded = written + std::string(kMaxKeyLinkFileBytes - written.size(), ' ');
    test::TempFolder::Write(file, padded);
    ASSERT_TRUE(readKeyLinkText(file, text));
    EXPECT_EQ(text.size(), kMaxKeyLinkFileBytes);
    KeyLinkRecord record;
    EXPECT_TRUE(readKeyLink(text, record));
    test::TempFolder::Write(file, padded + " ");
    EXPECT_FALSE(readKeyLinkText(file, text));
    EXPECT_EQ(text, "");
}

TEST(KeyLinkFile, PathFromTheVariableOrTheSharedFolder)
{
    const test::TempFolder folder("nuvel-keylink");
    const fs::path file = folder / "key.json";
    const fs::path shared = SharedDataFolder();
    const fs::path fallback = shared.empty() ? fs::path() : shared / "key.json";
    EXPECT_EQ(defaultKeyLinkPath(), fallback);
    {
        ScopedEnv env("NUVEL_KEY_FILE", platform::PathToUtf8(file).c_str());
        EXPECT_EQ(keyLinkPath(), file);
        test::TempFolder::Write(file, Written());
        std::string text;
        EXPECT_TRUE(readKeyLinkText(keyLinkPath(), text));
    }
    {
        ScopedEnv env("NUVEL_KEY_FILE", ""); // empty counts as unset
        EXPECT_EQ(keyLinkPath(), fallback);
    }
    {
        ScopedEnv env("NUVEL_KEY_FILE", nullptr);
        EXPECT_EQ(keyLinkPath(), fallback);
    }
}

} // namespace
} // namespace nuvel
