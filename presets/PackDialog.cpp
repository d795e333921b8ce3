#include "presets/PackDialog.h"

#include "platform/FileDialog.h"

namespace nuvel {

bool chooseCommunityPackFile(std::filesystem::path& path)
{
    // Folders cannot be picked: a pack folder is chosen through one of its ".json" files.
    const platform::FileOpenRequest request{"Import a preset pack", "Import",
                                            "Preset pack (.nuvelpack, .zip, or a preset file in the pack folder)",
                                            "*.nuvelpack;*.zip;*.json"};
    return platform::ChooseFileToOpen(request, path);
}

} // namespace nuvel
