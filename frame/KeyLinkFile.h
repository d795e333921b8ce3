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

// ---- Writing side (YORVEL) ----

// The file's text: the members in ascending key order with "source": "YORVEL" ("found" only when suggested), two
// spaces of indent, no newline after the closing brace; the Hz and cents values rounded to one decimal and always
// written with a decimal point ("measured_hz" falls back to a4_hz when it is not above 0).
std::string formatKeyLink(const KeyLinkRecord& record);
// Writes the text through a temporary file of a name no other writer uses (process id and a counter) moved over
// path (empty: defaultKeyLinkPath()), creating missing folders. False, with the file as it was, on any failure.
bool writeKeyLinkFile(const KeyLinkRecord& record, const std::filesystem::path& path) noexcept;

// The key name a record carries: "A minor".
std::string keyLinkKeyName(int root, bool minor);

// What the writer knows when it decides to publish.
struct KeyLinkOffer {
    bool isFound = false; // the displayed result found a key
    int root = 0;         // the displayed key (0..11)
    bool minor = false;
    bool near440 = false;
    double a4Hz = 440.0; // measured
    double cents = 0.0;  // measured
    bool sure = false;
    bool held = false;
    bool trying = false; // a key the user tries stands in for the found one
    int tryRoot = 0;
    bool tryMinor = false;
};

// One writer instance's side of the file: when to write, under which stamp, and the removal of its own file.
// "updated" changes only when the seven notes, the A4 reference or the try state change, and grows strictly
// within one writer. UI thread only; nothing throws.
class KeyLinkPublisher {
public:
    // Writes when a key is found, unless held (not forced), written less than a second ago (not forced) or the
    // summary is the one last written. steadySeconds: a steady clock; calendarSeconds: seconds since 1970 (UTC).
    // True when the file was written.
    bool Publish(const KeyLinkOffer& offer, bool isForced, double steadySeconds, int64_t calendarSeconds) noexcept;
    // Deletes the file at keyLinkPath() when it still carries this writer's last stamp.
    void RemoveOwn() noexcept;
    // Start over: the next found key is written at once (no one-second wait) under a new stamp; stamps keep
    // growing.
    void ForgetLastRecord() noexcept;
    int64_t LastStamp() const noexcept { return mLastStamp; }

    // The record an offer makes (key, reference, flags), with updated 0.
    static KeyLinkRecord RecordOf(const KeyLinkOffer& offer);

private:
    std::string mLastSummary;
    std::string mLastIdentity;
    int64_t mLastStamp = 0;
    double mLastWriteSeconds = 0.0;
    bool mHasWritten = false;
};

} // namespace nuvel
