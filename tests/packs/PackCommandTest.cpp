/*
 * Sends JSON requests to HandlePackCommand over temporary pack folders and compares the return
 * value, the reply, the error text and the pack list left behind. The context handed to the
 * handler swaps the file dialog for a function that answers from globals, and the preset load for
 * a lambda that notes the folder it was asked to read. SetUp resets those globals before each
 * test, because they outlive the fixture object. The reply holds "cmd" before the handler runs, so
 * a reply with nothing else in it shows that the command added no result.
 */
#include "PackFixture.h"

#include "presets/PackCommands.h"
#include "presets/PresetFile.h"
#include "presets/UserPresets.h"

#include <gtest/gtest.h>

namespace nuvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::PresetJson;
using test::WriteBytes;

// The dialog the commands see: what it answers next.
bool gDialogChooses = false;
// Handed out only while gDialogChooses is true; a cancelled dialog leaves the caller's path
// untouched.
fs::path gDialogPath;
// Counts cancelled dialogs too, so an unchanged count proves that a command gave up before asking.
int gDialogShown = 0;

bool FakeDialog(fs::path& path)
{
    // Counted before the answer is decided, so that both outcomes show.
    ++gDialogShown;
    if (gDialogChooses)
        path = gDialogPath;
    return gDialogChooses;
}

class PackCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gDialogChooses = false;
        gDialogPath.clear();
        gDialogShown = 0;
    }

    // An empty userFolder stands for having no user preset folder. The load lambda captures this,
    // so the context must not outlive the fixture.
    PackCommandContext Context(fs::path userFolder)
    {
        PackCommandContext context;
        context.userLibrary = PresetLibrary{std::move(userFolder), std::string(test::kPluginName)};
        // The user preset load as far as the pack commands can tell: the library it reads from, its errors and the
        // name it reports.
        context.loadUserPreset = [this](const PresetLibrary& library, const std::string& name, std::string& error,
                                        std::string& loadedName) {
            // Noted before the read, so a load that ends in "not found" still shows which folder
            // the pack id led to.
            loadedFrom.push_back(library.folder);
            std::string text;
            PresetData data;
            if (!ReadUserPresetFile(library, name, text, error) ||
                !ParsePresetJson(text, library.pluginName, {}, data, error))
                return false;
            // The name inside the document, not the requested one: a request for "KICK" reports
            // "Kick".
            loadedName = data.name;
            return true;
        };
        context.chooseFile = &FakeDialog;
        return context;
    }

    // Runs one command as the dispatcher would: the reply starts with "cmd".
    bool Run(const PackCommandContext& context, const json& request, json& reply, std::string& error)
    {
        // A request without "cmd" gives an empty string. A "cmd" of another type would throw in
        // value(), so the requests here keep it a string.
        const std::string cmd = request.value("cmd", "");
        reply = {{"cmd", cmd}};
        // Several tests pass the same string to one Run after another; without this an earlier
        // error could be taken for the current one.
        error.clear();
        return HandlePackCommand(context, packList, cmd, request, reply, error);
    }

    // No test writes a pack of this name to disk, so a list still holding it was left alone and a
    // list without it was built again.
    static CommunityPack Marker()
    {
        CommunityPack pack;
        pack.folder = "marker";
        return pack;
    }

    test::TempFolder temp;
    std::vector<CommunityPack> packList;
    // One entry per load, in call order; it stays empty when a command refuses the request before
    // loading.
    std::vector<fs::path> loadedFrom;
};

TEST_F(PackCommandsTest, OtherCommandsAreNotHandled)
{
    // Near misses of the real commands: another letter case, a trailing space, a cut-off name, and
    // "load" with its kind absent, different or not a string. Each must be left for another
    // handler, with reply, error and list untouched.
    const json requests[] = {
        {{"cmd", "Packs"}},
        {{"cmd", "packs "}},
        {{"cmd", "refresh"}},
        {{"cmd", "load"}},
        {{"cmd", "load"}, {"kind", "user"}},
        {{"cmd", "load"}, {"kind", "Pack"}},
        {{"cmd", "load"}, {"kind", 1}},
        {{"cmd", "resolve"}},
    };
    const PackCommandContext context = Context(temp.UserFolder());
    packList = {Marker()};
    for (const json& request : requests) {
        json reply;
        std::string error;
        EXPECT_FALSE(Run(context, request, reply, error)) << request.dump();
        EXPECT_EQ(reply, json({{"cmd", request["cmd"]}})) << request.dump();
        EXPECT_TRUE(error.empty());
    }
    EXPECT_EQ(packList.size(), 1u);
    EXPECT_EQ(gDialogShown, 0);
}

