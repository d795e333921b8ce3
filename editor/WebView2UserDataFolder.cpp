/*
 * Swaps a process-wide environment variable for the lifetime of one object. The constructor saves
 * the present value, builds a folder path from the window's DPI awareness, creates it and sets the
 * variable; the destructor restores what was saved. Objects must therefore end in reverse order of
 * creation, or an outdated value is put back.
 */
#include "editor/WebView2UserDataFolder.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

#include "editor/DpiApi.h"
#include "editor/HostLog.h"
#include "platform/Platform.h"

namespace nuvel::winview {
namespace {

constexpr const wchar_t* kVariable = L"WEBVIEW2_USER_DATA_FOLDER";

bool ReadVariable(std::wstring& value)
{
    value.assign(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(kVariable, value.data(), DWORD(value.size()));
        if (length == 0) {
            value.clear();
            // A length of 0 means either an empty variable or none; the last error, cleared before
            // the call, tells them apart.
            return ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        }
        // On success the length leaves out the terminator and is below the buffer size. The loop
        // asks again after growing, since the value may have changed meanwhile.
        if (length < value.size()) {
            value.resize(length);
            return true;
        }
        value.assign(length, L'\0'); // the size needed, terminator included
    }
}

const wchar_t* AwarenessWord(int awareness)
{
    switch (awareness) {
    case 2: return L"per-monitor";
    case 1: return L"system";
    default: return L"unaware";
    }
}

} // namespace

WebView2UserDataFolder::WebView2UserDataFolder(void* window)
{
    mHadValue = ReadVariable(mSavedValue);
    const std::filesystem::path local = platform::LocalDataFolder();
    if (local.empty())
        return;
    const int awareness = WindowDpiAwareness(static_cast<HWND>(window));
    std::wstring folder = local.native();
    if (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    folder += L"\\NUVEL\\WebView2\\";
    folder += AwarenessWord(awareness);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(folder), ec);
    ::SetEnvironmentVariableW(kVariable, folder.c_str());
    // A non-empty mFolder also tells the destructor that there is something to restore.
    mFolder = std::move(folder);
    HostLog("WebView2 user data folder: awareness %d", awareness);
}

WebView2UserDataFolder::~WebView2UserDataFolder()
{
    if (mFolder.empty())
        return;
    ::SetEnvironmentVariableW(kVariable, mHadValue ? mSavedValue.c_str() : nullptr);
}

} // namespace nuvel::winview
