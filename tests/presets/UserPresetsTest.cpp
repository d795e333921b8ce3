// The preset files of a folder: scan, find, read, save, delete, and the state a load restores.
#include "presets/UserPresets.h"

#include "frame/StateChunk.h"
#include "tests/frame/FakeHost.h"
#include "tests/presets/TempFolder.h"

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

namespace nuvel {
namespace {

namespace fs = std::filesystem;
using test::FolderNames;
using test::ReadBytes;
using test::WriteBytes;

// A complete preset text with one parameter, by default for the plug-in name the fixture's library
// uses. Tests vary the name and plugin to decide whether and how a scan lists the file.
std::string PresetText(std::string_view name, std::string_view plugin = "NuvelTest")
{
    return WritePresetJson(plugin, "v1.0.0", name, {1.0}, {"Gain"});
}

// The order of the members matters: library takes its folder from temp, so temp has to be
// declared, and thus built, first. Each test gets a new fixture and with it an empty preset folder
// of its own.
class UserPresets : public ::testing::Test {
protected:
    test::TempFolder temp;
    PresetLibrary library{temp.Path() / "NuvelTest", "NuvelTest"};

    // The temporary folder exists by now, but not the "NuvelTest" folder in it, and WriteBytes
    // creates no folders.
    void SetUp() override { fs::create_directories(library.folder); }
    fs::path File(std::string_view fileName) const { return library.folder / platform::PathFromUtf8(fileName); }
    std::vector<std::string> ScannedNames() const
    {
        std::vector<std::string> names;
        // Name and stem are joined, as in "Bass|c", so that one comparison covers both the order
        // of the entries and the file each name came from.
        for (const PresetEntry& entry : ScanPresetFolder(library))
            names.push_back(entry.name + "|" + entry.stem);
        return names;
    }
};

TEST_F(UserPresets, ScanListsOnlyThisPluginsPresetFilesInOrder)
{
    WriteBytes(File("b.json"), PresetText("bass2"));
    WriteBytes(File("a.json"), PresetText("Bassline"));
    WriteBytes(File("c.json"), PresetText("Bass"));
    WriteBytes(File("x.json"), PresetText("   "));                              // listed under its stem
    WriteBytes(File("nameless.json"), R"({"format": "NUVEL preset"})");         // no plugin, no name
    WriteBytes(File("aliased.json"),
               R"({"format": "NUVEL preset", "name": "New", "aliases": ["  Old ", " ", 3, "Older"]})");
    WriteBytes(File("   .json"), R"({"format": "NUVEL preset"})");              // stem cleans to nothing
    WriteBytes(File("Pad.JSON"), PresetText("Pad upper"));                       // extension case counts
    WriteBytes(File(".Pad.json"), PresetText("Pad hidden"));                     // leading dot
    WriteBytes(File("Pad.json.1234-5-6.tmp"), PresetText("Pad temporary"));      // a save's temporary
    WriteBytes(File("other.json"), PresetText("Other", "NuvelOther"));           // another plug-in's
    WriteBytes(File("broken.json"), "{\"format\": \"NUVEL preset\",");           // damaged
    WriteBytes(File("foreign.json"), R"({"format": "something else"})");
    WriteBytes(File("notes.txt"), PresetText("Notes"));
    // A folder whose name looks like a preset file: the extension alone must not get it listed.
    fs::create_directories(File("folder.json"));

    // The order follows the preset names, not the file names: c.json comes first because it holds
    // "Bass". Where the file gives no usable name, the stem stands in for it, as with "x" and
    // "nameless". A preset without a plugin field is listed too.
    EXPECT_EQ(ScannedNames(), (std::vector<std::string>{"Bass|c", "bass2|b", "Bassline|a", "nameless|nameless",
                                                         "New|aliased", "x|x"}));
    for (const PresetEntry& entry : ScanPresetFolder(library)) {
        if (entry.stem == "aliased") {
            EXPECT_EQ(entry.aliases, (std::vector<std::string>{"Old", "Older"}));
        }
    }
}

// A missing folder, an empty path and a plain file in the folder's place all give an empty list,
// with no exception and no error to handle.
TEST_F(UserPresets, ScanOfMissingOrEmptyFolderIsEmpty)
{
    EXPECT_TRUE(ScanPresetFolder({temp.Path() / "missing", "NuvelTest"}).empty());
    EXPECT_TRUE(ScanPresetFolder({fs::path(), "NuvelTest"}).empty());
    WriteBytes(temp.Path() / "file", "x");
    EXPECT_TRUE(ScanPresetFolder({temp.Path() / "file", "NuvelTest"}).empty());
}

// The search has two steps. First the listed names are compared, ignoring ASCII case, so "WARM
// PAD" leads to one.json. Only then is the name cleaned and turned into a file name, so " Damaged
// " leads to Damaged.json although its content cannot be parsed.
TEST_F(UserPresets, FindByNameThenByFileName)
{
    WriteBytes(File("one.json"), PresetText("Warm Pad"));
    WriteBytes(File("Damaged.json"), "not json");
    PresetEntry entry;
    ASSERT_TRUE(FindUserPreset(library, "WARM PAD", entry));
    EXPECT_EQ(entry.name, "Warm Pad");
    EXPECT_EQ(entry.stem, "one");
    // A file the scan does not list is still found by the file name its name would have.
    ASSERT_TRUE(FindUserPreset(library, " Damaged ", entry));
    EXPECT_EQ(entry.name, "Damaged");
    EXPECT_EQ(entry.stem, "Damaged");
    EXPECT_TRUE(entry.aliases.empty());
    // The listed name is compared as given, not cleaned: " Warm Pad" is not that preset, and no file bears it.
    EXPECT_FALSE(FindUserPreset(library, " Warm  Pad", entry));
    EXPECT_FALSE(FindUserPreset(library, "Missing", entry));
    // A name that cleans to nothing has no file name to fall back on.
    EXPECT_FALSE(FindUserPreset(library, "   ", entry));
    // No folder: nothing is found, not even a file of that name in the working folder.
    EXPECT_FALSE(FindUserPreset({fs::path(), "NuvelTest"}, "Warm Pad", entry));
}

TEST_F(UserPresets, ReadErrors)
{
    std::string text = "untouched";
    std::string error;
    EXPECT_FALSE(ReadUserPresetFile(library, "Missing", text, error));
    EXPECT_EQ(error, "not found");
    WriteBytes(File("Huge.json"), std::string(kMaxPresetFileBytes + 1, ' '));
    EXPECT_FALSE(ReadUserPresetFile(library, "Huge", text, error));
    EXPECT_EQ(error, "cannot read");
    EXPECT_EQ(text, "untouched");
}

// The limit is inclusive: a file of exactly kMaxPresetFileBytes is read whole, and one byte more
// is refused instead of being cut short. On failure the output string is left alone.
TEST_F(UserPresets, ReadFileTextCapIsOneMebibyte)
{
    const std::string exact(kMaxPresetFileBytes, 'x');
    WriteBytes(File("exact"), exact);
    WriteBytes(File("over"), exact + "x");
    std::string out = "untouched";
    EXPECT_FALSE(ReadFileText(File("over"), out));
    EXPECT_FALSE(ReadFileText(File("missing"), out));
    EXPECT_EQ(out, "untouched");
    ASSERT_TRUE(ReadFileText(File("exact"), out));
    EXPECT_EQ(out, exact);
}

TEST_F(UserPresets, SaveNewThenExistsThenOverwrite)
{
    // Starting from true shows that the save itself sets the flag to false for a new preset.
    bool existed = true;
    std::string error;
    std::string path;
    // The cleaned name makes the file name, "Warm Pad.json", while the text is written byte for
    // byte as given. The path is an optional last output; the next call leaves it out.
    ASSERT_TRUE(SaveUserPreset(library, "  Warm   Pad ", PresetText("Warm Pad"), false, existed, error, &path));
    EXPECT_FALSE(existed);
    EXPECT_EQ(path, platform::PathToUtf8(File("Warm Pad.json")));
    EXPECT_EQ(ReadBytes(File("Warm Pad.json")), PresetText("Warm Pad"));

    // "warm pad" matches the stored "Warm Pad", so without the overwrite flag the save stops and
    // the old bytes stay.
    EXPECT_FALSE(SaveUserPreset(library, "warm pad", PresetText("changed"), false, existed, error));
    EXPECT_TRUE(existed);
    EXPECT_EQ(error, "exists");
    EXPECT_EQ(ReadBytes(File("Warm Pad.json")), PresetText("Warm Pad"));

    // Overwriting a preset named in another case rewrites its own file.
    WriteBytes(File("lead.json"), PresetText("lead"));
    // The file found through the listed name is the target, so the text now says "Lead" while the
    // file is still called lead.json.
    ASSERT_TRUE(SaveUserPreset(library, "Lead", PresetText("Lead"), true, existed, error, &path));
    EXPECT_TRUE(existed);
    EXPECT_EQ(path, platform::PathToUtf8(File("lead.json")));
    EXPECT_EQ(ReadBytes(File("lead.json")), PresetText("Lead"));
    // Nothing else is left in the folder: no temporary file, no second file for the name.
    EXPECT_EQ(FolderNames(library.folder), (std::vector<std::string>{"Warm Pad.json", "lead.json"}));
}

// A scan skips the damaged file, so a check of the listed names alone would miss it and the save
// would replace it. The search by file name finds it, and without the overwrite flag its bytes
// stay as they were.
TEST_F(UserPresets, SaveOverAnUnlistedFileNeedsOverwrite)
{
    WriteBytes(File("Pad.json"), "damaged");
    bool existed = false;
    std::string error;
    EXPECT_FALSE(SaveUserPreset(library, "Pad", PresetText("Pad"), false, existed, error));
    EXPECT_EQ(error, "exists");
    EXPECT_EQ(ReadBytes(File("Pad.json")), "damaged");
}

// Each step has its own error text, and the steps run in order: the name, the folder path,
// creating the folder, writing the file. The first call has both a bad name and no folder, and it
// reports the name.
TEST_F(UserPresets, SaveErrors)
{
    bool existed = true;
    std::string error;
    // The name is checked before the folder.
    EXPECT_FALSE(SaveUserPreset({fs::path(), "NuvelTest"}, " \x01 ", "x", false, existed, error));
    EXPECT_EQ(error, "invalid name");
    // The flag was true before the call, so it is reset even when the save stops at the name.
    EXPECT_FALSE(existed);
    EXPECT_FALSE(SaveUserPreset({fs::path(), "NuvelTest"}, "Pad", "x", false, existed, error));
    EXPECT_EQ(error, "no preset folder");

    // A plain file stands where a parent folder is needed, so "sub" cannot be created below it.
    WriteBytes(temp.Path() / "plain-file", "x");
    EXPECT_FALSE(SaveUserPreset({temp.Path() / "plain-file" / "sub", "NuvelTest"}, "Pad", "x", false, existed, error));
    EXPECT_EQ(error, "cannot create the preset folder");

    // A folder in the preset file's place: found by its file name, and it cannot be replaced.
    fs::create_directories(File("Stuck.json"));
    // Overwrite is on, so the save gets past the "exists" check and fails only when it tries to
    // put the file in place. The folder listing after it shows that the failed save leaves no
    // temporary file.
    EXPECT_FALSE(SaveUserPreset(library, "Stuck", "x", true, existed, error));
    EXPECT_TRUE(existed);
    EXPECT_EQ(error, "cannot write");
    EXPECT_EQ(FolderNames(library.folder), (std::vector<std::string>{"Stuck.json"}));
}

// None of a, b and NuvelTest exists yet, so the save has to create the whole chain of folders.
TEST_F(UserPresets, SaveCreatesMissingFolders)
{
    const PresetLibrary deep{temp.Path() / "a" / "b" / "NuvelTest", "NuvelTest"};
    bool existed = true;
    std::string error;
    ASSERT_TRUE(SaveUserPreset(deep, "Pad", PresetText("Pad"), false, existed, error)) << error;
    EXPECT_EQ(ReadBytes(deep.folder / "Pad.json"), PresetText("Pad"));
}

// Two writers saving one preset at once (two hosts, or two instances): each writes its own temporary file, so the
// preset always holds one whole text and no temporary is left.
TEST_F(UserPresets, ConcurrentSavesNeverMixTexts)
{
    // Both texts have the same length and differ in all 400 values, 1.0 against 2.0. A file mixed
    // from both would therefore equal neither, and could not be told by its size.
    const std::string first = WritePresetJson("NuvelTest", "v1.0.0", "Pad", std::vector<double>(400, 1.0), {});
    const std::string second = WritePresetJson("NuvelTest", "v1.0.0", "Pad", std::vector<double>(400, 2.0), {});
    // The result of a single save is not checked, as only the final content and the folder listing
    // count here. Flag and error string are local to each round, so the threads share nothing but
    // the library, which they only read, and the folder.
    const auto saveMany = [&](const std::string& text) {
        for (int k = 0; k < 40; ++k) {
            bool existed = false;
            std::string error;
            SaveUserPreset(library, "Pad", text, true, existed, error);
        }
    };
    std::thread a(saveMany, first);
    std::thread b(saveMany, second);
    // Both threads have to finish before the file is read, and a std::thread still joinable at its
    // destruction would end the program.
    a.join();
    b.join();
    const std::string content = ReadBytes(File("Pad.json"));
    EXPECT_TRUE(content == first || content == second);
    EXPECT_EQ(FolderNames(library.folder), (std::vector<std::string>{"Pad.json"}));
}

// Deleting uses the same search as reading and saving: "warm pad" removes one.json, the file that
// holds the name, and a second try finds nothing.
TEST_F(UserPresets, DeleteRemovesTheFoundFile)
{
    WriteBytes(File("one.json"), PresetText("Warm Pad"));
    std::string error;
    ASSERT_TRUE(DeleteUserPreset(library, "warm pad", error));
    EXPECT_FALSE(fs::exists(File("one.json")));
    EXPECT_FALSE(DeleteUserPreset(library, "warm pad", error));
    EXPECT_EQ(error, "not found");
    // The folder is found by its file name but must not be removed, although it is empty and a
    // plain remove would succeed on it. The error therefore differs from "not found".
    fs::create_directories(File("Folder.json"));
    EXPECT_FALSE(DeleteUserPreset(library, "Folder", error));
    EXPECT_EQ(error, "cannot delete");
    EXPECT_TRUE(fs::is_directory(File("Folder.json")));
}

// ---- The state a load restores ----

double ValueAt(const std::string& state, size_t index)
{
    double value = 0.0;
    std::memcpy(&value, state.data() + 8 * index, 8); // little-endian on every target built here
    return value;
}

// Some parameters take the file's value and others keep the host's current one. Index 2, passed
// alone, and index 3, passed in the list, keep theirs, and so do the parameters named in
// data.keep. The host values set first differ from the file's, so the result shows which source
// was used.
TEST(UserPresetState, StepsClampsAndKeeps)
{
    test::FakeHost params({{"Gain", -24, 24, 0},
                           {"Steps", 1, 8, 4, true},
                           {"Track", 0, 1, 0, true},
                           {"Global", 0, 10, 5},
                           {"Dup", 0, 10, 1},
                           {"Dup", 0, 10, 2},
                           {"Free", 0, 100, 50}});
    params.Set(2, 1.0);
    params.Set(3, 7.0);
    params.Set(4, 3.0);
    params.Set(5, 4.0);
    PresetData data;
    data.name = "";
    // Gain above its range; Steps 7.4 rounds to 7; Free keeps 33.3333 exactly (continuous: never stepped).
    data.values = {30.0, 7.4, 0.0, 1.0, 9.0, 9.0, 33.3333};
    // "Dup" names two parameters and keeps both, and its second mention adds nothing. " Free " has
    // spaces and matches no parameter, so Free takes the file's value; "Missing" is ignored.
    data.keep = {"Dup", " Free ", "Dup", "Missing"};
    const UserPresetState state = BuildUserPresetState(data, " Warm  Pad ", params, 2, {3});

    // Seven values take 56 bytes, and more has to follow, because the code below reads a block
    // that starts at byte 56.
    ASSERT_GT(state.state.size(), 8u * 7);
    // Indexes 0, 1 and 6 come from the file, with 30 clamped to 24 and 7.4 rounded to 7. Indexes 2
    // to 5 hold the host's 1, 7, 3 and 4 instead of the file's 0, 1, 9 and 9.
    const double expected[] = {24.0, 7.0, 1.0, 7.0, 3.0, 4.0, 33.3333};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(ValueAt(state.state, i), expected[i]) << "parameter " << i;
    // Only parameters kept by name are reported; indexes 2 and 3 were kept through the arguments
    // and do not appear.
    EXPECT_EQ(state.kept, (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(state.name, "Warm Pad");

    StateChunkRecord record;
    const auto* block = reinterpret_cast<const uint8_t*>(state.state.data()) + 8 * 7;
    const StateChunkRead read = ReadStateChunk(block, state.state.size() - 8 * 7, record);
    ASSERT_TRUE(read);
    // The block reaches exactly to the end of the state, with no bytes left over.
    EXPECT_EQ(read.size, state.state.size() - 8 * 7);
    EXPECT_EQ(record.name, "Warm Pad");
    EXPECT_EQ(record.kind, 2);
    EXPECT_EQ(record.index, -1);
    EXPECT_FALSE(record.modified);
    // The record carries no values of its own, as they stand in front of it, and its kept list is
    // empty although state.kept holds 4 and 5.
    EXPECT_FALSE(record.hasValues);
    EXPECT_TRUE(record.kept.empty());
    EXPECT_TRUE(record.named.empty());
}

// The requested name is used only when the file's is empty, as in the test above, where " Warm
// Pad " was cleaned to "Warm Pad".
TEST(UserPresetState, FileNameWinsOverRequestedName)
{
    test::FakeHost params({{"Gain", -24, 24, 0}});
    PresetData data;
    data.name = "From File";
    data.values = {1.0};
    EXPECT_EQ(BuildUserPresetState(data, "requested", params, -1, {}).name, "From File");
}

} // namespace
} // namespace nuvel