TEST_F(PackCommandsTest, PacksReplacesTheList)
{
    json reply;
    std::string error;
    // Neither Packs root exists yet, so the marker has to give way to an empty list, and that is
    // no error.
    packList = {Marker()};
    ASSERT_TRUE(Run(Context(temp.UserFolder()), {{"cmd", "packs"}}, reply, error));
    EXPECT_TRUE(packList.empty());
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(reply, json({{"cmd", "packs"}}));

    WriteBytes(temp.OwnRoot() / "Drums" / "Kick.json", PresetJson("Kick"));
    WriteBytes(temp.SharedRoot() / "Keys" / "Piano.json", PresetJson("Piano"));
    ASSERT_TRUE(Run(Context(temp.UserFolder()), {{"cmd", "packs"}}, reply, error));
    ASSERT_EQ(packList.size(), 2u);
    // The own root's packs come before the shared root's, and the star in front of an id marks the
    // shared root.
    EXPECT_EQ(packList[0].folder, "Drums");
    EXPECT_EQ(packList[1].folder, "*Keys");
}

TEST_F(PackCommandsTest, Import)
{
    const PackCommandContext context = Context(temp.UserFolder());
    WriteBytes(temp.Path() / "Kit.nuvelpack", test::MakeZip({{"Kick.json", PresetJson("Kick")}}));
    WriteBytes(temp.Path() / "notes.txt", "notes");
    json reply;
    std::string error;

    // Cancelled: the list stays as it was.
    packList = {Marker()};
    // gDialogChooses is still false from SetUp, so this dialog is cancelled.
    ASSERT_TRUE(Run(context, {{"cmd", "import"}}, reply, error));
    EXPECT_EQ(error, "cancelled");
    EXPECT_EQ(reply, json({{"cmd", "import"}}));
    ASSERT_EQ(packList.size(), 1u);
    EXPECT_EQ(packList[0].folder, "marker");

    // A failed import lists again.
    gDialogChooses = true;
    gDialogPath = temp.Path() / "notes.txt";
    ASSERT_TRUE(Run(context, {{"cmd", "import"}}, reply, error));
    EXPECT_EQ(error, "choose a pack folder or a .zip");
    EXPECT_EQ(reply, json({{"cmd", "import"}}));
    // The refused file installed nothing and both roots are empty, so a fresh listing removes the
    // marker.
    EXPECT_TRUE(packList.empty());

    gDialogPath = temp.Path() / "Kit.nuvelpack";
    ASSERT_TRUE(Run(context, {{"cmd", "import"}}, reply, error));
    EXPECT_TRUE(error.empty()) << error;
    // A .nuvelpack goes to the shared root, hence the star in the id.
    EXPECT_EQ(reply, json({{"cmd", "import"}, {"pack", "*Kit"}}));
    ASSERT_EQ(packList.size(), 1u);
    EXPECT_EQ(packList[0].folder, "*Kit");
    // One dialog each for the cancelled, the refused and the successful import.
    EXPECT_EQ(gDialogShown, 3);

    // Without a user preset folder there is nowhere to import to, and no dialog for it.
    ASSERT_TRUE(Run(Context(fs::path()), {{"cmd", "import"}}, reply, error));
    EXPECT_EQ(error, "cannot create the pack folder");
    // The list held "*Kit" until now, so even this failure lists again, and without a folder it
    // finds nothing.
    EXPECT_TRUE(packList.empty());
    EXPECT_EQ(gDialogShown, 3);
}

