// Reads arbitrary bytes as a pack archive, as the import does once the file is in memory. Whatever is gathered must
// keep the import's limits and name rules.
#include "presets/PackImport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::string Folded(std::string name)
{
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    nuvel::GatheredPack pack;
    std::string error;
    if (!nuvel::gatherPackZip(bytes, "fuzz", pack, error)) {
        Check(error == "not a zip file" || error == "too many files in it" || error == "the pack is too large");
        Check(pack.files.empty());
        return 0;
    }
    Check(pack.files.size() <= nuvel::kMaxPackEntries);
    uint64_t total = 0;
    std::set<std::string> names;
    for (const nuvel::PackFile& file : pack.files) {
        Check(nuvel::isPresetFileName(file.name));
        Check(file.bytes.size() <= nuvel::kMaxPackEntryBytes);
        Check(names.insert(Folded(file.name)).second);
        total += file.bytes.size();
    }
    Check(total <= nuvel::kMaxPackGatheredBytes);
    // The folder name is always one the pack commands accept and never a device.
    const std::string folder = nuvel::packFolderName(pack.name);
    Check(!folder.empty() && folder.find_first_of("/\\:") == std::string::npos);
    return 0;
}
