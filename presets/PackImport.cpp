/*
 * Installs a pack from a folder or a zip into a Packs root. importCommunityPack picks source and
 * root from the path; importPackFolder and gatherPackZip collect the preset files in memory
 * through a Gathering, which applies the shared limits and the one-file-per-name rule.
 * writeCommunityPack then looks for a folder name: it accepts an identical pack as it is, updates
 * an installed copy of the same pack, or moves a staged folder to a free name. Nothing is written
 * to disk until gathering has succeeded, and failures come back as a text in error.
 */
#include "presets/PackImport.h"

#include "frame/PresetName.h"
#include "platform/Platform.h"
#include "presets/PackFolders.h"
#include "presets/PresetFolder.h"
#include "presets/ZipArchive.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <system_error>
#include <unordered_set>

namespace nuvel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPackJsonName = "pack.json";
// "<folder> (2)" up to this number before the import gives up.
constexpr int kMaxFolderSuffix = 100;

// Process-wide, so plug-in instances sharing one process and its id still get different staging
// names.
std::atomic<uint64_t> gImportCounter{0};

// Changes A-Z only, whatever the locale; UTF-8 bytes of other letters pass through, so "É" and "é"
// stay different here.
std::string AsciiLower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// As Win32 decides it: the part before the first dot, trailing spaces dropped, compared without case; COM and LPT
// also take 0 and the superscript digits.
bool IsDeviceName(std::string_view name)
{
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (std::find(kReservedDeviceNames.begin(), kReservedDeviceNames.end(), upper) != kReservedDeviceNames.end())
        return true;
    if (upper == "CONIN$" || upper == "CONOUT$")
        return true;
    const std::string_view view = upper;
    if (view.size() < 4 || (view.substr(0, 3) != "COM" && view.substr(0, 3) != "LPT"))
        return false;
    const std::string_view digit = view.substr(3);
    return digit == "0" || digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// "Packs/Night/" ends in a separator and has an empty file name; its parent's file name, "Night",
// is used instead.
std::string FileNameUtf8(const fs::path& path)
{
    const fs::path name = path.has_filename() ? path.filename() : path.parent_path().filename();
    return platform::PathToUtf8(name);
}

// The extension from the last dot of the file name, A-Z lowered.
std::string LowerExtension(const fs::path& path)
{
    const std::string name = FileNameUtf8(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : AsciiLower(std::string_view(name).substr(dot));
}

std::string WithoutExtension(const fs::path& path)
{
    const std::string name = FileNameUtf8(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The gathered files with the rules both sources share: one file per name as a case-insensitive file system sees
// it (the first one wins, which also keeps the first pack.json only), at most kMaxPackEntries files and
// kMaxPackGatheredBytes in total.
class Gathering {
public:
    explicit Gathering(std::string defaultName) { mPack.name = std::move(defaultName); }

    // Add checks nothing itself: callers ask IsTaken, IsFull or their own count, and Fits before
    // it.
    bool IsTaken(std::string_view diskName) const { return mFoldedNames.count(AsciiLower(diskName)) != 0; }
    bool HasPackJson() const noexcept { return mHasPackJson; }
    bool IsFull() const noexcept { return mPack.files.size() >= kMaxPackEntries; }
    // Written as a subtraction because mTotalBytes + numBytes could wrap for a huge claimed size.
    // The difference cannot go below zero as long as Add takes only what Fits accepted.
    bool Fits(uint64_t numBytes) const noexcept { return numBytes <= kMaxPackGatheredBytes - mTotalBytes; }

    void Add(std::string diskName, std::string bytes)
    {
        // pack.json replaces the default name only when it holds a usable one. The author is not
        // needed here; IsSamePack reads it again from the file's bytes.
        if (diskName == kPackJsonName) {
            std::string author;
            readPackInfo(bytes, mPack.name, author);
            mHasPackJson = true;
        }
        mFoldedNames.insert(AsciiLower(diskName));
        mTotalBytes += bytes.size();
        mPack.files.push_back(PackFile{std::move(diskName), std::move(bytes)});
    }

    GatheredPack& Pack() noexcept { return mPack; }

private:
    GatheredPack mPack;
    std::unordered_set<std::string> mFoldedNames;
    uint64_t mTotalBytes = 0;
    bool mHasPackJson = false;
};

// The folder already holds every gathered file with the same bytes: it is this pack.
bool HoldsPack(const fs::path& folder, const std::vector<PackFile>& files)
{
    // Extra files in the folder do not matter: only the gathered ones are compared. A missing or
    // unreadable file counts as different.
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return false;
    for (const PackFile& file : files) {
        std::string bytes;
        if (!readFileBytes(folder / platform::PathFromUtf8(file.name), bytes) || bytes != file.bytes)
            return false;
    }
    return true;
}

// The pack a pack.json names: its name, and its author when it gives one.
struct PackIdentity {
    std::string name;
    std::string author;
};

// identity starts empty, so an empty name afterwards means that pack.json gave none. Such a pack
// has no identity, and IsSamePack never matches it.
std::optional<PackIdentity> IdentityOf(std::string_view packJson)
{
    PackIdentity identity;
    readPackInfo(packJson, identity.name, identity.author);
    if (identity.name.empty())
        return std::nullopt;
    return identity;
}

// The folder holds a pack whose pack.json names the pack the gathered pack.json names (an author on one side only
// does not make it another): an update of that pack.
bool IsSamePack(const fs::path& folder, const std::vector<PackFile>& files)
{
    const auto info = std::find_if(files.begin(), files.end(), [](const PackFile& file) { return file.name == kPackJsonName; });
    std::string installedJson;
    if (info == files.end() || !readFileBytes(folder / platform::PathFromUtf8(std::string(kPackJsonName)), installedJson))
        return false;
    const std::optional<PackIdentity> incoming = IdentityOf(info->bytes);
    const std::optional<PackIdentity> installed = IdentityOf(installedJson);
    // "Night" by "A" matches "Night" without an author, but not "Night" by "B"; in that case the
    // import goes on to another folder name.
    return incoming && installed && incoming->name == installed->name &&
           (incoming->author.empty() || installed->author.empty() || incoming->author == installed->author);
}

bool WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk may show up only here; fail() is therefore read
    // after it.
    out.close();
    return !out.fail();
}

// A fresh hidden folder beside the root (same volume, so the final move is a rename; outside the root, so no
// listing ever sees a half-written pack).
bool MakeStagingFolder(const fs::path& packsRoot, fs::path& staging)
{
    const fs::path parent = packsRoot.parent_path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = ".nuvel-import-" + std::to_string(platform::CurrentProcessId()) + "-" +
                                 std::to_string(++gImportCounter);
        std::error_code ec;
        const fs::path candidate = parent / name;
        // create_directory gives false without an error when the folder exists, as after an
        // interrupted import by a process with the same id; the next number is tried then.
        if (fs::create_directory(candidate, ec) && !ec) {
            staging = candidate;
            return true;
        }
    }
    return false;
}

void RemoveFolder(const fs::path& folder)
{
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// Replaces the same-named files of an installed pack with the staged ones and adds the others; files the import
// does not bring stay. Each file is replaced whole; when one cannot be, those done are put back as they were.
bool UpdatePack(const fs::path& staging, const fs::path& target, std::string& error)
{
    struct Done {
        fs::path path;
        std::optional<std::string> before; // nullopt: the file is new
    };
    std::vector<Done> done;
    std::error_code ec;
    for (fs::directory_iterator it(staging, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string bytes;
        const fs::path path = target / it->path().filename();
        Done step{path, std::nullopt};
        std::string before;
        std::error_code existsError;
        if (fs::exists(path, existsError) && readFileBytes(path, before))
            step.before = std::move(before);
        // A target file that exists but could not be read has no saved bytes and could not be put
        // back, so the update stops before overwriting it. The order of the tests matters: the
        // write comes last.
        if (!readFileBytes(it->path(), bytes) || (fs::exists(path, existsError) && !step.before) ||
            !platform::WriteFileAtomically(path, bytes)) {
            // The failed file is not in done yet, so only finished ones are undone: saved bytes
            // are written back, and files that were new are removed.
            for (auto undo = done.rbegin(); undo != done.rend(); ++undo) {
                std::error_code removeError;
                if (undo->before)
                    platform::WriteFileAtomically(undo->path, *undo->before);
                else
                    fs::remove(undo->path, removeError);
            }
            error = "cannot write " + platform::PathToUtf8(it->path().filename());
            return false;
        }
        done.push_back(std::move(step));
    }
    if (ec) {
        error = "cannot create the pack folder";
        return false;
    }
    return true;
}

} // namespace

bool isPresetFileName(std::string_view fileName) noexcept
{
    constexpr std::string_view kExtension = ".json";
    // Six is one character plus ".json". The test is case-sensitive, and a leading dot rejects
    // hidden files such as "._Bass.json". "pack.json" passes, which is how it reaches the
    // Gathering.
    if (fileName.size() < 6 || fileName.substr(fileName.size() - kExtension.size()) != kExtension ||
        fileName.front() == '.')
        return false;
    return std::none_of(fileName.begin(), fileName.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F;
    });
}

// "con.json" becomes "_con.json", since Windows may take the name for the device. Both sources
// apply this before IsTaken, so duplicates are judged by the name on disk.
std::string PackFileDiskName(std::string_view fileName)
{
    std::string name;
    if (IsDeviceName(fileName))
        name.push_back('_');
    name.append(fileName);
    return name;
}

std::string packFolderName(std::string_view packName)
{
    std::string name = SanitizeName(packName);
    // Path separators would split the name into several folders, and "*" at the front would read
    // as a shared-root id.
    for (char& c : name)
        if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos)
            c = '-';
    // Win32 drops trailing dots and spaces, so the folder on disk would differ from the returned
    // id. "Night.." becomes "Night", and a name of nothing but dots and spaces becomes "Pack".
    const size_t first = name.find_first_not_of(". ");
    if (first == std::string::npos)
        return "Pack";
    const size_t last = name.find_last_not_of(". ");
    name = name.substr(first, last - first + 1);
    return PackFileDiskName(name);
}

bool importCommunityPack(const fs::path& path, const fs::path& userPresetFolder, std::string& packId,
                         std::string& error)
{
    std::error_code ec;
    // The directory test goes first, so a folder called "x.zip" is still read as a folder. ".zip"
    // and ".json" install into the own root, ".nuvelpack" into the shared one.
    if (fs::is_directory(path, ec))
        return importPackFolder(path, ownPacksRoot(userPresetFolder), packId, error);
    const std::string extension = LowerExtension(path);
    if (extension == ".zip")
        return importPackZip(path, ownPacksRoot(userPresetFolder), packId, error);
    if (extension == ".nuvelpack") {
        std::string id;
        if (!importPackZip(path, sharedPacksRoot(userPresetFolder), id, error))
            return false;
        // writeCommunityPack returns the bare folder name; "*" marks the shared root for
        // communityPackFolder. The separate id keeps packId untouched when the import fails.
        packId = "*" + id;
        return true;
    }
    if (extension == ".json")
        return importPackFolder(path.parent_path(), ownPacksRoot(userPresetFolder), packId, error);
    error = "choose a pack folder or a .zip";
    return false;
}

bool importPackFolder(const fs::path& folder, const fs::path& packsRoot, std::string& packId, std::string& error)
{
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        error = "not a folder";
        return false;
    }
    Gathering gathering(FileNameUtf8(folder));
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code statusError;
        if (!it->is_regular_file(statusError))
            continue;
        const std::string fileName = platform::PathToUtf8(it->path().filename());
        if (!isPresetFileName(fileName))
            continue;
        std::string diskName = PackFileDiskName(fileName);
        if (gathering.IsTaken(diskName))
            continue;
        std::string bytes;
        if (!readFileBytes(it->path(), bytes))
            continue;
        // Tested only once another usable file turns up, so exactly kMaxPackEntries files still
        // pass.
        if (gathering.IsFull()) {
            error = "too many files in it";
            return false;
        }
        if (!gathering.Fits(bytes.size())) {
            error = "the pack is too large";
            return false;
        }
        gathering.Add(std::move(diskName), std::move(bytes));
    }
    return writeCommunityPack(packsRoot, gathering.Pack().name, gathering.Pack().files, packId, error);
}

