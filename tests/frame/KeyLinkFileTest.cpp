// The key link file's reader: what it accepts and rejects, the defaults of absent members, the path rule and the
// capped read of the file.
#include "frame/KeyLinkFile.h"
#include "frame/SharedSettings.h"

#include "platform/Platform.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace nuvel {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

// A file as the writer prints it (A minor in the near-440 zone), with members replaced or added by the caller.
std::string Written(const std::string& replaced = "")
{
    // The argument is inserted after the last member, so text passed in has to begin with its own
    // comma. The members stand in alphabetical order, and there is no \"found\" member because no
    // other key is being tried.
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
    // a4_hz and measured_hz differ on purpose here, so a reader that mixed them up would fail.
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
    // The record is filled with old values first, which shows that the reader resets absent
    // members instead of leaving what an earlier read put there.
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
    // The base has neither braces nor a4_hz, so each row that uses it supplies the rest and varies
    // one thing.
    const std::string base = R"("source":"YORVEL","root":"A","mode":"minor")";
    struct Row {
        std::string text;
        bool isAccepted;
    };
    // Each of the four required members, source, root, mode and a4_hz, is left out in one row. The
    // source is matched with its case, and 480 is refused as an integer and as a real. The last
    // row shows that a negative stamp is valid and that an unknown member is ignored.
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
        // This marker shows whether a failed read wrote to the record: the caller's previous key
        // has to survive a rejected text.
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
    // The old text has to be gone after a failed read, so that a caller cannot parse the previous
    // content by mistake.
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
    // Trailing spaces are valid after a JSON value, so the padding reaches the exact size without
    // breaking the parse further down. The subtraction is unsigned and relies on the written text
    // being no longer than the cap.
    test::TempFolder::Write(file, padded);
    ASSERT_TRUE(readKeyLinkText(file, text));
    EXPECT_EQ(text.size(), kMaxKeyLinkFileBytes);
    KeyLinkRecord record;
    EXPECT_TRUE(readKeyLink(text, record));
    // The extra byte makes the whole read fail with an empty text; the first bytes up to the cap
    // are not handed back as if they were the file.
    test::TempFolder::Write(file, padded + " ");
    EXPECT_FALSE(readKeyLinkText(file, text));
    EXPECT_EQ(text, "");
}

