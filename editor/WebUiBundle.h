#pragma once
// The editor's page files, compiled into every plug-in library, and the installer that puts them on disk
// for the web view. Files go to a per-user folder named after the bundle and its content hash:
//   target     <root>/<name>-<hash>                        e.g. .../NUVEL/WebUI/NuvelVasko-0123456789abcdef
//   temporary  <root>/<name>.tmp-<process id>-<thread id>  one per writer, so writers never share it
//   marker     <target>/.complete                          empty; a folder is installed only with it
// The installer writes into the temporary folder, renames it into place and never rewrites a marked folder;
// the VST 3 and CLAP builds of a plug-in carry the same files and hash and so share one folder. A changed
// page set comes with a new hash (folders of older hashes stay where they are).
//
// Bundles are packed by nuvel_add_web_bundle (editor/CMakeLists.txt); the generated source registers the
// library's bundle at load time.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace nuvel::winview {

struct WebUiFile {
    const char* path;          // relative, "/" separated, no drive or leading separator ("kit/js/core.js")
    const unsigned char* data; // the file's bytes
    uint64_t size;
};

struct WebUiBundle {
    const char* name;          // the product name, "NuvelVasko"
    const char* hash;          // 16 lowercase hexadecimal digits over every entry's path and content
    const WebUiFile* entries;
    size_t count;
};

// The library's bundle; an empty one (no name, no files) when none was packed into it.
const WebUiBundle& GetWebUiBundle();
// Called by the packed source at load time; the first bundle registered stays. Returns true.
bool RegisterWebUiBundle(const WebUiBundle& bundle);

// The user's local application data folder, else the temporary-files folder, else an empty path.
std::filesystem::path LocalDataRoot();
// The rule of LocalDataRoot over its two sources.
std::filesystem::path LocalDataRootFrom(const std::filesystem::path& localFolder,
                                        const std::filesystem::path& tempFolder);

// Makes sure the bundle is installed under root (empty: LocalDataRoot()/NUVEL/WebUI) and returns the full
// path of the target's index.html (UTF-8), or an empty text when it could not be installed. A bundle
// without a name or hash is never installed. UI thread; touches the disk. Path errors may throw.
std::string installWebUi(const WebUiBundle& bundle, const std::filesystem::path& root);

// Writes every entry into folder, then the marker; true when all of it was written.
bool writeWebUiFiles(const std::filesystem::path& folder, const WebUiBundle& bundle);

// The folder names of the rules above, for a root.
std::filesystem::path WebUiTargetFolder(const WebUiBundle& bundle, const std::filesystem::path& root);
std::filesystem::path WebUiTemporaryFolder(const WebUiBundle& bundle, const std::filesystem::path& root);
inline constexpr const char* kWebUiMarkerName = ".complete";

} // namespace nuvel::winview
