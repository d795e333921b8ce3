/*
 * Gives a test its own folder on disk and small helpers to fill and inspect it. The folder lives
 * exactly as long as its object, so paths taken from it are of no use afterwards. The helpers take
 * plain paths and report no errors: a missing file reads as an empty string, and a missing folder
 * lists no names.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end of the test.
#include "platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace nuvel::test {

class TempFolder {
public:
    TempFolder()
    {
        static std::atomic<int> counter{0};
        // The process id keeps test programs running at once apart, the counter the folders within
        // one of them.
        mPath = platform::TempFolder() / ("nuvel-presets-test-" + std::to_string(platform::CurrentProcessId()) + "-" +
                                          std::to_string(++counter));
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
        std::filesystem::create_directories(mPath, ec);
    }
    ~TempFolder()
    {
        // The error_code form is used because an exception leaving a destructor would end the
        // program.
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return mPath; }

private:
    std::filesystem::path mPath;
};

inline void WriteBytes(const std::filesystem::path& file, std::string_view bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names of a folder's entries, sorted.
inline std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(platform::PathToUtf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace nuvel::test
