/*
 * These tests write small pack folders to disk, list them for one plug-in and compare the ids,
 * texts, preset order and JSON that come out. A pack's id carries its root: a bare folder name
 * lies in the user folder's own "Packs", a leading "*" marks the "Packs" beside the user folder.
 * Listing reads what is on disk at the call, so each test writes its files first. The JSON tests
 * at the start and end build their input in memory instead.
 */
#include "PackFixture.h"

#include "platform/Platform.h"
#include "presets/PackFolders.h"

#include <gtest/gtest.h>

namespace nuvel {
namespace {

namespace fs = std::filesystem;
using test::PresetJson;
using test::TempFolder;
using test::WriteBytes;

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
std::vector<std::string> Ids(const std::vector<CommunityPack>& packs)
{
    std::vector<std::string> ids;
    for (const CommunityPack& pack : packs)
        ids.push_back(pack.folder);
    return ids;
}

std::vector<std::string> PresetNames(const CommunityPack& pack)
{
    std::vector<std::string> names;
    for (const PresetEntry& entry : pack.presets)
        names.push_back(entry.name);
    return names;
}

TEST(PackList, RootsAndIds)
{
    // The shared root hangs off the user folder's parent: "base/NUVEL/NuvelTest" gives
    // "base/NUVEL/Packs". An empty user folder must give empty roots, not a relative "Packs".
    const fs::path user = fs::path("base") / "NUVEL" / "NuvelTest";
    EXPECT_EQ(ownPacksRoot(user), user / "Packs");
    EXPECT_EQ(sharedPacksRoot(user), fs::path("base") / "NUVEL" / "Packs");
    EXPECT_EQ(communityPackFolder(user, "Drums"), user / "Packs" / "Drums");
    EXPECT_EQ(communityPackFolder(user, "*Drums"), fs::path("base") / "NUVEL" / "Packs" / "Drums");
    EXPECT_TRUE(ownPacksRoot(fs::path()).empty());
    EXPECT_TRUE(sharedPacksRoot(fs::path()).empty());

    // One leading "*" is taken off and the rest judged as a folder name: "*." fails as "." does,
    // while "**Drums" leaves "*Drums", which passes. Names of dots and spaces alone fail, as do
    // those holding a slash, backslash, colon or control character.
    const std::pair<std::string_view, bool> ids[] = {
        {"Drums", true},  {"*Drums", true}, {"Drums (2)", true}, {".hidden", true}, {"a..b", true},
        {"", false},      {"*", false},     {".", false},        {"..", false},     {"*.", false},
        {"*..", false},   {"...", false},   {" ", false},        {". .", false},    {"a/b", false},
        {"/", false},     {"a\\b", false},  {"C:x", false},      {"*a:b", false},   {"a\tb", false},
        {"a\x7F", false}, {"**Drums", true}, // the shared folder "*Drums"
    };
    for (const auto& [id, isUsable] : ids)
        EXPECT_EQ(IsUsablePackId(id), isUsable) << id;
}

TEST(PackList, NoPacksFolders)
{
    TempFolder temp;
    EXPECT_TRUE(listCommunityPacks(temp.UserFolder(), test::kPluginName).empty());
    EXPECT_TRUE(listCommunityPacks(fs::path(), test::kPluginName).empty());
    nlohmann::json message = nlohmann::json::object();
    // An empty list still writes the key, with an empty array.
    AppendPacksJson({}, message);
    EXPECT_EQ(message.dump(), R"({"packs":[]})");
}

TEST(PackList, BothRootsInUnsignedByteOrder)
{
    TempFolder temp;
    // Written out of order, with one name a prefix of another: "Bass" must come before "Bass Two".
    const char* ownFolders[] = {"beta", "Alpha", "Bass Two", "Bass", "same"};
    for (const char* folder : ownFolders)
        WriteBytes(temp.OwnRoot() / folder / "p.json", PresetJson("P"));
    WriteBytes(temp.SharedRoot() / "alpha" / "p.json", PresetJson("P"));
    WriteBytes(temp.SharedRoot() / "same" / "p.json", PresetJson("P"));
    // "Été": its first byte is above every ASCII byte.
    WriteBytes(temp.SharedRoot() / platform::PathFromUtf8("\xC3\x89t\xC3\xA9") / "p.json", PresetJson("P"));
    WriteBytes(temp.OwnRoot() / "loose.json", PresetJson("Loose"));                  // a file in a root: no pack
    WriteBytes(temp.OwnRoot() / "Foreign" / "p.json", PresetJson("P", "NuvelOther")); // another plug-in's only
    // A pack.json is not itself a preset, so a folder holding nothing else is not listed.
    WriteBytes(temp.OwnRoot() / "Empty" / "pack.json", R"({"name": "Empty"})");
#ifndef _WIN32
    // Folders that no usable id names (Windows takes none of these names).
    WriteBytes(temp.OwnRoot() / "*star" / "p.json", PresetJson("P"));
    WriteBytes(temp.OwnRoot() / "..." / "p.json", PresetJson("P"));
    WriteBytes(temp.OwnRoot() / "tab\tbed" / "p.json", PresetJson("P"));
#endif

    // Five own and three shared folders remain; the loose file, "Foreign", "Empty" and the
    // unusable names drop out.
    const std::vector<CommunityPack> packs = listCommunityPacks(temp.UserFolder(), test::kPluginName);
    std::vector<std::string> ids = Ids(packs);
    // The two "same" packs have equal names and may come in either order.
    ASSERT_EQ(ids.size(), 8u);
    // Reads indexes 5 and 6, which the size assertion above makes valid.
    if (ids[5] == "*same")
        std::swap(ids[5], ids[6]);
    // The "*" takes no part in the sorting, or the shared packs would lead. Capitals precede small
    // letters, so "Bass Two" comes before "*alpha"; with signed bytes 0xC3 would be negative and
    // sort first.
    EXPECT_EQ(ids, (std::vector<std::string>{"Alpha", "Bass", "Bass Two", "*alpha", "beta", "same", "*same",
                                             "*\xC3\x89t\xC3\xA9"}));
}

TEST(PackList, PackJsonFieldsAndOrder)
{
    struct Row {
        const char* label;
        std::string packJson; // empty: no file
        std::string name, author, info;
        std::vector<std::string> presets;
    };
    // Steps place presets first and the unplaced follow in scan order. In the second row 7, 3 and
    // "Missing" are skipped and the repeated "C" counts once, giving C, A, then b. Names lose
    // outer white space and inner runs shrink to one space, while info stays as written. The
    // oversized file is valid JSON, so only its size can make it ignored.
    const Row rows[] = {
        {"no pack.json: folder name, scan order", "", "Folder", "", "", {"A", "b", "C"}},
        {"all fields; steps C then A",
         R"({"name": "  Fine   Pack ", "author": " Me ", "info": " <b>raw</b> ",
             "steps": [{"preset": "C"}, 7, {"preset": 3}, {"preset": "A"}, {"preset": "Missing"}, {"preset": "C"}]})",
         "Fine Pack", "Me", " <b>raw</b> ", {"C", "A", "b"}},
        {"white-space name keeps the folder's; a number author is empty",
         R"({"name": " \t ", "author": 5, "info": 1, "steps": {"preset": "C"}})", "Folder", "", "", {"A", "b", "C"}},
        {"a step differing in case places nothing", R"({"steps": [{"preset": "B"}, {"preset": "c"}]})", "Folder", "",
         "", {"A", "b", "C"}},
        {"not JSON", R"({"name": "Broken",})", "Folder", "", "", {"A", "b", "C"}},
        {"top level not an object", R"(["name"])", "Folder", "", "", {"A", "b", "C"}},
        {"a pack.json over 1 MiB is not read", R"({"name": "Huge", "info": ")" + std::string(1048576, 'x') + "\"}",
         "Folder", "", "", {"A", "b", "C"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A new folder for each row, so no pack.json from an earlier row remains.
        TempFolder temp;
        const fs::path folder = temp.OwnRoot() / "Folder";
        // File names run against the preset names: the scan order A, b, C follows the names
        // without regard to case, unlike the byte order of the pack list.
        WriteBytes(folder / "1.json", PresetJson("C"));
        WriteBytes(folder / "2.json", PresetJson("A"));
        WriteBytes(folder / "3.json", PresetJson("b"));
        // Presets are filtered one by one: this one is left out though its folder is listed.
        WriteBytes(folder / "4.json", PresetJson("Other", "NuvelOther"));
        if (!row.packJson.empty())
            WriteBytes(folder / "pack.json", row.packJson);
        const std::vector<CommunityPack> packs = listCommunityPacks(temp.UserFolder(), test::kPluginName);
        ASSERT_EQ(packs.size(), 1u);
        EXPECT_EQ(packs[0].folder, "Folder");
        EXPECT_EQ(packs[0].name, row.name);
        EXPECT_EQ(packs[0].author, row.author);
        EXPECT_EQ(packs[0].info, row.info);
        EXPECT_EQ(PresetNames(packs[0]), row.presets);
    }
}

TEST(PackList, FindByNameOrAliasFirstPackWins)
{
    TempFolder temp;
    // "Old Keys" is an alias here and a preset's own name in "A Pack", so both packs answer to it.
    WriteBytes(temp.OwnRoot() / "B Pack" / "x.json", PresetJson("Warm Keys", test::kPluginName, {"Old Keys"}));
    WriteBytes(temp.SharedRoot() / "A Pack" / "y.json", PresetJson("Old Keys"));
    WriteBytes(temp.SharedRoot() / "A Pack" / "z.json", PresetJson("Bright", test::kPluginName, {"Shiny"}));
    struct Row {
        const char* query;
        bool isFound;
        const char* pack;
        const char* name;
    };
    // Case is ignored but the whole name must match: "Warm" does not find "Warm Keys".
    const Row rows[] = {
        {"old keys", true, "*A Pack", "Old Keys"}, // "A Pack" comes first in the list
        {"OLD KEYS", true, "*A Pack", "Old Keys"},
        {"sHINY", true, "*A Pack", "Bright"},     // by alias: the preset's present name
        {"warm keys", true, "B Pack", "Warm Keys"},
        {"Warm", false, "", ""},
        {"", false, "", ""},
    };
    for (const Row& row : rows) {
        // A search that finds nothing must leave both outputs as they were, which the "kept"
        // values show.
        std::string pack = "kept", name = "kept";
        EXPECT_EQ(findPackPreset(temp.UserFolder(), test::kPluginName, row.query, pack, name), row.isFound)
            << row.query;
        EXPECT_EQ(pack, row.isFound ? row.pack : "kept") << row.query;
        EXPECT_EQ(name, row.isFound ? row.name : "kept") << row.query;
    }
}

TEST(PackList, PacksArrayOfThePresetsMessage)
{
    CommunityPack pack;
    pack.folder = "*Keys";
    pack.name = "Keys";
    pack.author = "Me";
    pack.info = "<i>text</i>";
    // Only the first field of each entry reaches the message; the second field and the alias "Old"
    // do not.
    pack.presets = {{"Piano", "piano", {}}, {"Organ", "organ", {"Old"}}};
    // The old "packs" value is replaced by the array, and "id" stays.
    nlohmann::json message = {{"id", "presets"}, {"packs", 1}};
    AppendPacksJson({pack}, message);
    // nlohmann::json sorts object keys by default, hence "author" before "folder". The markup in
    // info passes through unescaped.
    EXPECT_EQ(message.dump(), R"({"id":"presets","packs":[{"author":"Me","folder":"*Keys","info":"<i>text</i>",)"
                              R"("name":"Keys","presets":["Piano","Organ"]}]})");
}

} // namespace
} // namespace nuvel
