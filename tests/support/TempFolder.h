#pragma once
// A folder of the test's own under the temporary folder, named after the process and the running test, removed
// with everything in it at the end of the scope.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/Platform.h"

namespace nuvel::test {

class TempFolder {
public:
    explicit TempFolder(std::string_view prefix)
        : mPath(platform::TempFolder() / (std::string(prefix) + "-" + std::to_string(platform::CurrentProcessId()) +
                                          "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::remove_all(mPath);
        std::filesystem::create_directories(mPath);
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const noexcept { return mPath; }
    std::filesystem::path operator/(std::string_view name) const { return mPath / std::filesystem::path(name); }

    // Replaces the file's content with text, byte for byte.
    static void Write(const std::filesystem::path& file, std::string_view text)
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
    }

private:
    std::filesystem::path mPath;
};

} // namespace nuvel::test
