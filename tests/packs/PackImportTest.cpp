/*
 * Follows a pack import from the archive's bytes to the installed folder: seeking and reading in
 * memory, the rules for file and folder names, and then whole imports of archives and folders. An
 * import test writes a source into a TempFolder, calls importCommunityPack and compares id, error
 * text and a snapshot of the folders, so stray files show as well as missing ones. Damaged entries
 * are checked one step earlier, on what gatherPackZip collects, with helpers that patch fields in
 * the ZIP headers. Tests that import several times share one folder, and there the order of the
 * calls matters: each one meets what the former left.
 */
#include "PackFixture.h"

#include "platform/Platform.h"
#include "presets/PackFolders.h"
#include "presets/PackImport.h"
#include "presets/ZipArchive.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <zlib.h>

namespace nuvel {
namespace {

namespace fs = std::filesystem;
using test::MakeZip;
using test::PresetJson;
using test::Snapshot;
using test::TempFolder;
using Kind = test::ZipEntrySpec::Kind;
using Files = std::map<std::string, std::string>;

// With 100 bytes a position may be 0 to 100, the end included. A seek to anywhere else answers -1
// and leaves the position where it was.
TEST(MemoryArchive, SeekStaysInsideTheBytes)
{
    const std::string bytes(100, 'x');
    struct Row {
        uint64_t start;
        int64_t offset;
        int origin;
        long result;
        uint64_t position; // after the seek
    };
    // Origins 0, 1 and 2 count from the start, the current position and the end, as in fseek. From
    // position 10 an offset of 90 with origin 1 reaches 100 and is taken; 91 would reach 101 and
    // is refused. The two INT64 extremes make sure that adding the offset cannot wrap round into
    // the valid range.
    const Row rows[] = {
        {10, 0, 0, 0, 0},         {10, 100, 0, 0, 100},      {10, 101, 0, -1, 10},   {10, -1, 0, -1, 10},
        {10, 5, 1, 0, 15},        {10, -10, 1, 0, 0},        {10, -11, 1, -1, 10},   {10, 90, 1, 0, 100},
        {10, 91, 1, -1, 10},      {10, 0, 2, 0, 100},        {10, -100, 2, 0, 0},    {10, -101, 2, -1, 10},
        {10, 1, 2, -1, 10},       {10, INT64_MIN, 1, -1, 10}, {10, INT64_MAX, 1, -1, 10},
        {10, 7, 9, 0, 7}, // an unknown origin counts from the start
    };
    for (const Row& row : rows) {
        MemoryArchive archive{bytes, row.start};
        // The offset travels as an unsigned number, so -10 arrives as 2^64 - 10 and still has to
        // move from 10 back to 0.
        EXPECT_EQ(MemoryArchiveSeek(archive, static_cast<uint64_t>(row.offset), row.origin), row.result)
            << row.offset << " from origin " << row.origin;
        EXPECT_EQ(archive.position, row.position) << row.offset << " from origin " << row.origin;
    }
    // Five bytes are left from 95, so a read of 16 gives 5, and the next one gives 0 at the end.
    MemoryArchive archive{bytes, 95};
    char buffer[16];
    EXPECT_EQ(MemoryArchiveRead(archive, buffer, sizeof(buffer)), 5u);
    EXPECT_EQ(MemoryArchiveRead(archive, buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(archive.position, 100u);
}

TEST(PackNames, PresetFileNames)
{
    // The ending counts in lower case only, the name may not start with a dot, and separators,
    // colons and control characters rule it out. pack.json passes, although it does not count as a
    // preset when a pack is checked for having some. The last name needs its length of 9 given,
    // because a view made from the plain literal would end at the NUL, after three characters.
    const std::pair<std::string_view, bool> rows[] = {
        {"a.json", true},         {"Lead Pad.json", true}, {"pack.json", true},     {".json", false},
        {".hidden.json", false},  {"Lead.JSON", false},    {"Lead.json.txt", false}, {"a\\b.json", false},
        {"a:b.json", false},      {"a/b.json", false},     {"tab\t.json", false},   {"del\x7F.json", false},
        {std::string_view("nul\0.json", 9), false},
    };
    for (const auto& [name, isPreset] : rows)
        EXPECT_EQ(isPresetFileName(name), isPreset) << name;
}

TEST(PackNames, FolderNames)
{
    // Characters Windows forbids in names become "-", control characters vanish, runs of spaces
    // shrink to one, and dots and spaces at both ends go; if nothing is left the name is "Pack".
    // Device names get an underscore, judged by the part before the dot: "nul.pack" is one,
    // "COM10" is not. The last literal is split because "\x01b" would be read as the single
    // character 0x1B.
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"Drums", "Drums"},
        {". . ..", "Pack"},          // only dots and spaces
        {"", "Pack"},
        {"?abc", "-abc"},
        {"a/b:c*d\"e<f>g|h\\i", "a-b-c-d-e-f-g-h-i"},
        {"..Hidden", "Hidden"},
        {"Trailing. . ", "Trailing"}, // Windows would drop these itself: the id must be the folder on disk
        {"  Soft   Keys  ", "Soft Keys"},
        {"CON", "_CON"},
        {"nul.pack", "_nul.pack"},
        {"Com1", "_Com1"},
        {"COM10", "COM10"},
        {"CONSOLE", "CONSOLE"},
        {"a\x01" "b", "ab"},
    };
    for (const auto& [packName, folder] : rows)
        EXPECT_EQ(packFolderName(packName), folder) << packName;
}

// The name goes in without escaping, so it must hold no quote or backslash. The author is the same
// in each document made here, which the update test needs for two versions to count as one pack.
std::string PackJson(std::string_view name)
{
    return std::string(R"({"name": ")") + std::string(name) + R"(", "author": "Someone"})";
}

// Each shape of archive: the id answered and exactly the files of the new pack folder.
TEST(PackImport, ArchiveShapes)
{
    const std::string kick = PresetJson("Kick");
    const std::string snare = PresetJson("Snare");
    // Exactly at the limit for one entry and therefore kept; the "Big.json" row is one byte longer
    // and is left out.
    const std::string exactlyOneMiB(kMaxPackEntryBytes, ' ');
    struct Row {
        const char* label;
        std::vector<test::ZipEntrySpec> entries;
        std::string id;
        Files files;
    };
    // The id comes from pack.json's name; if there is a pack.json with a blank name, from the
    // archive's file name even when one top folder holds everything; without pack.json, from the
    // top folder or else the archive. Presets land side by side whatever folder they came from, so
    // "Drums\Sub\Hat.json" becomes Hat.json, and two entries that end up with the same name
    // compete, the first one winning. A control character matters only in the file's own name:
    // Kick.json under "Drums\x1B" is kept.
    const Row rows[] = {
        {"one top folder names the pack",
         {{"Drums/Kick.json", kick}, {"Drums/Snare.json", snare, Kind::kStored}},
         "Drums",
         {{"Kick.json", kick}, {"Snare.json", snare}}},
        {"pack.json without a usable name: the archive's name",
         {{"Drums/pack.json", PackJson("  ")}, {"Drums/Kick.json", kick}},
         "archive",
         {{"pack.json", PackJson("  ")}, {"Kick.json", kick}}},
        {"pack.json's name wins, made a folder name",
         {{"Drums/pack.json", PackJson("Fancy: Pack?")}, {"Drums/Kick.json", kick}},
         "Fancy- Pack-",
         {{"pack.json", PackJson("Fancy: Pack?")}, {"Kick.json", kick}}},
        {"flat archive: the archive's name; an empty entry is kept",
         {{"Kick.json", kick}, {"Empty.json", ""}},
         "archive",
         {{"Kick.json", kick}, {"Empty.json", ""}}},
        {"a top-level file after a foldered entry: the archive's name",
         {{"Drums/Kick.json", kick}, {"Snare.json", snare}},
         "archive",
         {{"Kick.json", kick}, {"Snare.json", snare}}},
        {"a top-level file before a foldered entry: the folder's name",
         {{"Snare.json", snare}, {"Drums/Kick.json", kick}},
         "Drums",
         {{"Kick.json", kick}, {"Snare.json", snare}}},
        {"folder entries count for the top folder",
         {{"Drums/", ""}, {"Other/Kick.json", kick}},
         "archive",
         {{"Kick.json", kick}}},
        {"traversal, drive, absolute, backslash-led and __MACOSX entries are ignored",
         {{"__MACOSX/Drums/Evil.json", "x"},
          {"../Evil.json", "x"},
          {"Drums/../../Evil.json", "x"},
          {"C:/Evil.json", "x"},
          {"Drums/a:b.json", "x"},
          {"/Evil.json", "x"},
          {"\\Evil.json", "x"},
          {"\\\\server\\Evil.json", "x"},
          {"Drums\\Sub\\Hat.json", snare},
          {"Drums/Kick.json", kick}},
         "Drums",
         {{"Hat.json", snare}, {"Kick.json", kick}}},
        {"the same name in two folders: the first wins",
         {{"Drums/A/Kick.json", kick}, {"Drums/B/Kick.json", snare}},
         "Drums",
         {{"Kick.json", kick}}},
        {"names that differ only in letter case: the first wins",
         {{"Drums/Lead.json", kick}, {"Drums/lead.json", snare}, {"Drums/LEAD.json", snare}},
         "Drums",
         {{"Lead.json", kick}}},
        {"only the first pack.json is taken",
         {{"Drums/pack.json", PackJson("One")}, {"Drums/Sub/pack.json", PackJson("Two")}, {"Drums/Kick.json", kick}},
         "One",
         {{"pack.json", PackJson("One")}, {"Kick.json", kick}}},
        {"device names get the stem rule's underscore",
         {{"NUL.json", kick},
          {"com1.json", kick},
          {"Con.Bright.json", kick},
          {"AUX .json", kick},
          {"COM10.json", snare},
          {"CONSOLE.json", snare},
          {"_NUL.json", snare}}, // a duplicate of the first once that has its underscore
         "archive",
         {{"_NUL.json", kick},
          {"_com1.json", kick},
          {"_Con.Bright.json", kick},
          {"_AUX .json", kick},
          {"COM10.json", snare},
          {"CONSOLE.json", snare}}},
        {"names with control characters are skipped",
         {{"Bad\x01.json", kick}, {"Tab\t.json", kick}, {"Drums\x1B/Kick.json", kick}, {"Good.json", snare}},
         "archive",
         {{"Kick.json", kick}, {"Good.json", snare}}},
        {"files that are not preset files are skipped",
         {{"readme.txt", "x"}, {".hidden.json", "x"}, {"Kick.JSON", "x"}, {".json", "x"}, {"a.json", kick}},
         "archive",
         {{"a.json", kick}}},
        {"entries over 1 MiB and entries that fail to inflate are left out",
         {{"Big.json", std::string(kMaxPackEntryBytes + 1, ' ')},
          {"Exact.json", exactlyOneMiB},
          {"Broken.json", snare, Kind::kBrokenDeflate},
          {"Kick.json", kick}},
         "archive",
         {{"Exact.json", exactlyOneMiB}, {"Kick.json", kick}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Several rows answer "archive"; in a shared folder the later ones would meet the earlier
        // packs and get other ids.
        TempFolder temp;
        // The stem of this name is the "archive" that rows without a better name expect.
        const fs::path source = temp.Path() / "archive.zip";
        test::WriteBytes(source, MakeZip(row.entries));
        std::string id, error;
        ASSERT_TRUE(importCommunityPack(source, temp.UserFolder(), id, error)) << error;
        EXPECT_EQ(id, row.id);
        EXPECT_EQ(Snapshot(temp.OwnRoot() / platform::PathFromUtf8(id)), row.files);
        // One new folder, nothing beside it, no staging folder left behind.
        Files expected;
        expected["Packs/"] = "";
        expected["Packs/" + row.id + "/"] = "";
        for (const auto& [name, bytes] : row.files)
            expected["Packs/" + row.id + "/" + name] = bytes;
        EXPECT_EQ(Snapshot(temp.UserFolder()), expected);
    }
}

std::string TruncatedCentralDirectory()
{
    // Keep the end record but drop the second half of the central directory it points at.
    const std::string zip = MakeZip({{"Drums/Kick.json", PresetJson("Kick")}, {"Drums/Snare.json", PresetJson("Snare")}});
    // An end record without a comment is 22 bytes long, and MakeZip closes its archives without
    // one, so it is the last 22 bytes.
    const size_t endRecord = zip.size() - 22;
    // The search runs backwards from the end record and so stops at the directory record of
    // Snare.json, the second entry. The cut falls in the middle of that record, while Kick.json's
    // stays whole.
    const size_t directory = zip.rfind(std::string("PK\x01\x02", 4), endRecord);
    const size_t cut = directory + (endRecord - directory) / 2;
    // The end record still gives the size and place of the full directory, which no longer agree
    // with the shorter archive.
    return zip.substr(0, cut) + zip.substr(endRecord);
}

// Different for each number, so the rule that the first of two equal names wins cannot thin out
// the entries.
std::string EntryName(uint64_t i)
{
    std::string name = "p";
    name += std::to_string(i);
    name += ".json";
    return name;
}

std::string TooManyEntries()
{
    std::vector<test::ZipEntrySpec> entries;
    // Runs up to and including the limit, which makes one entry more than allowed; the tiny
    // contents keep the size limits out of play.
    for (uint64_t i = 0; i <= kMaxPackEntries; ++i)
        entries.push_back({EntryName(i), "{}", Kind::kStored});
    return MakeZip(entries);
}

std::string TooMuchInTotal()
{
    // 65 entries of 1 MiB each inflate to more than 64 MiB while the archive stays small.
    std::vector<test::ZipEntrySpec> entries;
    // Each entry is exactly at its own limit, so none is left out for its size and only the sum
    // can be refused. Spaces deflate to a tiny fraction, so the archive itself stays below the
    // limit for its file size.
    const std::string oneMiB(kMaxPackEntryBytes, ' ');
    for (int i = 0; i < 65; ++i)
        entries.push_back({EntryName(i), oneMiB});
    return MakeZip(entries);
}

// The local header and the central-directory record of the entry of that name, and little-endian fields in them.
struct EntryHeaders {
    // Offsets from the start of the archive, npos when the entry was not found.
    size_t local;
    size_t central;
};

EntryHeaders FindEntryHeaders(const std::string& zip, const std::string& name)
{
    const std::string localMark = std::string("PK\x03\x04", 4);
    const std::string centralMark = std::string("PK\x01\x02", 4);
    EntryHeaders headers{std::string::npos, std::string::npos};
    // The name follows 30 fixed bytes in a local header and 46 in a directory record. Comparing it
    // also passes over a mark that turns up by chance in an entry's data. A later match replaces
    // an earlier one, so the name should occur once in the archive.
    for (size_t at = zip.find(localMark); at != std::string::npos; at = zip.find(localMark, at + 1))
        if (zip.compare(at + 30, name.size(), name) == 0)
            headers.local = at;
    for (size_t at = zip.find(centralMark); at != std::string::npos; at = zip.find(centralMark, at + 1))
        if (zip.compare(at + 46, name.size(), name) == 0)
            headers.central = at;
    // A miss fails the test here, but npos still goes back to the caller, since ASSERT cannot be
    // used in a function that returns a value.
    EXPECT_NE(headers.local, std::string::npos) << name;
    EXPECT_NE(headers.central, std::string::npos) << name;
    return headers;
}

uint32_t ReadU32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    // Starts at the highest byte: 78 56 34 12 in the archive gives 0x12345678. The cast to uint8_t
    // keeps a byte of 0x80 or more from being widened as a negative number and setting the bits
    // above it.
    for (int k = 3; k >= 0; --k)
        value = (value << 8) | uint8_t(bytes[at + size_t(k)]);
    return value;
}

// Replaces four bytes in place, lowest first, so the archive keeps its length and offsets found
// before stay valid.
void WriteU32(std::string& bytes, size_t at, uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        bytes[at + size_t(k)] = char((value >> (8 * k)) & 0xFF);
}

// The checksum and the uncompressed size, the same in both headers as a writer would put them.
void SetCrc(std::string& zip, const EntryHeaders& headers, uint32_t crc)
{
    // The directory record has one more two-byte field near its start, so its checksum is at 16
    // where the local header has it at 14; the uncompressed size is at 24 and 22 for the same
    // reason.
    WriteU32(zip, headers.local + 14, crc);
    WriteU32(zip, headers.central + 16, crc);
}
// The compressed size is left as it was. In a stored entry the two sizes have to be equal, so a
// changed one contradicts the data that is there.
void SetUncompressedSize(std::string& zip, const EntryHeaders& headers, uint32_t size)
{
    WriteU32(zip, headers.local + 22, size);
    WriteU32(zip, headers.central + 24, size);
}

// A damaged entry is left out like one that cannot be read; the rest of the archive is gathered.
TEST(PackImport, DamagedEntriesAreLeftOut)
{
    const std::string kick = PresetJson("Kick");
    const std::string snare = PresetJson("Snare");
    // Snare.json is stored, so its text stands in the archive as it is and the flipped byte can be
    // found by searching for it.
    const std::string archive = MakeZip({{"Kick.json", kick}, {"Snare.json", snare, Kind::kStored}});
    // Found once in the undamaged archive; the rows change bytes but not the length, so the
    // offsets hold for each copy.
    const EntryHeaders kickHeaders = FindEntryHeaders(archive, "Kick.json");
    const EntryHeaders snareHeaders = FindEntryHeaders(archive, "Snare.json");
    const uint32_t half = uint32_t(snare.size() / 2);
    struct Row {
        const char* label;
        std::function<void(std::string&)> damage;
        Files files;
    };
    const Row rows[] = {
        {"whole", [](std::string&) {}, {{"Kick.json", kick}, {"Snare.json", snare}}},
        {"one flipped byte in a stored entry",
         [&](std::string& zip) { zip[zip.find(snare) + snare.size() / 2] ^= 0x01; },
         {{"Kick.json", kick}}},
        {"a deflated entry whose checksum does not match",
         [&](std::string& zip) { SetCrc(zip, kickHeaders, ReadU32(zip, kickHeaders.local + 14) ^ 0x80u); },
         {{"Snare.json", snare}}},
        {"a stored entry claiming less than its data, checksum of the whole",
         [&](std::string& zip) { SetUncompressedSize(zip, snareHeaders, half); },
         {{"Kick.json", kick}}},
        {"a stored entry claiming less than its data, checksum of what it claims",
         [&](std::string& zip) {
             // Size and checksum agree with each other here, both describing the first half of the
             // data. The checksum alone would let a preset cut in half through; only the
             // compressed size still gives it away.
             SetUncompressedSize(zip, snareHeaders, half);
             SetCrc(zip, snareHeaders,
                    uint32_t(crc32(0, reinterpret_cast<const Bytef*>(snare.data()), uInt(half))));
         },
         {{"Kick.json", kick}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A fresh copy for each row, so that damage does not add up.
        std::string zip = archive;
        row.damage(zip);
        GatheredPack pack;
        std::string error;
        // Losing an entry is not a failure as long as a preset is left, so the call succeeds in
        // each row.
        ASSERT_TRUE(gatherPackZip(zip, "archive", pack, error)) << error;
        // Collected in a map, so the order in which the files were gathered plays no part.
        Files files;
        for (const PackFile& file : pack.files)
            files[file.name] = file.bytes;
        EXPECT_EQ(files, row.files);
    }
}

// Every failure answers its text and leaves both Packs roots (and everything under NUVEL) as they were.
TEST(PackImport, RefusalsWriteNothing)
{
    struct Row {
        const char* fileName; // created under <temp>/source/
        std::string bytes;
        const char* error;
    };
    // Ten bytes are fewer than the 22 of the smallest end record and get a text of their own,
    // unlike 100 bytes of something else. cut.zip keeps the start of a real archive but loses its
    // end record. info-only.zip is readable and still refused, because pack.json is not a preset.
    // The last two go by the file name and not by the contents.
    const Row rows[] = {
        {"tiny.zip", std::string(10, 'P'), "cannot read the zip"},
        {"text.zip", std::string(100, 't'), "not a zip file"},
        {"info-only.zip", MakeZip({{"pack.json", PackJson("Info")}, {"readme.txt", "hello"}}), "no presets in it"},
        // minizip takes an end record at offset 0 for none found: an archive without entries is not a zip to it.
        {"empty.zip", MakeZip({}), "not a zip file"},
        {"cut.zip", MakeZip({{"Kick.json", PresetJson("Kick")}}).substr(0, 60), "not a zip file"},
        {"truncated-directory.zip", TruncatedCentralDirectory(), "not a zip file"},
        {"many.nuvelpack", TooManyEntries(), "too many files in it"},
        {"heavy.zip", TooMuchInTotal(), "the pack is too large"},
        {"notes.txt", "hello", "choose a pack folder or a .zip"},
        {"noextension", "hello", "choose a pack folder or a .zip"},
    };
    TempFolder temp;
    // Something to keep: an installed pack in each root.
    test::WriteBytes(temp.OwnRoot() / "Drums" / "Kick.json", PresetJson("Kick"));
    // The second root is filled as well, because many.nuvelpack is aimed at it and the others at
    // the own root.
    test::WriteBytes(temp.SharedRoot() / "Keys" / "Piano.json", PresetJson("Piano"));
    const fs::path nuvel = temp.Path() / "NUVEL";
    // The sources are written beside NUVEL and not below it, so creating them does not change this
    // snapshot.
    const Files before = Snapshot(nuvel);
    for (const Row& row : rows) {
        const fs::path source = temp.Path() / "source" / row.fileName;
        test::WriteBytes(source, row.bytes);
        // A value no import would answer, to show that a refusal does not touch the caller's id.
        std::string id = "unchanged", error;
        EXPECT_FALSE(importCommunityPack(source, temp.UserFolder(), id, error)) << row.fileName;
        EXPECT_EQ(error, row.error) << row.fileName;
        EXPECT_EQ(id, "unchanged") << row.fileName;
        EXPECT_EQ(Snapshot(nuvel), before) << row.fileName;
    }

    // Missing sources, and an archive above the cap (sparse: refused by its size before any read).
    std::string id, error;
    EXPECT_FALSE(importCommunityPack(temp.Path() / "missing.zip", temp.UserFolder(), id, error));
    EXPECT_EQ(error, "cannot read the zip");
    // A .json file stands for the folder it is in, so here the missing folder is reported and not
    // the file.
    EXPECT_FALSE(importCommunityPack(temp.Path() / "missing" / "Kick.json", temp.UserFolder(), id, error));
    EXPECT_EQ(error, "not a folder");
    const fs::path huge = temp.Path() / "source" / "huge.zip";
    test::WriteBytes(huge, MakeZip({{"Kick.json", PresetJson("Kick")}}));
    // One byte above the limit, the smallest size that has to be refused.
    fs::resize_file(huge, kMaxPackArchiveBytes + 1);
    EXPECT_FALSE(importCommunityPack(huge, temp.UserFolder(), id, error));
    EXPECT_EQ(error, "the zip is too large");
    EXPECT_EQ(Snapshot(nuvel), before);
}

TEST(PackImport, PackFileGoesToTheSharedRoot)
{
    TempFolder temp;
    const std::string zip = MakeZip({{"Kick.json", PresetJson("Kick")}});
    test::WriteBytes(temp.Path() / "Kit.nuvelpack", zip);
    test::WriteBytes(temp.Path() / "Kit.ZIP", zip);
    std::string id, error;
    ASSERT_TRUE(importCommunityPack(temp.Path() / "Kit.nuvelpack", temp.UserFolder(), id, error)) << error;
    EXPECT_EQ(id, "*Kit");
    EXPECT_TRUE(fs::is_regular_file(temp.SharedRoot() / "Kit" / "Kick.json"));
    ASSERT_TRUE(importCommunityPack(temp.Path() / "Kit.ZIP", temp.UserFolder(), id, error)) << error;
    EXPECT_EQ(id, "Kit");
    EXPECT_TRUE(fs::is_regular_file(temp.OwnRoot() / "Kit" / "Kick.json"));
}

TEST(PackImport, SameArchiveTwiceSameFolderAnotherPackNeverMergedInto)
{
    TempFolder temp;
    const fs::path first = temp.Path() / "first.zip";
    const fs::path second = temp.Path() / "second.zip";
    test::WriteBytes(first, MakeZip({{"Drums/Kick.json", PresetJson("Kick")}}));
    // Neither archive has a pack.json, so "Drums" comes from the top folder in both. Their
    // Kick.json differs, which makes the second another pack and not a repeat.
    test::WriteBytes(second, MakeZip({{"Drums/Kick.json", PresetJson("Kick 2")}, {"Drums/Snare.json", PresetJson("Snare")}}));

    std::string id, error;
    ASSERT_TRUE(importCommunityPack(first, temp.UserFolder(), id, error)) << error;
    EXPECT_EQ(id, "Drums");
    // A preset the user added to the installed pack does not make it another pack.
    test::WriteBytes(temp.OwnRoot() / "Drums" / "Mine.json", PresetJson("Mine"));
    // Taken with Mine.json in place, so the repeated import has to leave the user's file alone as
    // well as the pack's own.
    const Files installed = Snapshot(temp.OwnRoot());
    ASSERT_TRUE(importCommunityPack(first, temp.UserFolder(), id, error)) << error;
    EXPECT_EQ(id, "Drums");
    EXPECT_EQ(Snapshot(temp.OwnRoot()), installed);

    // Another pack of the same name goes beside it, and the first keeps its files.
    ASSERT_TRUE(importCommunityPack(second, temp.UserFolder(), id, error)) << error;
    EXPECT_EQ(id, "Drums (2)");
    // Had the second pack been merged into the first, Kick.json would hold "Kick 2" and Snare.json
    // would be there too.
    EXPECT_EQ(test::ReadBytes(temp.OwnRoot() / "Drums" / "Kick.json"), PresetJson("Kick"));
    EXPECT_FALSE(fs::exists(temp.OwnRoot() / "Drums" / "Snare.json"));
    EXPECT_EQ(test::ReadBytes(temp.OwnRoot() / "Drums (2)" / "Kick.json"), PresetJson("Kick 2"));
    // The repeat has to pass over "Drums", which does not match, and recognise "Drums (2)" instead
    // of making a third folder.
    ASSERT_TRUE(importCommunityPack(second, temp.UserFolder(), id, error)) << error;
    EXPECT_EQ(id, "Drums (2)");
}

TEST(PackImport, NewerVersionOfAnInstalledPackUpdatesItsFolder)
{
    TempFolder temp;
    // The same pack.json goes into both archives; equal name and author are what make the second
    // an update, although its presets differ.
    const std::string info = PackJson("Drums");
    const fs::path first = temp.Path() / "drums-1.zip";
    const fs::path second = temp.Path() / "drums-2.zip";
    test::WriteBytes(first, MakeZip({{"pack.json", info}, {"Kick.json", PresetJson("Kick")},
                                     {"Snare.json", PresetJson("Snare")}}));
    // Against the first version Kick.json has changed, Hat.json is new and Snare.json is gone.
    test::WriteBytes(second, MakeZip({{"pack.json", info}, {"Kick.json", PresetJson("Kick", test::kPluginName, {"Kick"})},
                                      {"Hat.json", PresetJson("Hat")}}));

    std::string id, error;
    ASSERT_TRUE(importCommunityPack(first, temp.UserFolder(), id, error)) << error;
    EXPECT_EQ(id, "Drums");
    test::WriteBytes(temp.OwnRoot() / "Drums" / "Mine.json", PresetJson("Mine"));
    ASSERT_TRUE(importCommunityPack(second, temp.UserFolder(), id, error)) << error;
    EXPECT_EQ(id, "Drums");
    // An update replaces and adds but does not delete: Snare.json stays though the new version
    // lacks it, and so does the user's Mine.json.
    const Files updated = {{"Drums/", ""},
                           {"Drums/pack.json", info},
                           {"Drums/Kick.json", PresetJson("Kick", test::kPluginName, {"Kick"})},
                           {"Drums/Snare.json", PresetJson("Snare")},
                           {"Drums/Hat.json", PresetJson("Hat")},
                           {"Drums/Mine.json", PresetJson("Mine")}};
    EXPECT_EQ(Snapshot(temp.OwnRoot()), updated);
    // Still one pack in the list, so the update left no second folder that would be taken for a
    // pack.
    EXPECT_EQ(listCommunityPacks(temp.UserFolder(), std::string(test::kPluginName)).size(), 1u);

#ifdef _WIN32
    // An update that cannot be written whole changes nothing (Windows takes no "?" in a file name).
    const fs::path broken = temp.Path() / "drums-3.zip";
    // Kick.json comes before the name that cannot be written. It must still hold the former text
    // afterwards, so installed files may not be replaced until the whole update has been written.
    test::WriteBytes(broken, MakeZip({{"pack.json", info}, {"Kick.json", PresetJson("Kick 3")}, {"Wh?t.json", "{}"}}));
    EXPECT_FALSE(importCommunityPack(broken, temp.UserFolder(), id, error));
    EXPECT_EQ(error, "cannot write Wh?t.json");
    EXPECT_EQ(Snapshot(temp.OwnRoot()), updated);
#endif

    // A pack of another author under the same name is another pack.
    const fs::path other = temp.Path() / "other.zip";
    // Only the author differs from the installed pack.json, and that is enough for a folder of its
    // own.
    const std::string otherInfo = R"({"name": "Drums", "author": "Somebody else"})";
    test::WriteBytes(other, MakeZip({{"pack.json", otherInfo}, {"Kick.json", PresetJson("Their Kick")}}));
    ASSERT_TRUE(importCommunityPack(other, temp.UserFolder(), id, error)) << error;
    EXPECT_EQ(id, "Drums (2)");
    // Starts from the updated state, so the comparison also proves that the first pack kept all
    // its files.
    Files both = updated;
    both["Drums (2)/"] = "";
    both["Drums (2)/pack.json"] = otherInfo;
    both["Drums (2)/Kick.json"] = PresetJson("Their Kick");
    EXPECT_EQ(Snapshot(temp.OwnRoot()), both);
}

TEST(PackImport, FolderThroughOneOfItsPresetFiles)
{
    TempFolder temp;
    const fs::path source = temp.Path() / "My Kit";
    // Differs from the folder's name "My Kit", to show that pack.json's name wins for folders as
    // it does for archives.
    const std::string info = PackJson("Kit Pro");
    test::WriteBytes(source / "Kick.json", PresetJson("Kick"));
    test::WriteBytes(source / "Snare.json", PresetJson("Snare"));
    test::WriteBytes(source / "pack.json", info);
    test::WriteBytes(source / ".hidden.json", PresetJson("Hidden"));
    test::WriteBytes(source / "notes.txt", "notes");
    // Unlike an archive, a folder is taken without its subfolders, so Deep.json must not turn up
    // in the pack.
    test::WriteBytes(source / "Sub" / "Deep.json", PresetJson("Deep"));
    test::WriteBytes(source / "Big.json", std::string(kMaxPackEntryBytes + 1, ' '));
    test::WriteBytes(source / "nul.json", PresetJson("Device"));

    std::string id, error;
    // Any preset file of the folder stands for the whole folder: choosing Snare.json brings
    // Kick.json and pack.json along.
    ASSERT_TRUE(importCommunityPack(source / "Snare.json", temp.UserFolder(), id, error)) << error;
    EXPECT_EQ(id, "Kit Pro");
    Files expected = {{"Kick.json", PresetJson("Kick")}, {"Snare.json", PresetJson("Snare")}, {"pack.json", info}};
#ifndef _WIN32
    // Windows never opens "nul.json" of the source as a file (it is the null device there).
    expected["_nul.json"] = PresetJson("Device");
#endif
    EXPECT_EQ(Snapshot(temp.OwnRoot() / "Kit Pro"), expected);

    // The folder itself, and the installed pack's own folder, are the same pack.
    ASSERT_TRUE(importCommunityPack(source, temp.UserFolder(), id, error)) << error;
    EXPECT_EQ(id, "Kit Pro");
    // Source and destination are the same folder here. The import has to recognise the pack,
    // neither making "Kit Pro (2)" nor losing files by writing over what it reads.
    ASSERT_TRUE(importCommunityPack(temp.OwnRoot() / "Kit Pro" / "pack.json", temp.UserFolder(), id, error)) << error;
    EXPECT_EQ(id, "Kit Pro");
    EXPECT_EQ(Snapshot(temp.OwnRoot() / "Kit Pro"), expected);

    // A folder without presets.
    test::WriteBytes(temp.Path() / "Empty" / "pack.json", info);
    // pack.json alone does not make a pack, the same rule and text as for an archive.
    EXPECT_FALSE(importCommunityPack(temp.Path() / "Empty", temp.UserFolder(), id, error));
    EXPECT_EQ(error, "no presets in it");
}

TEST(PackImport, NoUserPresetFolder)
{
    TempFolder temp;
    test::WriteBytes(temp.Path() / "Kit.zip", MakeZip({{"Kick.json", PresetJson("Kick")}}));
    std::string id, error;
    // The archive itself is good, so the error can only come from the empty destination.
    EXPECT_FALSE(importCommunityPack(temp.Path() / "Kit.zip", fs::path(), id, error));
    EXPECT_EQ(error, "cannot create the pack folder");
}

#ifdef _WIN32
TEST(PackImport, WriteFailureLeavesNothing)
{
    TempFolder temp;
    // Windows takes no "?" in a file name: the whole import fails and nothing is listed.
    test::WriteBytes(temp.Path() / "Kit.zip", MakeZip({{"Kick.json", PresetJson("Kick")}, {"Wh?t.json", "{}"}}));
    std::string id, error;
    EXPECT_FALSE(importCommunityPack(temp.Path() / "Kit.zip", temp.UserFolder(), id, error));
    EXPECT_EQ(error, "cannot write Wh?t.json");
    // Kick.json could be written, yet neither it nor a pack or staging folder may remain. The
    // Packs root made on the way stays, empty.
    EXPECT_EQ(Snapshot(temp.UserFolder()), (Files{{"Packs/", ""}}));
}
#endif

} // namespace
} // namespace nuvel
