#pragma once
// Helpers of the editor tests: a window system with DPIs set by the test, the host log pointed at a file
// of the test's own, and a scratch folder.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/HostLog.h"
#include "editor/WindowSystem.h"
#include "platform/Platform.h"

namespace nuvel::test {

class FakeWindowSystem final : public winview::WindowSystem {
public:
    unsigned WindowDpi(void* window) override
    {
        const auto it = windowDpis.find(window);
        return it != windowDpis.end() ? it->second : 0;
    }
    unsigned SystemDpi() override { return systemDpi; }
    double SystemScale() override { return systemScale; }
    int ThreadDpiAwareness() override { return threadAwareness; }
    std::string HostExecutablePath() override { return "C:\\Hosts\\Fake Host.exe"; }
    std::string DescribeWindow(void* window) override { return window == nullptr ? "(none)" : "window"; }

    std::map<void*, unsigned> windowDpis;
    unsigned systemDpi = 96;
    double systemScale = 1.0;
    int threadAwareness = 2;
};

// A folder of its own under the temporary folder, removed again at the end.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& what)
    {
        static std::atomic<int> counter{0};
        mPath = platform::TempFolder() / ("nuvel-editor-test-" + what + "-" + std::to_string(platform::CurrentProcessId()) +
                                          "-" + std::to_string(counter++));
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
        std::filesystem::create_directories(mPath, ec);
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    const std::filesystem::path& Path() const { return mPath; }

private:
    std::filesystem::path mPath;
};

inline std::string ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A clock the test moves.
inline std::atomic<int64_t>& FakeNanoseconds()
{
    static std::atomic<int64_t> now{0};
    return now;
}
inline int64_t FakeClock() { return FakeNanoseconds().load(); }

// Points the library's host log at a file of the test (with the test's clock) for the guard's life, and
// reads back the texts of the lines written.
class CapturedHostLog {
public:
    CapturedHostLog()
        : mFolder("log")
    {
        mFile = mFolder.Path() / "host.log";
        winview::HostLogInstance().RedirectForTesting(mFile, &FakeClock);
    }
    ~CapturedHostLog() { winview::HostLogInstance().RedirectForTesting({}, &FakeClock); }

    const std::filesystem::path& File() const { return mFile; }
    std::string Bytes() const { return ReadBytes(mFile); }
    // The text of each line (after "ms  [pid] ").
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        const std::string bytes = Bytes();
        size_t at = 0;
        while (at < bytes.size()) {
            const size_t end = bytes.find("\r\n", at);
            const std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
            const size_t text = line.find("] ");
            texts.push_back(text == std::string::npos ? line : line.substr(text + 2));
            if (end == std::string::npos)
                break;
            at = end + 2;
        }
        return texts;
    }
    bool Has(const std::string& text) const
    {
        for (const std::string& line : Texts())
            if (line == text)
                return true;
        return false;
    }
    bool HasPrefix(const std::string& prefix) const
    {
        for (const std::string& line : Texts())
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    void Clear() const
    {
        std::error_code ec;
        std::filesystem::remove(mFile, ec);
    }

private:
    ScratchFolder mFolder;
    std::filesystem::path mFile;
};

} // namespace nuvel::test

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace nuvel::test {

// Sets (or, with no value, removes) an environment variable of the process for the guard's life.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string* value)
        : mName(name)
    {
        if (auto old = platform::GetEnv(name)) {
            mHad = true;
            mOld = *old;
        }
        Set(value);
    }
    ~ScopedEnv() { Set(mHad ? &mOld : nullptr); }

private:
    void Set(const std::string* value)
    {
#if defined(_WIN32)
        const std::wstring name = platform::PathFromUtf8(mName).native();
        if (value == nullptr)
            ::SetEnvironmentVariableW(name.c_str(), nullptr);
        else
            ::SetEnvironmentVariableW(name.c_str(), platform::PathFromUtf8(*value).native().c_str());
#else
        if (value == nullptr)
            ::unsetenv(mName.c_str());
        else
            ::setenv(mName.c_str(), value->c_str(), 1);
#endif
    }

    std::string mName;
    bool mHad = false;
    std::string mOld;
};

} // namespace nuvel::test
