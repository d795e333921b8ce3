#pragma once
// Points the browser panel at a per-user data folder while the panel is made: sets WEBVIEW2_USER_DATA_FOLDER
// to <local application data>\NUVEL\WebView2\<awareness> (awareness of the window that will hold the panel:
// "per-monitor", "system" or "unaware"; panels of different awareness never share a data folder) and puts
// the host's own value back, or removes the variable, when it goes. The variable is the whole process's, so
// the change lasts only around the panel's creation. Nothing is set when there is no local data folder.
// Windows build only; UI thread.
#include <string>

namespace nuvel::winview {

class WebView2UserDataFolder {
public:
    explicit WebView2UserDataFolder(void* window);
    ~WebView2UserDataFolder();
    WebView2UserDataFolder(const WebView2UserDataFolder&) = delete;
    WebView2UserDataFolder& operator=(const WebView2UserDataFolder&) = delete;

    // The folder that was set; empty when nothing was.
    const std::wstring& Folder() const { return mFolder; }

private:
    std::wstring mSavedValue;
    bool mHadValue = false;
    std::wstring mFolder;
};

} // namespace nuvel::winview