TEST_F(PackCommandsTest, LoadChecksThePackId)
{
    WriteBytes(temp.OwnRoot() / "Drums" / "kick.json", PresetJson("Kick"));
    WriteBytes(temp.SharedRoot() / "Keys" / "piano.json", PresetJson("Piano", test::kPluginName, {"Grand"}));
    const PackCommandContext context = Context(temp.UserFolder());
    // Ids that could lead out of the Packs roots or name the root itself, before and after the
    // star, then a control character and two values that are not strings. They share one error
    // text.
    const json badIds[] = {"", "*", ".", "..", "*.", "*..", "...", " . ", "a/b", "Drums/..", "..\\Drums", "C:Drums",
                           "Dr\x01ums", 7, nullptr};
    for (const json& id : badIds) {
        json reply;
        std::string error;
        ASSERT_TRUE(Run(context, {{"cmd", "load"}, {"kind", "pack"}, {"pack", id}, {"name", "Kick"}}, reply, error));
        EXPECT_EQ(error, "no such pack") << id.dump();
        EXPECT_EQ(reply, json({{"cmd", "load"}})) << id.dump();
    }
    // The ids were turned down before the loader was reached, so no folder outside the roots was
    // even tried.
    EXPECT_TRUE(loadedFrom.empty());

    struct Row {
        const char* pack;
        const char* name;
        const char* error; // empty: loaded
        const char* loadedName;
        // The folder the loader has to be given, checked for the failing rows as well.
        fs::path folder;
    };
    // The star picks the root: "*Keys" reads the shared folder, while "Keys" looks in the own
    // root, where no such folder exists, and so ends in "not found". "KICK" finds kick.json
    // whatever the letter case.
    const Row rows[] = {
        {"Drums", "KICK", "", "Kick", temp.OwnRoot() / "Drums"},
        {"*Keys", "piano", "", "Piano", temp.SharedRoot() / "Keys"},
        {"*Keys", "Organ", "not found", "", temp.SharedRoot() / "Keys"},
        {"Keys", "Piano", "not found", "", temp.OwnRoot() / "Keys"},
    };
    for (const Row& row : rows) {
        // Emptied for each row, since the comparison below expects exactly one folder.
        loadedFrom.clear();
        json reply;
        std::string error;
        ASSERT_TRUE(Run(context, {{"cmd", "load"}, {"kind", "pack"}, {"pack", row.pack}, {"name", row.name}}, reply,
                        error));
        EXPECT_EQ(error, row.error) << row.pack << " " << row.name;
        json expected = {{"cmd", "load"}};
        if (*row.error == '\0')
            expected["name"] = row.loadedName;
        EXPECT_EQ(reply, expected) << row.pack << " " << row.name;
        EXPECT_EQ(loadedFrom, std::vector<fs::path>{row.folder});
    }

    json reply;
    std::string error;
    // "Drums" is a valid id and exists on disk, but without a user folder there is no root to look
    // in; the answer is the one for a bad id.
    ASSERT_TRUE(Run(Context(fs::path()), {{"cmd", "load"}, {"kind", "pack"}, {"pack", "Drums"}, {"name", "Kick"}},
                    reply, error));
    EXPECT_EQ(error, "no such pack");
}

TEST_F(PackCommandsTest, ResolveRemovedNeverFails)
{
    WriteBytes(temp.SharedRoot() / "Keys" / "piano.json", PresetJson("Piano", test::kPluginName, {"Grand"}));
    const PackCommandContext context = Context(temp.UserFolder());
    packList = {Marker()};
    struct Row {
        json request;
        json reply;
    };
    // "grand" is an old name kept as an alias of Piano and matches in any letter case; the reply
    // gives the current name and the pack. An unknown name, a number and no name at all give the
    // bare reply without an error.
    const Row rows[] = {
        {{{"cmd", "resolve-removed"}, {"name", "grand"}},
         {{"cmd", "resolve-removed"}, {"name", "Piano"}, {"pack", "*Keys"}}},
        {{{"cmd", "resolve-removed"}, {"name", "Organ"}}, {{"cmd", "resolve-removed"}}},
        {{{"cmd", "resolve-removed"}, {"name", 3}}, {{"cmd", "resolve-removed"}}},
        {{{"cmd", "resolve-removed"}}, {{"cmd", "resolve-removed"}}},
    };
    for (const Row& row : rows) {
        json reply;
        std::string error;
        ASSERT_TRUE(Run(context, row.request, reply, error));
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(reply, row.reply) << row.request.dump();
    }
    // It reads the folders afresh and leaves the list alone.
    ASSERT_EQ(packList.size(), 1u);
    EXPECT_EQ(packList[0].folder, "marker");
}

} // namespace
} // namespace nuvel