bool importPackZip(const fs::path& archive, const fs::path& packsRoot, std::string& packId, std::string& error)
{
    std::string bytes;
    std::string readError;
    if (!platform::ReadFileCapped(archive, kMaxPackArchiveBytes, bytes, readError)) {
        // The choice rests on ReadFileCapped's exact text "too large"; the two must change
        // together.
        error = readError == "too large" ? "the zip is too large" : "cannot read the zip";
        return false;
    }
    if (bytes.size() < kMinPackArchiveBytes) {
        error = "cannot read the zip";
        return false;
    }
    GatheredPack pack;
    if (!gatherPackZip(bytes, WithoutExtension(archive), pack, error))
        return false;
    bytes.clear();
    bytes.shrink_to_fit();
    return writeCommunityPack(packsRoot, pack.name, pack.files, packId, error);
}

bool gatherPackZip(std::string_view bytes, std::string_view defaultName, GatheredPack& out, std::string& error)
{
    ZipReader reader;
    if (bytes.size() < kMinPackArchiveBytes || !reader.Open(bytes)) {
        error = "not a zip file";
        return false;
    }
    if (reader.ClaimedEntryCount() > kMaxPackEntries) {
        error = "too many files in it";
        return false;
    }
    Gathering gathering{std::string(defaultName)};
    // Found over every entry that passes the path checks, presets or not: "Night/a.json" and
    // "Night/readme.txt" give "Night", and a later "Other/b.json" clears the flag.
    std::string topFolder;
    bool isSingleTopFolder = true;
    uint64_t numEntries = 0;
    for (bool isAtEntry = reader.GoToFirstEntry(); isAtEntry; isAtEntry = reader.GoToNextEntry()) {
        // The end record's count may lie (0xFFFF makes minizip walk until the directory ends).
        if (++numEntries > kMaxPackEntries) {
            error = "too many files in it";
            return false;
        }
        ZipReader::EntryInfo entry;
        if (!reader.CurrentEntryInfo(entry))
            continue;
        std::string& name = entry.name;
        // Backslashes become slashes first, so that the checks and splits below know one
        // separator. Any ".." skips the entry, even in "a..b.json". entryTop and fileName point
        // into name, which must not change after this.
        std::replace(name.begin(), name.end(), '\\', '/');
        if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos ||
            name.find(':') != std::string::npos || name.rfind("__MACOSX", 0) == 0)
            continue;
        const size_t slash = name.find('/');
        const std::string_view entryTop = std::string_view(name).substr(0, slash == std::string::npos ? 0 : slash);
        if (topFolder.empty() && !entryTop.empty())
            topFolder = entryTop;
        else if (entryTop != topFolder)
            isSingleTopFolder = false;

        const size_t lastSlash = name.rfind('/');
        const std::string_view fileName =
            lastSlash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(lastSlash + 1);
        // Only the last path part is kept, so "A/Bass.json" and "B/bass.json" collide and the
        // second is skipped. A directory entry ends in "/" and has an empty file name, which fails
        // here.
        if (!isPresetFileName(fileName) || entry.uncompressedSize > kMaxPackEntryBytes)
            continue;
        std::string diskName = PackFileDiskName(fileName);
        if (gathering.IsTaken(diskName))
            continue;
        // Uses the declared size, so a pack over the limit fails before this entry is unpacked.
        if (!gathering.Fits(entry.uncompressedSize)) {
            error = "the pack is too large";
            return false;
        }
        std::string content;
        if (!reader.ReadCurrentEntry(entry.uncompressedSize, content))
            continue;
        gathering.Add(std::move(diskName), std::move(content));
    }
    GatheredPack& pack = gathering.Pack();
    // Without a pack.json, a sole top folder names the pack instead of defaultName.
    if (!gathering.HasPackJson() && isSingleTopFolder && !topFolder.empty())
        pack.name = topFolder;
    out = std::move(pack);
    return true;
}

