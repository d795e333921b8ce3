// MORRET's side of the key link: when the "keyfile" message goes to the page and what it says, the page's
// messages 5, 6 and 7, and the offer state in the saved state.
#include "plugins/morret/MorretKeyLink.h"

#include "frame/Utf8Text.h"
#include "platform/Platform.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace nuvel::morret {
namespace {

using test::ScopedEnv;
using test::TempFolder;

constexpr char kNoFileMessage[] = R"({"ack":0,"closed":"","id":"keyfile","ok":false})";

std::string KeyFile(const std::string& a4 = "438.9", const std::string& updated = "1766000000")
{
    return "{\n  \"a4_hz\": " + a4 +
           ",\n  \"cents\": -4.3,\n  \"held\": false,\n  \"measured_hz\": 438.9,\n  \"mode\": \"minor\",\n"
           "  \"project\": \"\",\n  \"relative\": \"C major\",\n  \"root\": \"A\",\n  \"source\": \"YORVEL\",\n"
           "  \"suggested\": false,\n  \"sure\": true,\n  \"updated\": " +
           updated + "\n}";
}

// A link whose key file is a file of the test's own folder (absent until written).
struct LinkOnFile {
    TempFolder folder{"nuvel-morret-link"};
    std::filesystem::path file = folder / "key.json";
    ScopedEnv env{"NUVEL_KEY_FILE", platform::PathToUtf8(file).c_str()};
    MorretKeyLink link;
    double now = 100.0;

    // One idle tick later (20 ms).
    std::optional<std::string> Tick(double seconds = 0.02)
    {
        now += seconds;
        return link.Poll(now);
    }
    bool Send(int tag, const std::string& bytes)
    {
        return link.OnPageMessage(tag, int(bytes.size()), bytes.empty() ? nullptr : bytes.data());
    }
};

TEST(MorretKeyLink, WithoutAFileTheFirstTickSaysSoAndLaterTicksWait)
{
    LinkOnFile t;
    const auto first = t.Tick();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, kNoFileMessage);
    for (int i = 0; i < 30; ++i)
        EXPECT_FALSE(t.Tick()) << "tick " << i;
    // The page asks, or the editor opens: sent again at the next tick, however soon.
    EXPECT_TRUE(t.Send(MorretKeyLink::kRequestMsgTag, "x"));
    EXPECT_EQ(t.Tick(0.0).value_or(""), kNoFileMessage);
    EXPECT_FALSE(t.Tick());
    t.link.ForceSend();
    EXPECT_EQ(t.Tick(0.0).value_or(""), kNoFileMessage);
}

TEST(MorretKeyLink, TheFilesRecordGoesToThePage)
{
    LinkOnFile t;
    TempFolder::Write(t.file, KeyFile());
    const auto message = t.Tick();
    ASSERT_TRUE(message);
    // "relative", "project" and "source" stay behind; absent "found" is passed on empty.
    EXPECT_EQ(*message, R"({"ack":0,"closed":"","id":"keyfile","key":{"a4_hz":438.9,"cents":-4.3,"found":"",)"
                        R"("held":false,"measured_hz":438.9,"mode":"minor","root":"A","suggested":false,"sure":true,)"
                        R"("updated":1766000000},"ok":true})");
}

