/*
 * Tests unpacking a web page bundle, carried inside the program, into a folder on disk.
 * kExpectedFiles is the shared reference: the packed bytes are compared with the source files it
 * names, and ExpectInstalled compares an installed folder with those same files. The installer
 * tests each work below a scratch root, where the target folder is named after the bundle's name
 * and hash. An empty ".complete" file in that folder marks a finished install, and several tests
 * depend on it being present or absent.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/WebUiBundle.h"
#include "tests/editor/EditorTestSupport.h"

// Bundles packed by nuvel_add_web_bundle for this program (tests/editor/CMakeLists.txt): the program's own
// (web/page + web/kit), the same files once more as another build of the same plug-in would carry them, a
// second plug-in, and the first page with one file changed.
const nuvel::winview::WebUiBundle& TwinBuildBundle();
const nuvel::winview::WebUiBundle& OtherPluginBundle();
const nuvel::winview::WebUiBundle& ChangedPageBundle();

namespace nuvel::winview {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::ScratchFolder;

// The path comes from a macro set at build time, so the tests need the source tree to be readable
// where they run.
fs::path SourceFolder()
{
    std::string path = NUVEL_EDITOR_TEST_WEB;
#if defined(_WIN32)
    // Only a path with a leading slash is changed: "/src/web" becomes "Z:/src/web", while one that
    // has a drive letter stays as it is.
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path; // the build's own files, seen through Wine's drive of the whole file system
#endif
    return platform::PathFromUtf8(path);
}

struct ExpectedFile {
    const char* bundlePath;
    const char* sourcePath;
};
// Rows must stand in the bundle's own order, since the packing test compares entry i with row i. A
// file added to the page needs a row here, or the count check fails.
const ExpectedFile kExpectedFiles[] = {
    {"index.html", "page/index.html"},
    {"macros.js", "page/macros.js"},
    {"main.js", "page/main.js"},
    {"kit/clean/css/clean.css", "kit/clean/css/clean.css"},
    {"kit/clean/fonts/Inter-Regular.woff2", "kit/clean/fonts/Inter-Regular.woff2"},
    {"kit/js/core.js", "kit/js/core.js"},
};

// Lists names one level deep, not full paths. The iterator's order is unspecified, so callers
// compare a single name or just the number of entries.
std::vector<fs::path> Entries(const fs::path& folder)
{
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder))
        entries.push_back(entry.path().filename());
    return entries;
}

// Looks for the expected files only, so a leftover extra file goes unnoticed here and needs its
// own check. A failed ASSERT returns from this helper, not from the test that called it.
void ExpectInstalled(const fs::path& target)
{
    for (const ExpectedFile& file : kExpectedFiles) {
        const fs::path installed = target / fs::path(file.bundlePath).make_preferred();
        ASSERT_TRUE(fs::is_regular_file(installed)) << file.bundlePath;
        EXPECT_EQ(ReadBytes(installed), ReadBytes(SourceFolder() / file.sourcePath)) << file.bundlePath;
    }
    ASSERT_TRUE(fs::is_regular_file(target / ".complete"));
    EXPECT_EQ(fs::file_size(target / ".complete"), 0u);
}

// The stream is a temporary, closed at the end of its statement, so the bytes are on disk before
// the caller goes on.
void Write(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(WebUiBundle, PackedFilesAreTheFilesOnDisk)
{
    const WebUiBundle& bundle = GetWebUiBundle();
    EXPECT_STREQ(bundle.name, "NuvelEditorTest");
    // Must stop the test on a mismatch, because the loop indexes both arrays with the same i.
    ASSERT_EQ(bundle.count, std::size(kExpectedFiles));
    for (size_t i = 0; i < bundle.count; ++i) {
        EXPECT_STREQ(bundle.entries[i].path, kExpectedFiles[i].bundlePath);
        // Built with an explicit size, since binary files such as the font may contain zero bytes.
        const std::string bytes(reinterpret_cast<const char*>(bundle.entries[i].data), size_t(bundle.entries[i].size));
        EXPECT_EQ(bytes, ReadBytes(SourceFolder() / kExpectedFiles[i].sourcePath)) << kExpectedFiles[i].bundlePath;
    }
    const std::string hash = bundle.hash;
    ASSERT_EQ(hash.size(), 16u);
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos) << hash;
}

TEST(WebUiBundle, HashFollowsTheFilesOnly)
{
    EXPECT_STREQ(TwinBuildBundle().hash, GetWebUiBundle().hash) << "the same files, packed again";
    EXPECT_STRNE(ChangedPageBundle().hash, GetWebUiBundle().hash) << "one file changed";
    EXPECT_STRNE(OtherPluginBundle().hash, GetWebUiBundle().hash);
    EXPECT_EQ(OtherPluginBundle().count, 6u) << "its own copy.js in place of macros.js";
}

TEST(InstallWebUi, WritesEveryFileThenTheMarker)
{
    ScratchFolder root("install");
    const WebUiBundle& bundle = GetWebUiBundle();
    const std::string page = installWebUi(bundle, root.Path());
    // Spelled out by hand instead of calling WebUiTargetFolder, which pins the folder's naming;
    // the later tests use the function.
    const fs::path target = root.Path() / (std::string("NuvelEditorTest-") + bundle.hash);
    EXPECT_EQ(page, platform::PathToUtf8(target / "index.html"));
    ExpectInstalled(target);
    EXPECT_EQ(Entries(root.Path()), std::vector<fs::path>{target.filename()}) << "no temporary folder is left";
}

TEST(InstallWebUi, MarkedFolderIsNeverRewritten)
{
    ScratchFolder root("again");
    const WebUiBundle& bundle = GetWebUiBundle();
    const std::string first = installWebUi(bundle, root.Path());
    const fs::path target = WebUiTargetFolder(bundle, root.Path());
    // One file altered and one deleted while the marker stays: a second install that repaired
    // either would show up below.
    Write(target / "main.js", "changed by hand");
    fs::remove(target / "kit" / "js" / "core.js");

    EXPECT_EQ(installWebUi(bundle, root.Path()), first);
    EXPECT_EQ(ReadBytes(target / "main.js"), "changed by hand");
    EXPECT_FALSE(fs::exists(target / "kit" / "js" / "core.js")) << "a marked folder is not compared again";
}

TEST(InstallWebUi, BothBuildsOfAPluginShareOneFolder)
{
    ScratchFolder root("share");
    const std::string vst3 = installWebUi(GetWebUiBundle(), root.Path());
    const fs::path target = WebUiTargetFolder(GetWebUiBundle(), root.Path());
    // The edit works as a tracer: had the second build written its identical files, main.js would
    // hold the original bytes again.
    Write(target / "main.js", "marker of the first install");
    EXPECT_EQ(installWebUi(TwinBuildBundle(), root.Path()), vst3);
    EXPECT_EQ(ReadBytes(target / "main.js"), "marker of the first install") << "the second build wrote nothing";

    const std::string other = installWebUi(OtherPluginBundle(), root.Path());
    EXPECT_NE(other, vst3);
    EXPECT_TRUE(fs::is_regular_file(WebUiTargetFolder(OtherPluginBundle(), root.Path()) / "copy.js"));
    // One folder shared by the two builds and one for the other plug-in.
    EXPECT_EQ(Entries(root.Path()).size(), 2u);
}

TEST(InstallWebUi, InterruptedInstallsAreReplaced)
{
    ScratchFolder root("stale");
    const WebUiBundle& bundle = GetWebUiBundle();
    const fs::path target = WebUiTargetFolder(bundle, root.Path());
    const fs::path temporary = WebUiTemporaryFolder(bundle, root.Path());
    // Written without a ".complete" file, so the target exists but counts as unfinished.
    Write(target / "stray" / "old.js", "from an interrupted install");
    // The temporary folder's name carries the process and thread ids, so this leftover sits
    // exactly where the next install on this thread will work.
    Write(temporary / "deep" / "left.js", "from a crash of this process and thread");

    ASSERT_FALSE(installWebUi(bundle, root.Path()).empty());
    EXPECT_FALSE(fs::exists(target / "stray")) << "the unmarked target was removed, not merged";
    EXPECT_FALSE(fs::exists(temporary));
    ExpectInstalled(target);
    EXPECT_NE(temporary.filename().string().find(".tmp-" + std::to_string(platform::CurrentProcessId()) + "-" +
                                                  std::to_string(platform::CurrentThreadId())),
              std::string::npos);
}

TEST(InstallWebUi, FailuresLeaveNothingBehind)
{
    ScratchFolder scratch("fail");
    Write(scratch.Path() / "file.txt", "a file where a folder is needed");
    // "file.txt" is a regular file, so no folder can be created below it.
    EXPECT_EQ(installWebUi(GetWebUiBundle(), scratch.Path() / "file.txt" / "WebUI"), "") << "the root cannot be made";

    // A file whose folder cannot be made half-way through the bundle.
    static const unsigned char kBytes[] = {'x'};
    // The first entry turns "a.txt" into a file, and the second then needs a folder of that name.
    // The failure therefore comes after something has been written, which leaves something to
    // clean up.
    const WebUiFile files[] = {{"a.txt", kBytes, 1}, {"a.txt/b.txt", kBytes, 1}};
    const WebUiBundle broken{"NuvelBroken", "0123456789abcdef", files, 2};
    const fs::path root = scratch.Path() / "root";
    EXPECT_EQ(installWebUi(broken, root), "");
    // is_empty throws for a missing path, so this also shows that the root itself was created and
    // kept.
    EXPECT_TRUE(fs::is_empty(root)) << "the temporary folder is removed";

    const WebUiBundle unnamed{"", "", nullptr, 0};
    EXPECT_EQ(installWebUi(unnamed, root), "") << "a library without a bundle installs nothing";
    EXPECT_TRUE(fs::is_empty(root));
    // Just "file.txt" and "root": the failed installs left nothing beside them.
    EXPECT_EQ(Entries(scratch.Path()).size(), 2u);
}

TEST(LocalDataRoot, FallsBackToTheTemporaryFolder)
{
    // The first non-empty argument wins, and two empty ones give an empty path.
    EXPECT_EQ(LocalDataRootFrom("local", "temp"), fs::path("local"));
    EXPECT_EQ(LocalDataRootFrom("", "temp"), fs::path("temp"));
    EXPECT_EQ(LocalDataRootFrom("", ""), fs::path());
    EXPECT_FALSE(LocalDataRoot().empty());
}

} // namespace
} // namespace nuvel::winview
