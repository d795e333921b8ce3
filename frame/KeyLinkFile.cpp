#include "frame/KeyLinkFile.h"

#include "frame/SharedSettings.h"
#include "platform/Platform.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include <nlohmann/json.hpp>

namespace nuvel {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;

// Optional members: absent keeps the default, present must have the member's type.
template <class T>
bool Optional(const Json& object, const char* key, T& out, bool (Json::*isType)() const noexcept)
{
    const auto it = object.find(key);
    if (it == object.end())
        return true;
    if (!((*it).*isType)())
        return false;
    out = it->get<T>();
    return true;
}

// A signed 64-bit integer; an unsigned one beyond its range is not one.
bool OptionalInt64(const Json& object, const char* key, int64_t& out)
{
    const auto it = object.find(key);
    if (it == object.end())
        return true;
    if (it->is_number_unsigned()) {
        const uint64_t value = it->get<uint64_t>();
        if (value > uint64_t(std::numeric_limits<int64_t>::max()))
            return false;
        out = int64_t(value);
        return true;
    }
    if (!it->is_number_integer())
        return false;
    out = it->get<int64_t>();
    return true;
}

bool RequiredString(const Json& object, const char* key, std::string& out)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

bool Validate(std::string_view text, KeyLinkRecord& record)
{
    const Json object = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!object.is_object())
        return false;
    KeyLinkRecord r;
    std::string source;
    if (!RequiredString(object, "source", source) || source != "YORVEL")
        return false;
    if (!RequiredString(object, "root", r.root) ||
        std::none_of(std::begin(kKeyNoteNames), std::end(kKeyNoteNames),
                     [&](const char* name) { return r.root == name; }))
        return false;
    if (!RequiredString(object, "mode", r.mode) || (r.mode != "major" && r.mode != "minor"))
        return false;
    const auto a4 = object.find("a4_hz");
    if (a4 == object.end() || !a4->is_number())
        return false;
    r.a4Hz = a4->get<double>();
    if (!(r.a4Hz > 400.0 && r.a4Hz < 480.0))
        return false;
    r.measuredHz = r.a4Hz;
    if (!Optional(object, "relative", r.relative, &Json::is_string) ||
        !Optional(object, "project", r.project, &Json::is_string) ||
        !Optional(object, "found", r.found, &Json::is_string) || !Optional(object, "cents", r.cents, &Json::is_number) ||
        !Optional(object, "measured_hz", r.measuredHz, &Json::is_number) ||
        !Optional(object, "sure", r.sure, &Json::is_boolean) || !Optional(object, "held", r.held, &Json::is_boolean) ||
        !Optional(object, "suggested", r.suggested, &Json::is_boolean) || !OptionalInt64(object, "updated", r.updated))
        return false;
    record = std::move(r);
    return true;
}

} // namespace

fs::path defaultKeyLinkPath()
{
    const fs::path folder = SharedDataFolder();
    return folder.empty() ? fs::path() : folder / "key.json";
}

fs::path keyLinkPath()
{
    if (auto value = platform::GetEnv("NUVEL_KEY_FILE"); value && !value->empty())
        return platform::PathFromUtf8(*value);
    return defaultKeyLinkPath();
}

bool readKeyLinkText(const fs::path& path, std::string& text)
{
    text.clear();
    const fs::path file = path.empty() ? defaultKeyLinkPath() : path;
    if (file.empty())
        return false;
    std::string error;
    if (!platform::ReadFileCapped(file, kMaxKeyLinkFileBytes, text, error)) {
        text.clear();
        return false;
    }
    return !text.empty();
}

bool readKeyLink(std::string_view text, KeyLinkRecord& record) noexcept
{
    try {
        return Validate(text, record);
    } catch (...) {
        // Out of memory while parsing: no record.
        return false;
    }
}

} // namespace nuvel
