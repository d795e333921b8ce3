#ifndef _WIN32
#include "presets/PackDialog.h"

namespace nuvel {

// No editor window, hence no dialog, outside Windows: "import" answers "cancelled".
bool chooseCommunityPackFile(std::filesystem::path& /*path*/) { return false; }

} // namespace nuvel
#endif
