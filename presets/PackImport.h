#pragma once
// Importing a preset pack: a folder (or one of its ".json" files, which stands for the folder) or a ZIP archive
// becomes a pack of the own Packs root; a ".nuvelpack" file (a ZIP archive) becomes a pack of the shared root.
//
//   source --gather (in memory, capped)--> pack name + files --write--> hidden temporary folder --move--> root/<folder>
//
// Only preset-like files are gathered ("<name>.json", pack.json among them); their contents are not checked here,
// the listing decides which plug-in they belong to. The pack is written into a temporary folder beside the root and
// moved into place whole, so a failed import leaves nothing listed. A folder of the same name that already holds
// every gathered file byte for byte is the same pack (importing an archive twice answers the same id). A folder of
// that name whose pack.json names the pack the import's pack.json names (same name; the same author, or one side
// without one) is an earlier version of it: the staged files replace the same-named ones there, one by one and
// each whole, and the others stay; a file that cannot be replaced puts those done back. A folder of that name
// holding anything else is another pack and is never written into: the new one gets "<folder> (2)", ...
// UI thread; allocates and touches the disk.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nuvel {

inline constexpr uint64_t kMinPackArchiveBytes = 22;               // one empty ZIP end record
inline constexpr uint64_t kMaxPackArchiveBytes = 64ull << 20;      // the archive file read into memory
inline constexpr uint64_t kMaxPackEntryBytes = 1048576;            // one entry or file; larger ones are skipped
inline constexpr uint64_t kMaxPackEntries = 4096;                  // entries of an archive, files of a folder
inline constexpr uint64_t kMaxPackGatheredBytes = 64ull << 20;     // all gathered files together

// One gathered file: its name as written into the pack folder (no folder part) and its bytes.
struct PackFile {
    std::string name;
    std::string bytes;
};

// What gathering found: the pack's name (before packFolderName) and its files in the order gathered.
struct GatheredPack {
    std::string name;
    std::vector<PackFile> files;
};

// A file name a pack may hold: at least 6 bytes, ends in ".json" (case counts), does not begin with ".", and holds
// no "/", "\", ":" or control character.
bool isPresetFileName(std::string_view fileName) noexcept;

// The name a gathered file is written under: a name Windows gives to a device ("NUL.json", "com1.x.json") gets a
// "_" in front, as preset file stems do; any other name is kept.
std::string PackFileDiskName(std::string_view fileName);

// The folder for a pack name: cleaned, each of " * / : < > ? \ | replaced by "-", leading and trailing dots and
// spaces removed (Windows drops trailing ones itself, so the id is the folder on disk), "Pack" when nothing is
// left, a device name prefixed with "_".
std::string packFolderName(std::string_view packName);

// The import command's entry: true with the new pack's id ("*" first for a pack file), or false with the error
// text: "choose a pack folder or a .zip", "not a folder", "cannot read the zip", "the zip is too large",
// "not a zip file", "too many files in it", "the pack is too large", "no presets in it",
// "cannot create the pack folder", or "cannot write " and a file name.
bool importCommunityPack(const std::filesystem::path& path, const std::filesystem::path& userPresetFolder,
                         std::string& packId, std::string& error);

bool importPackFolder(const std::filesystem::path& folder, const std::filesystem::path& packsRoot,
                      std::string& packId, std::string& error);
bool importPackZip(const std::filesystem::path& archive, const std::filesystem::path& packsRoot,
                   std::string& packId, std::string& error);

// The archive walk over bytes already in memory (defaultName: the archive's name without its extension). False
// with "not a zip file", "too many files in it" or "the pack is too large"; out is then untouched.
bool gatherPackZip(std::string_view bytes, std::string_view defaultName, GatheredPack& out, std::string& error);

// Writes the gathered files as one pack folder in packsRoot. False with "no presets in it" (nothing but pack.json),
// "cannot create the pack folder" or "cannot write " and the file's name; nothing is then left in the root.
bool writeCommunityPack(const std::filesystem::path& packsRoot, std::string_view packName,
                        const std::vector<PackFile>& files, std::string& packId, std::string& error);

} // namespace nuvel
