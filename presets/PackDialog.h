#pragma once
// The import dialog: the system's file-open dialog on Windows, offering ".nuvelpack", ".zip" and ".json" files (a
// pack folder is chosen through one of its preset files). Elsewhere there is no dialog and nothing is chosen.
// UI thread; modal: returns when the user closes the dialog.
#include <filesystem>

namespace nuvel {

// True with the chosen file-system path; false when nothing was chosen or the dialog could not be shown.
bool chooseCommunityPackFile(std::filesystem::path& path);

} // namespace nuvel
