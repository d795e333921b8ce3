/*
 * Unpacks an embedded set of web page files into a per-user folder and returns the path of its
 * index page. A bundle is registered once through an atomic pointer and read from there.
 * installWebUi writes the files to a temporary folder private to the calling thread, puts an empty
 * marker file in last, then renames the folder into place. A marker in the target folder therefore
 * means a complete set, and later calls return without writing.
 */
#include <atomic>
#include <cstdio>
#include <string>
#include <system_error>

#include "editor/WebUiBundle.h"
#include "platform/Platform.h"

namespace nuvel::winview {
namespace fs = std::filesystem;
namespace {

constexpr WebUiBundle kEmptyBundle{"", "", nullptr, 0};

std::atomic<const WebUiBundle*>& RegisteredBundle()
{
    // Holds the bundle's address, not a copy, so a registered bundle must stay alive for as long
    // as it can be read.
    static std::atomic<const WebUiBundle*> bundle{nullptr};
    return bundle;
}

// Plain removal first; a folder that could not be removed because it is not empty (Windows: error 145) is
// removed with everything in it. Asked of the folder itself, since C runtimes report that error differently.
void RemoveFolder(const fs::path& folder)
{
    std::error_code ec;
    // remove returns false without an error when the folder does not exist, and that counts as
    // done too.
    if (fs::remove(folder, ec) || !ec)
        return;
    std::error_code query;
    if (fs::is_directory(folder, query) && !fs::is_empty(folder, query))
        fs::remove_all(folder, ec);
}

bool MarkerExists(const fs::path& target)
{
    // An error while looking counts as no marker, which leads to a fresh install rather than to an
    // unverified folder.
    std::error_code ec;
    return fs::exists(target / kWebUiMarkerName, ec) && !ec;
}

std::FILE* OpenForWriting(const fs::path& file)
{
#if defined(_WIN32)
    return ::_wfopen(file.c_str(), L"wb");
#else
    return std::fopen(file.c_str(), "wb");
#endif
}

} // namespace

const WebUiBundle& GetWebUiBundle()
{
    const WebUiBundle* bundle = RegisteredBundle().load(std::memory_order_acquire);
    return bundle != nullptr ? *bundle : kEmptyBundle;
}

bool RegisterWebUiBundle(const WebUiBundle& bundle)
{
    const WebUiBundle* expected = nullptr;
    // The exchange succeeds only from null: the first bundle stays, and a later one is ignored
    // although the answer is still true.
    RegisteredBundle().compare_exchange_strong(expected, &bundle, std::memory_order_acq_rel);
    return true;
}

fs::path LocalDataRootFrom(const fs::path& localFolder, const fs::path& tempFolder)
{
    if (!localFolder.empty())
        return localFolder;
    if (!tempFolder.empty() && tempFolder.native().size() <= 260)
        return tempFolder;
    return {};
}

fs::path LocalDataRoot() { return LocalDataRootFrom(platform::LocalDataFolder(), platform::TempFolder()); }

fs::path WebUiTargetFolder(const WebUiBundle& bundle, const fs::path& root)
{
    return root / platform::PathFromUtf8(std::string(bundle.name) + "-" + bundle.hash);
}

fs::path WebUiTemporaryFolder(const WebUiBundle& bundle, const fs::path& root)
{
    // Process and thread id keep simultaneous installs apart: name "ui" in process 12, thread 34
    // gives "ui.tmp-12-34".
    return root / platform::PathFromUtf8(std::string(bundle.name) + ".tmp-" +
                                         std::to_string(platform::CurrentProcessId()) + "-" +
                                         std::to_string(platform::CurrentThreadId()));
}

bool writeWebUiFiles(const fs::path& folder, const WebUiBundle& bundle)
{
    for (size_t i = 0; i < bundle.count; ++i) {
        const WebUiFile& entry = bundle.entries[i];
        fs::path file = folder / platform::PathFromUtf8(entry.path);
        file.make_preferred();
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        if (ec)
            return false;
        std::FILE* out = OpenForWriting(file);
        if (out == nullptr)
            return false;
        const bool written = entry.size == 0 || std::fwrite(entry.data, 1, size_t(entry.size), out) == entry.size;
        // fclose writes out what is still buffered, so a full disk may show up only here. It runs
        // after a failed write as well, which keeps the handle from leaking.
        const bool closed = std::fclose(out) == 0;
        if (!written || !closed)
            return false;
    }
    std::FILE* marker = OpenForWriting(folder / kWebUiMarkerName);
    if (marker == nullptr)
        return false;
    return std::fclose(marker) == 0;
}

std::string installWebUi(const WebUiBundle& bundle, const fs::path& rootIn)
{
    if (bundle.name == nullptr || bundle.hash == nullptr || bundle.name[0] == '\0' || bundle.hash[0] == '\0')
        return {};
    fs::path root = rootIn;
    if (root.empty()) {
        const fs::path local = LocalDataRoot();
        if (local.empty())
            return {};
        root = local / "NUVEL" / "WebUI";
    }
    const fs::path target = WebUiTargetFolder(bundle, root);
    if (!MarkerExists(target)) {
        platform::CreateFolders(root);
        const fs::path temporary = WebUiTemporaryFolder(bundle, root);
        RemoveFolder(temporary);
        if (writeWebUiFiles(temporary, bundle)) {
            // A rename cannot replace a folder that has content, so an incomplete target without a
            // marker has to go first.
            RemoveFolder(target);
            std::error_code ec;
            fs::rename(temporary, target, ec);
        }
        RemoveFolder(temporary);
        // The marker decides, not the rename's error code: if another process put the same bundle
        // in place first, the install still counts.
        if (!MarkerExists(target))
            return {};
    }
    return platform::PathToUtf8(target / "index.html");
}

} // namespace nuvel::winview
