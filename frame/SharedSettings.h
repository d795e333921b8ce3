#pragma once
// The settings file all plug-ins of the family share, in every host and process: whether every plug-in runs in
// its low-latency mode (each plug-in's parameter named "Track"). Each instance re-reads it once a second from its
// idle hook, so switching it in one plug-in reaches all open plug-ins within about a second. Instances and
// processes coordinate only through writing a temporary file and moving it over the old one.
//
// File (JSON, indent 2, keys in alphabetical order, no final line break):
//   {"low_latency_all": <bool>, "source": "NUVEL", "updated": <seconds since 1970, UTC>}
// Path: NUVEL_SETTINGS_FILE when set and not empty, else <SharedDataFolder>/settings.json.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace nuvel {

inline constexpr uint64_t kMaxSettingsFileBytes = 65536; // the real file is under 100 bytes
inline constexpr int64_t kSettingsPollIntervalNs = 1000000000;

// The family's shared data folder: the roaming application-data folder joined with "NUVEL"; empty when there is
// none. Other shared files (key file, pack root) live in it too.
std::filesystem::path SharedDataFolder();
// The settings file's path by the rule above, decided on every call; empty when there is none.
std::filesystem::path SharedSettingsPath();

// The exact text written.
std::string SharedSettingsText(bool lowLatencyAll, int64_t updatedSeconds);

struct SharedSettingsValue {
    bool lowLatencyAll = false;
    int64_t updated = 0; // 0 when absent or not an integer; plays no part in validity
};
// Parses a file's text: an object whose "source" is the text "NUVEL" and whose "low_latency_all" is a boolean.
std::optional<SharedSettingsValue> ParseSharedSettings(const std::string& text);

// UI thread. Reads the file at path (empty: SharedSettingsPath()). Missing, non-regular, larger than
// kMaxSettingsFileBytes or invalid: nullopt. Never writes.
std::optional<SharedSettingsValue> ReadSharedSettings(const std::filesystem::path& path = {});
// UI thread. Creates the missing folders, writes a temporary file and moves it over the path (26 attempts 2 ms
// apart, for a reader on Windows holding the old file). On failure the old file is untouched.
bool WriteSharedSettings(bool lowLatencyAll, int64_t updatedSeconds, const std::filesystem::path& path = {});

// The low-latency-for-all state an instance keeps, and the decisions of its poll and apply steps. The plug-in
// carries out the decisions: switching "Track" as a host gesture and marking the preset state pending.
class SharedSettings {
public:
    struct Action {
        bool switchesTrack = false;     // set "Track" to isTrackOn (when it is not in that state already)
        bool isTrackOn = false;
        bool marksPresetStatePending = false;
    };

    // ApplyLowLatencyAll's decisions for a value read from the file or set by the "lowLatencyAll" command.
    Action Apply(bool isOn) noexcept;

    // The idle hook's settings step, with the monotonic clock in nanoseconds. The file is read at the first call
    // and then when a second has passed since the last read; a read counts as on only when it succeeded and the
    // value is true. Returns the action to carry out, or nullopt when nothing is to be applied.
    std::optional<Action> Poll(int64_t nowNs, const std::filesystem::path& path = {});

    bool Value() const noexcept { return mValue; }
    bool IsKnown() const noexcept { return mIsKnown; }

private:
    bool mValue = false;
    bool mIsKnown = false;
    int64_t mNextReadNs = 0;
};

} // namespace nuvel
