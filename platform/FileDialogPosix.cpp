#include "platform/FileDialog.h"

namespace nuvel::platform {

// No editor window, hence no dialog, outside Windows.
bool ChooseFileToOpen(const FileOpenRequest&, std::filesystem::path&) { return false; }

} // namespace nuvel::platform
