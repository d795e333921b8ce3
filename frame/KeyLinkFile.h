#pragma once
// The key link file: "key.json", through which YORVEL hands the key and tuning it found to MORRET. One file per
// user, shared by every instance of both plug-ins in every process; the last writer wins. This module is the one
// definition of the file: its place, its record, and what a reader accepts. The writing side (format, safe
// write, removal of an instance's own file) belongs here too, beside the reader it must agree with.
//
// File: one JSON object (keys in ascending order, two-space indent), for example
//   {"a4_hz": 440.0, "cents": 0.0, "held": false, "measured_hz": 439.6, "mode": "minor", "project": "",
//    "relative": "C major", "root": "A", "source": "YORVEL", "suggested": false, "sure": true, "updated": 1766000000}
// Path: NUVEL_KEY_FILE when set and not empty, else <SharedDataFolder>/key.json.
//
// UI thread (the file functions touch the disk); readKeyLink is pure and safe on any thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace nuvel {

// Key roots by index, C = 0; sharps only. Writer and reader spell them alike.
inline constexpr const char* kKeyNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// The real file is under 400 bytes; a larger one is no key file and is not read whole four times a second.
inline constexpr uint64_t kMaxKeyLinkFileBytes = 65536;

struct KeyLinkRecord {
    std::string root = "C";
    std::string mode = "major";
    std::string relative;
    double a4Hz = 440.0;
    double cents = 0.0;
    double measuredHz = 0.0;
    bool sure = false;
    bool held = false;
    std::string project;
    int64_t updated = 0; // stamp of the record's identity, seconds since 1970 (UTC)
    bool suggested = false;
    std::string found;
};

// SharedDataFolder()/key.json; empty when there is no shared data folder.
std::filesystem::path defaultKeyLinkPath();
// NUVEL_KEY_FILE when set and not empty (read at every call), else defaultKeyLinkPath().
std::filesystem::path keyLinkPath();

// Reads the whole file at path (empty: defaultKeyLinkPath()). False, with text empty, when it cannot be opened,
// is not a regular file, holds more than kMaxKeyLinkFileBytes or is empty.
bool readKeyLinkText(const std::filesystem::path& path, std::string& text);

// Parses and validates a file's text into record: an object whose "source" is "YORVEL", whose "root" is one of
// kKeyNoteNames and "mode" "major" or "minor", whose "a4_hz" is a number strictly between 400 and 480; optional
// members, when present, of their own type. Absent optional members take their defaults ("measured_hz" the
// a4_hz read). On false record is unchanged. Never throws.
bool readKeyLink(std::string_view text, KeyLinkRecord& record) noexcept;

} // namespace nuvel
