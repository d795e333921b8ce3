#pragma once
// The system's file-open dialog (Windows: the shell's dialog object through COM, ole32 looked up at run time so
// libraries that never open it import nothing for it). Elsewhere there is none. UI thread; modal.
#include <filesystem>
#include <string>

namespace nuvel::platform {

struct FileOpenRequest {
    std::string title;       // UTF-8
    std::string okLabel;     // UTF-8
    std::string typeName;    // the file type line, UTF-8
    std::string typePattern; // as "*.zip;*.json"
};

// True with the chosen file-system path; false when nothing was chosen or no dialog could be shown. Only
// existing files can be chosen, no folders.
bool ChooseFileToOpen(const FileOpenRequest& request, std::filesystem::path& path);

} // namespace nuvel::platform
