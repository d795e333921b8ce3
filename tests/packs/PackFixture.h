#pragma once
// Test fixtures for the pack code: ZIP archives written in memory with minizip's zip side, preset documents, and a
// temporary user preset folder (<temp>/NUVEL/NuvelTest) whose two Packs roots the tests fill and inspect.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace nuvel::test {

inline constexpr std::string_view kPluginName = "NuvelTest";

struct ZipEntrySpec {
    enum class Kind {
        kDeflated,
        kStored,
        kBrokenDeflate, // garbage declared as deflated data: inflating it fails
    };
    std::string name;
    std::string bytes;
    Kind kind = Kind::kDeflated;
};

// The archive's bytes; entries in the given order, names exactly as given (backslashes, "..", ":" and all).
std::string MakeZip(const std::vector<ZipEntrySpec>& entries);

// A preset document of the test plug-in (or another) with a name and optional aliases.
std::string PresetJson(std::string_view name, std::string_view plugin = kPluginName,
                       const std::vector<std::string>& aliases = {});

void WriteBytes(const std::filesystem::path& path, std::string_view bytes);
std::string ReadBytes(const std::filesystem::path& path);

// Every file below a folder, relative path (generic form) -> bytes; folders appear as "<path>/" -> "".
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder);

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const noexcept { return mPath; }
    // <temp>/NUVEL/NuvelTest and its two Packs roots.
    std::filesystem::path UserFolder() const { return mPath / "NUVEL" / std::string(kPluginName); }
    std::filesystem::path OwnRoot() const { return UserFolder() / "Packs"; }
    std::filesystem::path SharedRoot() const { return mPath / "NUVEL" / "Packs"; }

private:
    std::filesystem::path mPath;
};

} // namespace nuvel::test