bool writeCommunityPack(const fs::path& packsRoot, std::string_view packName, const std::vector<PackFile>& files,
                        std::string& packId, std::string& error)
{
    const bool hasPreset =
        std::any_of(files.begin(), files.end(), [](const PackFile& file) { return file.name != kPackJsonName; });
    if (!hasPreset) {
        error = "no presets in it";
        return false;
    }
    if (packsRoot.empty() || !platform::CreateFolders(packsRoot)) {
        error = "cannot create the pack folder";
        return false;
    }
    const std::string baseName = packFolderName(packName);
    fs::path staging;
    // Each round tries one name: "Night", then "Night (2)" and so on. An identical pack ends the
    // search, the same pack is updated, a free name is taken, and another pack's folder is passed
    // over.
    for (int number = 1; number <= kMaxFolderSuffix; ++number) {
        const std::string folderName = number == 1 ? baseName : baseName + " (" + std::to_string(number) + ")";
        const fs::path target = packsRoot / platform::PathFromUtf8(folderName);
        std::error_code ec;
        if (HoldsPack(target, files)) {
            if (!staging.empty())
                RemoveFolder(staging);
            packId = folderName;
            return true;
        }
        const bool isUpdate = IsSamePack(target, files);
        if (!isUpdate && (fs::exists(target, ec) || ec))
            continue; // another pack, or something that is not ours to replace
        // Staged once, when a usable name first turns up, and kept for later rounds if the rename
        // below loses the name.
        if (staging.empty()) {
            if (!MakeStagingFolder(packsRoot, staging)) {
                error = "cannot create the pack folder";
                return false;
            }
            for (const PackFile& file : files) {
                const fs::path path = staging / platform::PathFromUtf8(file.name);
                std::error_code existsError;
                // Names that only a case-insensitive file system takes for one: the first one stays.
                if (fs::exists(path, existsError))
                    continue;
                if (!WriteFile(path, file.bytes)) {
                    RemoveFolder(staging);
                    error = "cannot write " + file.name;
                    return false;
                }
            }
        }
        if (isUpdate) {
            // UpdatePack copies out of staging, so the folder is removed on success and on
            // failure.
            const bool isUpdated = UpdatePack(staging, target, error);
            RemoveFolder(staging);
            if (isUpdated)
                packId = folderName;
            return isUpdated;
        }
        // A rename makes the pack appear complete in one step. It also takes staging away, so
        // success needs no cleanup.
        fs::rename(staging, target, ec);
        if (!ec) {
            packId = folderName;
            return true;
        }
        // Another instance may have made the folder in the meantime, perhaps with this very pack.
        if (!fs::exists(target, ec) && !ec) {
            // The name is still free, so it was not the reason the rename failed and another
            // number would not help.
            RemoveFolder(staging);
            error = "cannot create the pack folder";
            return false;
        }
        // If the folder that took the name holds something else, the loop goes on with the next
        // number and the same staging folder.
        if (HoldsPack(target, files)) {
            RemoveFolder(staging);
            packId = folderName;
            return true;
        }
    }
    if (!staging.empty())
        RemoveFolder(staging);
    error = "cannot create the pack folder";
    return false;
}

} // namespace nuvel