TEST(KeyLinkFile, PathFromTheVariableOrTheSharedFolder)
{
    const test::TempFolder folder("nuvel-keylink");
    const fs::path file = folder / "key.json";
    const fs::path shared = SharedDataFolder();
    // Without a shared folder the expected path is empty, not a bare key.json that would resolve
    // against the working directory.
    const fs::path fallback = shared.empty() ? fs::path() : shared / "key.json";
    EXPECT_EQ(defaultKeyLinkPath(), fallback);
    {
        // Each override sits in its own block, so it is destroyed before the next one is made.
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

// ---- Writing side ----

std::string ReadAll(const fs::path& file)
{
    // A function that returns a value cannot use ASSERT, so a failed read is recorded by EXPECT
    // and the caller goes on with an empty text.
    std::string text;
    EXPECT_TRUE(readKeyLinkText(file, text));
    return text;
}

KeyLinkRecord ReadRecord(const fs::path& file)
{
    KeyLinkRecord record;
    EXPECT_TRUE(readKeyLink(ReadAll(file), record));
    return record;
}

// A found A minor measured at 439.6 Hz, inside the near-440 zone.
KeyLinkOffer FoundAMinor()
{
    // The root counts semitones up from C, so 9 is A, 0 is C, 2 is D and 4 is E. The offer carries
    // the true deviation, about -1.57 cents for 439.6 Hz, but with near440 set the record gives
    // 440.0 and 0.0 cents, and only measured_hz keeps 439.6.
    KeyLinkOffer offer;
    offer.isFound = true;
    offer.root = 9;
    offer.minor = true;
    offer.near440 = true;
    offer.a4Hz = 439.6;
    offer.cents = 1200.0 * std::log2(439.6 / 440.0);
    offer.sure = true;
    return offer;
}

TEST(KeyLinkWriter, FormatsTheRecordByteForByte)
{
    // RecordOf leaves the time stamp to its caller, so it is set by hand here. The relative key is
    // worked out from the root: A minor lies three semitones below its major, and 9 + 3 wraps
    // round to 0, which is C.
    KeyLinkRecord record = KeyLinkPublisher::RecordOf(FoundAMinor());
    record.updated = 1766000000;
    EXPECT_EQ(formatKeyLink(record), Written());
    KeyLinkRecord back;
    ASSERT_TRUE(readKeyLink(formatKeyLink(record), back));
    EXPECT_EQ(back.relative, "C major");
}

TEST(KeyLinkWriter, NumbersAndTheTriedKey)
{
    // While a key is being tried it takes over root and mode, the measured key moves to \"found\",
    // suggested becomes true and sure becomes false although the offer says true. Outside the
    // near-440 zone a4_hz follows the measurement.
    KeyLinkOffer offer = FoundAMinor();
    offer.near440 = false;
    offer.a4Hz = 438.94;
    offer.cents = -4.35;
    offer.trying = true;
    offer.tryRoot = 2; // D minor
    offer.tryMinor = true;
    offer.held = true;
    KeyLinkRecord record = KeyLinkPublisher::RecordOf(offer);
    record.updated = 7;
    // The double nearest to 4.35 lies just below it, so printing it straight to one decimal would
    // give -4.3. The expected -4.4 comes from scaling first: -43.5 rounds away from zero to -44.
    // The relative of D minor is 2 + 3 = 5, F major.
    EXPECT_EQ(formatKeyLink(record), "{\n"
                                     "  \"a4_hz\": 438.9,\n"
                                     "  \"cents\": -4.4,\n"
                                     "  \"found\": \"A minor\",\n"
                                     "  \"held\": true,\n"
                                     "  \"measured_hz\": 438.9,\n"
                                     "  \"mode\": \"minor\",\n"
                                     "  \"project\": \"\",\n"
                                     "  \"relative\": \"F major\",\n"
                                     "  \"root\": \"D\",\n"
                                     "  \"source\": \"YORVEL\",\n"
                                     "  \"suggested\": true,\n"
                                     "  \"sure\": false,\n"
                                     "  \"updated\": 7\n"
                                     "}");
    // A tiny negative value prints as 0.0, and a measured Hz of 0 falls back to the reference.
    KeyLinkRecord zero;
    // Rounded to a tenth, -0.04 becomes negative zero, which standard formatting prints as -0.0,
    // so the sign has to be dropped.
    zero.cents = -0.04;
    zero.measuredHz = 0.0;
    const std::string text = formatKeyLink(zero);
    EXPECT_NE(text.find("\"cents\": 0.0,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"measured_hz\": 440.0,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"relative\": \"\","), std::string::npos) << text;
}

TEST(KeyLinkWriter, WritesThroughATemporaryFileAndMakesTheFolders)
{
    const test::TempFolder folder("nuvel-keylink");
    // Neither of the two folder levels exists yet, so the writer has to create both.
    const fs::path file = folder / "deep" / "er" / "key.json";
    KeyLinkRecord record = KeyLinkPublisher::RecordOf(FoundAMinor());
    record.updated = 1766000000;
    ASSERT_TRUE(writeKeyLinkFile(record, file));
    EXPECT_EQ(ReadAll(file), Written());
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file is left";
    // A path whose folder cannot be made (a file stands in its place) fails and leaves nothing.
    test::TempFolder::Write(folder / "blocker", "x");
    // The failure has to come back as false and not as an exception from the file system.
    EXPECT_FALSE(writeKeyLinkFile(record, folder / "blocker" / "key.json"));
}

TEST(KeyLinkWriter, ConcurrentWritersEachLeaveAWholeFile)
{
    const test::TempFolder folder("nuvel-keylink");
    const fs::path file = folder / "key.json";
    std::vector<std::thread> writers;
    // The counter is atomic because four threads may raise it at once.
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            // The thread number is captured by value because the loop goes on changing it while
            // the threads run. Everything else is captured by reference and has to outlive the
            // joins.
            KeyLinkRecord record = KeyLinkPublisher::RecordOf(FoundAMinor());
            for (int i = 0; i < 50; ++i) {
                // The stamps run from 1 to 50, 1001 to 1050 and so on, so no two of the 200 writes
                // carry the same record.
                record.updated = t * 1000 + i + 1;
                if (!writeKeyLinkFile(record, file))
                    ++failures;
            }
        });
    for (std::thread& w : writers)
        w.join();
    EXPECT_EQ(failures.load(), 0);
    // Any of the writers may have come last, so only a complete, readable record is required and
    // not a particular stamp.
    const KeyLinkRecord last = ReadRecord(file);
    EXPECT_EQ(last.root, "A");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.Path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(KeyLinkPublisher, WhenItWritesAndUnderWhichStamp)
{
    const test::TempFolder folder("nuvel-keylink");
    const fs::path file = folder / "key.json";
    ScopedEnv env("NUVEL_KEY_FILE", platform::PathToUtf8(file).c_str());
    // Publish takes the offer, whether it is forced, a clock in seconds that limits the rate, and
    // the wall time for the stamp. The steps below share this publisher, and each one depends on
    // what the earlier ones wrote, so they cannot be reordered.
    KeyLinkPublisher publisher;
    const int64_t now = 1766000000;

    KeyLinkOffer listening = FoundAMinor();
    listening.isFound = false;
    // Even a forced call writes nothing here, because there is no key to name.
    EXPECT_FALSE(publisher.Publish(listening, true, 0.0, now)) << "never before a key is found";
    EXPECT_FALSE(fs::exists(file));

    KeyLinkOffer held = FoundAMinor();
    held.held = true;
    EXPECT_FALSE(publisher.Publish(held, false, 0.0, now)) << "held, not forced";

    ASSERT_TRUE(publisher.Publish(FoundAMinor(), false, 10.0, now));
    EXPECT_EQ(ReadRecord(file).updated, now);
    EXPECT_FALSE(publisher.Publish(FoundAMinor(), false, 20.0, now + 5)) << "same summary";

    // The measured Hz alone: rewritten under the same stamp, but not within a second unless forced.
    KeyLinkOffer drift = FoundAMinor();
    // The offer is still in the near-440 zone, so only measured_hz changes. The last write was at
    // 10.0, so 10.5 is too early and 11.0 is just late enough. The refused call at 20.0 must not
    // count as a write, or 11.0 would be refused as well.
    drift.a4Hz = 439.7;
    EXPECT_FALSE(publisher.Publish(drift, false, 10.5, now + 5));
    ASSERT_TRUE(publisher.Publish(drift, false, 11.0, now + 5));
    EXPECT_EQ(ReadRecord(file).measuredHz, 439.7);
    EXPECT_EQ(ReadRecord(file).updated, now);

    // The relative major's name: same notes, same stamp.
    KeyLinkOffer major = drift;
    // C major and A minor share their notes, so the stamp stays at its old value although the wall
    // time has moved on by five seconds. The stamp marks a change of notes or tuning, not of name.
    major.root = 0;
    major.minor = false;
    ASSERT_TRUE(publisher.Publish(major, true, 21.1, now + 5));
    EXPECT_EQ(ReadRecord(file).root, "C");
    EXPECT_EQ(ReadRecord(file).relative, "A minor");
    EXPECT_EQ(ReadRecord(file).updated, now);

    // Two identity changes within one second: stamps one apart.
    KeyLinkOffer offTune = major;
    // Leaving the near-440 zone moves the published reference from 440 to 438.9, which counts as a
    // new identity and takes the current wall time.
    offTune.near440 = false;
    offTune.a4Hz = 438.9;
    ASSERT_TRUE(publisher.Publish(offTune, true, 21.2, now + 6));
    EXPECT_EQ(ReadRecord(file).updated, now + 6);
    KeyLinkOffer trying = offTune;
    trying.trying = true;
    trying.tryRoot = 2;
    trying.tryMinor = true;
    trying.held = true;
    // The wall time still reads now + 6, which is already used, so the stamp becomes the last one
    // plus one.
    ASSERT_TRUE(publisher.Publish(trying, true, 21.3, now + 6));
    const KeyLinkRecord tried = ReadRecord(file);
    EXPECT_EQ(tried.updated, now + 7);
    EXPECT_TRUE(tried.suggested);
    EXPECT_TRUE(tried.held);
    EXPECT_FALSE(tried.sure);
    EXPECT_EQ(tried.found, "C major");
    EXPECT_EQ(publisher.LastStamp(), now + 7);

    // Start over: the next key is written at once, under a stamp that still grows.
    publisher.ForgetLastRecord();
    // The wall time passed here lies behind the last stamp of now + 7, so the new stamp is now +
    // 8. Forgetting the record therefore must not forget the stamp, or readers could see it go
    // backwards.
    ASSERT_TRUE(publisher.Publish(trying, true, 21.4, now));
    EXPECT_EQ(ReadRecord(file).updated, now + 8);
}

TEST(KeyLinkPublisher, AFailedWriteIsTriedAgain)
{
    const test::TempFolder folder("nuvel-keylink");
    test::TempFolder::Write(folder / "blocker", "x");
    const fs::path bad = folder / "blocker" / "key.json";
    KeyLinkPublisher publisher;
    {
        // The publisher outlives this block and later writes elsewhere, so the path has to be
        // looked up at each call and not kept from the first one.
        ScopedEnv env("NUVEL_KEY_FILE", platform::PathToUtf8(bad).c_str());
        EXPECT_FALSE(publisher.Publish(FoundAMinor(), false, 1.0, 100));
        EXPECT_EQ(publisher.LastStamp(), 0);
    }
    const fs::path file = folder / "key.json";
    ScopedEnv env("NUVEL_KEY_FILE", platform::PathToUtf8(file).c_str());
    // The call is unforced, repeats the same offer and comes only 0.1 seconds later, so a
    // remembered summary or write time would block it. A remembered stamp would show as 101
    // instead of 100.
    EXPECT_TRUE(publisher.Publish(FoundAMinor(), false, 1.1, 100)) << "nothing was remembered of the failure";
    EXPECT_EQ(ReadRecord(file).updated, 100);
}

TEST(KeyLinkPublisher, RemovesOnlyItsOwnFile)
{
    const test::TempFolder folder("nuvel-keylink");
    const fs::path file = folder / "key.json";
    ScopedEnv env("NUVEL_KEY_FILE", platform::PathToUtf8(file).c_str());
    struct Case {
        const char* name;
        bool overwrittenByOther;
        bool isRemoved;
    };
    for (const Case& c : {Case{"its own", false, true}, Case{"another writer's", true, false}}) {
        SCOPED_TRACE(c.name);
        KeyLinkPublisher mine, other;
        // Both publishers resolve the same path through the variable, so the second one replaces
        // this file when it publishes.
        ASSERT_TRUE(mine.Publish(FoundAMinor(), true, 0.0, 500));
        if (c.overwrittenByOther) {
            KeyLinkOffer offer = FoundAMinor();
            // Root 4 makes it E minor, so the file differs from the first publisher's record in
            // key as well as in stamp.
            offer.root = 4;
            ASSERT_TRUE(other.Publish(offer, true, 0.0, 600));
        }
        // Having written once is not enough to delete: what is in the file now has to be this
        // publisher's own record.
        mine.RemoveOwn();
        EXPECT_EQ(fs::exists(file), !c.isRemoved);
        // This clears the file left by the second case; in the first it is already gone, and
        // removing a missing file is no error.
        fs::remove(file);
    }
    // A writer that never wrote removes nothing, and a foreign or broken file stays.
    test::TempFolder::Write(file, "not json");
    KeyLinkPublisher idle;
    idle.RemoveOwn();
    EXPECT_TRUE(fs::exists(file));
}

} // namespace
} // namespace nuvel
