/*
 * Works on the preset files of one folder and turns a loaded preset into plug-in state. Reading,
 * saving and deleting share one lookup, which goes by the names stored inside the files and falls
 * back to the file name, so they agree on the file even when its stem differs from the one its
 * name would give. Building the state is a separate step on data already parsed: it merges the
 * file's values with the current parameters into a byte string and touches no file.
 */
#include "presets/UserPresets.h"

#include "frame/ParamAccess.h"
#include "frame/PresetName.h"
#include "frame/StateChunk.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include <nlohmann/json.hpp>

namespace nuvel {
namespace {

namespace fs = std::filesystem;

unsigned char LowerAscii(unsigned char c) noexcept { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

bool IsJsonExtension(const fs::path& file)
{
    // Exactly ".json": "Pad.JSON" is not a preset file.
    const fs::path::string_type extension = file.extension().native();
    // Converted once through fs::path because the native string is wide on Windows and narrow
    // elsewhere.
    static const fs::path::string_type kJson = fs::path(".json").native();
    return extension == kJson;
}

// The scan's reading of one file; false when it is not listed.
bool ReadEntry(const fs::path& file, const std::string& stem, const std::string& pluginName, PresetEntry& entry)
{
    std::string text;
    if (!ReadFileText(file, text))
        return false;
    // These tests mirror those of ParsePresetJson and must stay in step with it, or the list would
    // offer files that a load then refuses. Parameter values are not looked at here.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object())
        return false;
    const auto format = document.find("format");
    if (format == document.end() || !format->is_string() || format->get_ref<const std::string&>() != "NUVEL preset")
        return false;
    if (const auto plugin = document.find("plugin");
        plugin != document.end() && plugin->is_string() && plugin->get_ref<const std::string&>() != pluginName)
        return false;
    std::string name;
    if (const auto field = document.find("name"); field != document.end() && field->is_string())
        name = SanitizeName(field->get_ref<const std::string&>());
    if (name.empty())
        name = SanitizeName(stem);
    if (name.empty())
        return false;
    // The entry is written only after the last check, so a false return leaves it as it was.
    entry.name = std::move(name);
    entry.stem = stem;
    entry.aliases.clear();
    if (const auto aliases = document.find("aliases"); aliases != document.end() && aliases->is_array())
        for (const auto& element : *aliases)
            if (element.is_string())
                if (std::string alias = SanitizeName(element.get_ref<const std::string&>()); !alias.empty())
                    entry.aliases.push_back(std::move(alias));
    return true;
}

// Shifting the bits out gives little-endian bytes on any host: 1.0 is 0x3FF0000000000000 and is
// appended as six zero bytes, then F0, then 3F.
void AppendDouble(std::string& out, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    for (int k = 0; k < 8; ++k)
        out += char((bits >> (8 * k)) & 0xFF);
}

} // namespace

// Names that differ only in ASCII case compare as equal, giving false both ways as std::sort
// requires; the order between two such entries is unspecified.
bool PresetEntryLess(const PresetEntry& a, const PresetEntry& b) noexcept
{
    const size_t common = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < common; ++i) {
        const unsigned char x = LowerAscii(static_cast<unsigned char>(a.name[i]));
        const unsigned char y = LowerAscii(static_cast<unsigned char>(b.name[i]));
        if (x != y)
            return x < y;
    }
    return a.name.size() < b.name.size();
}

std::vector<PresetEntry> ScanPresetFolder(const PresetLibrary& library)
{
    std::vector<PresetEntry> entries;
    std::error_code ec;
    if (library.folder.empty() || !fs::is_directory(library.folder, ec))
        return entries;
    fs::directory_iterator it(library.folder, ec);
    if (ec)
        return entries;
    // The increment taking an error code is used because ++ may throw. When the walk breaks off,
    // the entries read so far are still returned.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const fs::path& file = it->path();
        std::error_code typeError;
        // is_regular_file follows symbolic links, so a link to a preset file is listed too.
        if (!IsJsonExtension(file) || !it->is_regular_file(typeError))
            continue;
        const std::string stem = platform::PathToUtf8(file.stem());
        if (stem.empty() || stem.front() == '.')
            continue;
        PresetEntry entry;
        if (ReadEntry(file, stem, library.pluginName, entry))
            entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), PresetEntryLess);
    return entries;
}

bool FindUserPreset(const PresetLibrary& library, std::string_view name, PresetEntry& entry)
{
    // Without a folder there is nothing to find; a relative path here would reach into the host's working folder.
    if (library.folder.empty())
        return false;
    // The scan's temporary vector lives until the loop ends, so the match can be moved out of it.
    for (PresetEntry& listed : ScanPresetFolder(library)) {
        if (SameName(listed.name, name)) {
            entry = std::move(listed);
            return true;
        }
    }
    const std::string stem = PresetFileStem(name);
    if (stem.empty())
        return false;
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link counts as taking the name. A
    // hit need not be a valid preset: a damaged "Pad.json" is missing from the scan but is still
    // found here as "Pad".
    if (!fs::exists(fs::symlink_status(PresetFilePath(library.folder, stem), ec)))
        return false;
    entry = PresetEntry{SanitizeName(name), stem, {}};
    return true;
}

