/*
 * Finds, reads and writes the small JSON settings file and decides what an instance does about its
 * value. Poll reads the file through ReadSharedSettings and ParseSharedSettings, turns the outcome
 * into on or off and passes it to Apply, which updates the kept state and returns an Action for
 * the caller to carry out. WriteSharedSettings does not touch that state, so a newly written value
 * takes effect here through a call of Apply or a later poll.
 */
#include "frame/SharedSettings.h"

#include "platform/Platform.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace nuvel {

namespace fs = std::filesystem;

fs::path SharedDataFolder()
{
    const fs::path roaming = platform::RoamingDataFolder();
    // An empty folder must stay empty: joined with "NUVEL" it would become a relative path that
    // depends on the working directory.
    return roaming.empty() ? fs::path() : roaming / "NUVEL";
}

fs::path SharedSettingsPath()
{
    if (auto value = platform::GetEnv("NUVEL_SETTINGS_FILE"); value && !value->empty())
        return platform::PathFromUtf8(*value);
    const fs::path folder = SharedDataFolder();
    return folder.empty() ? fs::path() : folder / "settings.json";
}

std::string SharedSettingsText(bool lowLatencyAll, int64_t updatedSeconds)
{
    // nlohmann's default object keeps its keys sorted, which is the file's key order.
    const nlohmann::json object = {{"low_latency_all", lowLatencyAll}, {"source", "NUVEL"}, {"updated", updatedSeconds}};
    return object.dump(2);
}

std::optional<SharedSettingsValue> ParseSharedSettings(const std::string& text)
{
    // Malformed text gives a discarded value instead of an exception, and that fails the is_object
    // test below.
    const nlohmann::json object = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!object.is_object())
        return std::nullopt;
    const auto source = object.find("source");
    if (source == object.end() || !source->is_string() || source->get_ref<const std::string&>() != "NUVEL")
        return std::nullopt;
    const auto value = object.find("low_latency_all");
    if (value == object.end() || !value->is_boolean())
        return std::nullopt;
    SharedSettingsValue settings;
    settings.lowLatencyAll = value->get<bool>();
    if (const auto updated = object.find("updated"); updated != object.end()) {
        // Unsigned is tested first because is_number_integer is true for unsigned numbers as well.
        if (updated->is_number_unsigned()) {
            const uint64_t seconds = updated->get<uint64_t>();
            settings.updated = seconds > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                                   ? std::numeric_limits<int64_t>::max()
                                   : static_cast<int64_t>(seconds);
        } else if (updated->is_number_integer()) {
            settings.updated = updated->get<int64_t>();
        }
    }
    return settings;
}

std::optional<SharedSettingsValue> ReadSharedSettings(const fs::path& path)
{
    const fs::path file = path.empty() ? SharedSettingsPath() : path;
    if (file.empty())
        return std::nullopt;
    std::string text;
    std::string error;
    if (!platform::ReadFileCapped(file, kMaxSettingsFileBytes, text, error))
        return std::nullopt;
    return ParseSharedSettings(text);
}

bool WriteSharedSettings(bool lowLatencyAll, int64_t updatedSeconds, const fs::path& path)
{
    const fs::path file = path.empty() ? SharedSettingsPath() : path;
    if (file.empty())
        return false;
    if (file.has_parent_path() && !platform::CreateFolders(file.parent_path()))
        return false;
    // The replacing move waits for a reader on Windows holding the old file (26 attempts 2 ms apart).
    return platform::WriteFileAtomically(file, SharedSettingsText(lowLatencyAll, updatedSeconds));
}

SharedSettings::Action SharedSettings::Apply(bool isOn) noexcept
{
    const bool wasKnown = mIsKnown;
    const bool oldValue = mValue;
    mValue = isOn;
    mIsKnown = true;
    Action action;
    if (isOn) {
        action.switchesTrack = true;
        action.isTrackOn = true;
        // Turning on what is already known to be on asks for "Track" again but does not mark the
        // preset state.
        action.marksPresetStatePending = !(wasKnown && oldValue);
        return action;
    }
    if (wasKnown && !oldValue)
        return action;
    // The first value ever applied, when it is off, leaves "Track" alone.
    action.switchesTrack = wasKnown;
    action.marksPresetStatePending = true;
    return action;
}

std::optional<SharedSettings::Action> SharedSettings::Poll(int64_t nowNs, const fs::path& path)
{
    if (mIsKnown && nowNs < mNextReadNs)
        return std::nullopt;
    // Set before the read, so a failed read also waits a full interval.
    mNextReadNs = nowNs + kSettingsPollIntervalNs;
    const auto read = ReadSharedSettings(path);
    const bool isOn = read && read->lowLatencyAll;
    // A repeated off ends here, but a repeated on goes on to Apply, so "Track" is asked back on at
    // every read while the file says on. The first read goes through either way and makes the
    // value known.
    if (mIsKnown && mValue == isOn && !isOn)
        return std::nullopt;
    return Apply(isOn);
}

} // namespace nuvel