TEST(MorretKeyLink, ChangesOfTheFileAreSeenWithinAQuarterSecond)
{
    LinkOnFile t;
    TempFolder::Write(t.file, KeyFile());
    ASSERT_TRUE(t.Tick());
    // The same text again: nothing, however long.
    TempFolder::Write(t.file, KeyFile());
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(t.Tick());
    // A new stamp: not before 0.25 s since the last look, then at once.
    EXPECT_FALSE(t.Tick(0.3)) << "looked again: unchanged";
    TempFolder::Write(t.file, KeyFile("438.9", "1766000001"));
    EXPECT_FALSE(t.Tick(0.1));
    const auto changed = t.Tick(0.2);
    ASSERT_TRUE(changed);
    EXPECT_NE(changed->find(R"("updated":1766000001)"), std::string::npos);
    // Rejected texts and a vanished file say "ok": false.
    struct Row {
        std::string text;
        const char* what;
    };
    const Row rows[] = {{KeyFile("480.0"), "a4_hz 480"},
                        {KeyFile("400"), "a4_hz 400"},
                        {"{\"source\": \"YORVEL\"", "cut short"},
                        {"", "empty"},
                        {KeyFile() + std::string(70000, ' '), "larger than 64 KiB"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder::Write(t.file, KeyFile("441.0")); // something else first, so that every row is a change
        ASSERT_TRUE(t.Tick(0.3));
        TempFolder::Write(t.file, row.text);
        EXPECT_EQ(t.Tick(0.3).value_or(""), kNoFileMessage);
    }
    TempFolder::Write(t.file, KeyFile());
    ASSERT_TRUE(t.Tick(0.3));
    std::filesystem::remove(t.file);
    EXPECT_EQ(t.Tick(0.3).value_or(""), kNoFileMessage);
}

TEST(MorretKeyLink, ClosedOfferFromThePage)
{
    LinkOnFile t;
    ASSERT_TRUE(t.Tick());
    EXPECT_TRUE(t.Send(MorretKeyLink::kClosedMsgTag, "A minor 438.9"));
    EXPECT_EQ(t.link.Closed(), "A minor 438.9");
    EXPECT_FALSE(t.Tick(0.3)) << "the page knows what it closed";

    struct Row {
        std::string bytes;
        bool isTaken;
        const char* what;
    };
    const std::string dash = "\xE2\x80\x94";
    const Row rows[] = {
        {std::string(64, 'x'), true, "64 bytes, stored whole"},
        {std::string(65, 'x'), false, "65 bytes"},
        {std::string(61, 'x') + dash, true, "64 bytes ending in a three-byte character"},
        {"A minor \xFF", false, "not UTF-8"},
        {std::string(63, 'x') + "\xE2", false, "a character cut short"},
        {"", true, "none clears it"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(t.Send(MorretKeyLink::kClosedMsgTag, "before"));
        EXPECT_EQ(t.Send(MorretKeyLink::kClosedMsgTag, row.bytes), row.isTaken);
        EXPECT_EQ(t.link.Closed(), row.isTaken ? row.bytes : "before");
        EXPECT_FALSE(t.Tick(0.3));
    }
    EXPECT_FALSE(t.link.OnPageMessage(MorretKeyLink::kClosedMsgTag, 4, nullptr)) << "bytes announced, none given";
    EXPECT_FALSE(t.Send(8, "x")) << "not a key link message";
}

TEST(MorretKeyLink, AcknowledgedStampFromThePage)
{
    LinkOnFile t;
    ASSERT_TRUE(t.Tick());
    const int64_t stamp = 1766000000123;
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = char(uint64_t(stamp) >> (8 * i)); // little-endian
    EXPECT_FALSE(t.link.OnPageMessage(MorretKeyLink::kAckMsgTag, 7, bytes));
    EXPECT_FALSE(t.link.OnPageMessage(MorretKeyLink::kAckMsgTag, 9, bytes));
    EXPECT_EQ(t.link.Ack(), 0);
    EXPECT_TRUE(t.link.OnPageMessage(MorretKeyLink::kAckMsgTag, 8, bytes));
    EXPECT_EQ(t.link.Ack(), stamp);
    EXPECT_FALSE(t.Tick(0.3)) << "the page sent it";
    t.link.ForceSend();
    EXPECT_EQ(t.Tick().value_or(""), R"({"ack":1766000000123,"closed":"","id":"keyfile","ok":false})");
}

TEST(MorretKeyLink, OfferStateTravelsWithTheSavedState)
{
    LinkOnFile t;
    EXPECT_EQ(t.link.SerializeExtra(), "") << "nothing to keep";
    ASSERT_TRUE(t.Send(MorretKeyLink::kClosedMsgTag, "A minor 438.9"));
    EXPECT_EQ(t.link.SerializeExtra(), R"({"keyClosed":"A minor 438.9"})");

    // A fresh instance restored from it sends what the page does not have at its next tick.
    MorretKeyLink restored;
    restored.UnserializeExtra(R"({"keyAck":42,"keyClosed":"A minor 438.9"})");
    EXPECT_EQ(restored.SerializeExtra(), R"({"keyAck":42,"keyClosed":"A minor 438.9"})");
    EXPECT_EQ(restored.Poll(1.0).value_or(""), R"({"ack":42,"closed":"A minor 438.9","id":"keyfile","ok":false})");
    EXPECT_FALSE(restored.Poll(1.02));
    // A later restore brings another closed identity and no ack: sent at the next tick, without waiting for the
    // file's turn.
    restored.UnserializeExtra(R"({"keyClosed":"C major 440.0"})");
    EXPECT_EQ(restored.Poll(1.04).value_or(""), R"({"ack":0,"closed":"C major 440.0","id":"keyfile","ok":false})");

    struct Row {
        std::string text;
        int64_t ack;
        std::string closed;
        const char* what;
    };
    const std::string dash = "\xE2\x80\x94";
    const Row rows[] = {
        {R"({"keyAck":7})", 7, "", "an absent keyClosed clears it"},
        {R"({"keyAck":"9","keyClosed":"x"})", 5, "x", "a string keyAck is ignored"},
        {R"({"keyAck":-3})", -3, "", "a negative integer is an integer"},
        {R"({"keyAck":1.5})", 5, "", "not an integer"},
        {R"({"keyAck":18446744073709551615})", 5, "", "beyond a signed stamp"},
        {R"({"keyClosed":7})", 0, "", "keyClosed not a string; no keyAck: none"},
        {"not json", 5, "", "not JSON: the ack stays, closed is cleared"},
        {"", 0, "", "the empty text, as a state without either is saved: neither"},
        {"{}", 0, "", "an object without either: neither"},
        {R"(["keyAck",1])", 5, "", "not an object"},
        {"{\"keyClosed\":\"" + std::string(70, 'y') + "\"}", 0, std::string(64, 'y'), "cut to 64 bytes"},
        {"{\"keyClosed\":\"" + std::string(62, 'y') + dash + "\"}", 0, std::string(62, 'y'),
         "cut before a character it would split"},
        {R"({"keyClosed":"\ud83c\udfb5 A minor"})", 0, "\xF0\x9F\x8E\xB5 A minor", "escaped characters"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MorretKeyLink link;
        link.UnserializeExtra(R"({"keyAck":5,"keyClosed":"before"})");
        link.UnserializeExtra(row.text);
        EXPECT_EQ(link.Ack(), row.ack);
        EXPECT_EQ(link.Closed(), row.closed);
        // Whatever was restored writes again, and reads back to the same.
        const std::string saved = link.SerializeExtra();
        MorretKeyLink again;
        if (!saved.empty())
            again.UnserializeExtra(saved);
        EXPECT_EQ(again.Ack(), row.ack > 0 ? row.ack : 0);
        EXPECT_EQ(again.Closed(), row.closed);
    }
}

} // namespace
} // namespace nuvel::morret