bool ReadUserPresetFile(const PresetLibrary& library, std::string_view name, std::string& text, std::string& error)
{
    PresetEntry entry;
    if (!FindUserPreset(library, name, entry)) {
        error = "not found";
        return false;
    }
    // The lookup does not promise readable content: its fallback may have matched an oversized
    // file, or the file may have gone since the scan.
    if (!ReadFileText(PresetFilePath(library.folder, entry.stem), text)) {
        error = "cannot read";
        return false;
    }
    return true;
}

bool SaveUserPreset(const PresetLibrary& library, std::string_view name, std::string_view text, bool overwrite,
                    bool& existed, std::string& error, std::string* path)
{
    // Set before the first return, so the caller can rely on it after every error.
    existed = false;
    const std::string clean = SanitizeName(name);
    if (clean.empty()) {
        error = "invalid name";
        return false;
    }
    if (library.folder.empty()) {
        error = "no preset folder";
        return false;
    }
    std::string stem = PresetFileStem(clean);
    // The found entry's own stem wins over the derived one. If "old.json" holds the name "Pad",
    // saving "Pad" rewrites "old.json"; writing "Pad.json" instead would leave two presets of one
    // name.
    if (PresetEntry entry; FindUserPreset(library, clean, entry)) {
        existed = true;
        stem = entry.stem;
    }
    if (existed && !overwrite) {
        error = "exists";
        return false;
    }
    // Done after the refusals above, so a rejected save does not create the folder.
    if (!platform::CreateFolders(library.folder)) {
        error = "cannot create the preset folder";
        return false;
    }
    const fs::path target = PresetFilePath(library.folder, stem);
    if (!platform::WriteFileAtomically(target, text)) {
        error = "cannot write";
        return false;
    }
    if (path != nullptr)
        *path = platform::PathToUtf8(target);
    return true;
}

bool DeleteUserPreset(const PresetLibrary& library, std::string_view name, std::string& error)
{
    PresetEntry entry;
    if (!FindUserPreset(library, name, entry)) {
        error = "not found";
        return false;
    }
    // Only a file: a folder that happens to bear the preset's file name is not a preset.
    const fs::path file = PresetFilePath(library.folder, entry.stem);
    std::error_code ec;
    // fs::remove would also delete an empty folder, hence the check before it. It returns false
    // without an error when the file is already gone, so both the result and the code are tested.
    if (fs::is_directory(fs::symlink_status(file, ec)) || !fs::remove(file, ec) || ec) {
        error = "cannot delete";
        return false;
    }
    return true;
}

// Values are settled in layers, later ones winning: the file's value or the default, constrained
// by the plug-in, then the current value for each parameter that must not change. The parameters
// themselves are only read.
UserPresetState BuildUserPresetState(const PresetData& data, std::string_view requestedName,
                                     const ParamAccess& params, int32_t trackParamIndex,
                                     const std::vector<int32_t>& keptParams)
{
    const int numParams = params.NumParams();
    // A negative count would turn into a huge size_t without the max.
    std::vector<double> values(size_t(std::max(numParams, 0)));
    for (int i = 0; i < numParams; ++i) {
        // data.values may differ in length from the parameter list: missing values are filled from
        // the defaults and extra ones are ignored.
        const double read = size_t(i) < data.values.size() ? data.values[size_t(i)] : params.GetDefault(i);
        values[size_t(i)] = params.Constrain(i, read);
    }
    // Out-of-range indices are ignored, so a trackParamIndex of -1 keeps nothing. The current
    // value is taken as it is, without Constrain.
    const auto keepCurrent = [&](int32_t index) {
        if (index >= 0 && index < numParams)
            values[size_t(index)] = params.GetValue(index);
    };
    keepCurrent(trackParamIndex);
    for (int32_t index : keptParams)
        keepCurrent(index);

    UserPresetState out;
    for (const std::string& keepName : data.keep) {
        // The loop goes on after a match because several parameters may share a name, and all of
        // them are kept. The search in out.kept stops a name listed twice from adding its index
        // twice.
        for (int i = 0; i < numParams; ++i) {
            if (params.GetName(i) != keepName)
                continue;
            keepCurrent(i);
            if (std::find(out.kept.begin(), out.kept.end(), i) == out.kept.end())
                out.kept.push_back(i);
        }
    }

    StateChunkRecord record;
    // data.name is expected to be cleaned already, as ParsePresetJson does; the requested name is
    // not, so it is cleaned here.
    record.name = data.name.empty() ? SanitizeName(requestedName) : data.name;
    record.kind = 2; // user preset
    record.index = -1;
    out.state.reserve(8 * values.size() + 64);
    for (double v : values)
        AppendDouble(out.state, v);
    // The block must follow the values: with 5 parameters the doubles fill bytes 0 to 39 and the
    // block starts at byte 40.
    out.state += WriteStateChunk(record);
    out.name = record.name;
    return out;
}

} // namespace nuvel
