/*
 * Turns a key offer into JSON text on disk, and such text back into a checked record. On the way
 * out, Publish decides whether to write, RecordOf builds the record, formatKeyLink prints it and
 * writeKeyLinkFile puts it in place. On the way in, readKeyLinkText fetches the text and
 * readKeyLink hands it to Validate. RemoveOwn uses the reading half to see whose record the file
 * holds before deleting it. What Publish remembers of its last write (summary, identity, stamp,
 * time) moves on only after a write has succeeded.
 */
#include "frame/KeyLinkFile.h"

#include "frame/SharedSettings.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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
    // A member present as null fails here too, since null is not the type asked for. The check
    // comes before get, which throws on a type it cannot convert.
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
    // The parser stores a non-negative integer as unsigned, and is_number_integer is true for
    // those as well. This branch must therefore come first, or 9223372036854775808 would reach the
    // signed conversion and come out negative.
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
    // With exceptions off, malformed text yields a discarded value, which is not an object, so
    // syntax errors and a top-level array leave by the same test.
    const Json object = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!object.is_object())
        return false;
    // Filled apart from the caller's record and moved over it only at the end, so a failure
    // halfway changes nothing there.
    KeyLinkRecord r;
    std::string source;
    if (!RequiredString(object, "source", source) || source != "YORVEL")
        return false;
    // Spelling is compared exactly: "A#" passes, "Bb" and "a" do not.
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
    // Set before the optional members are read, so that an absent measured_hz keeps this value.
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
    // Without the test, an empty folder would give a bare key.json, which resolves against the
    // working directory.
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
    // The fallback is the default path, not keyLinkPath(), so a caller that wants NUVEL_KEY_FILE
    // honoured must pass that path in.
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

namespace {

// One decimal, halves away from zero; never a negative zero.
double OneDecimal(double x) { return std::round(x * 10.0) / 10.0 + 0.0; }

} // namespace

std::string keyLinkKeyName(int root, bool minor)
{
    // The double remainder folds negative roots into 0..11 as well: -1 gives 11, "B", and 14 gives
    // 2, "D".
    return std::string(kKeyNoteNames[((root % 12) + 12) % 12]) + (minor ? " minor" : " major");
}

std::string formatKeyLink(const KeyLinkRecord& record)
{
    Json object = Json::object();
    object["a4_hz"] = OneDecimal(record.a4Hz);
    object["cents"] = OneDecimal(record.cents);
    if (record.suggested)
        object["found"] = record.found;
    object["held"] = record.held;
    object["measured_hz"] = OneDecimal(record.measuredHz > 0.0 ? record.measuredHz : record.a4Hz);
    object["mode"] = record.mode;
    object["project"] = record.project;
    object["relative"] = record.relative;
    object["root"] = record.root;
    object["source"] = "YORVEL";
    object["suggested"] = record.suggested;
    object["sure"] = record.sure;
    object["updated"] = record.updated;
    // The object keeps its keys sorted; numbers print in their shortest form that reads back, 440 as 440.0.
    return object.dump(2);
}

bool writeKeyLinkFile(const KeyLinkRecord& record, const fs::path& path) noexcept
{
    try {
        const fs::path file = path.empty() ? defaultKeyLinkPath() : path;
        if (file.empty())
            return false;
        if (file.has_parent_path())
            platform::CreateFolders(file.parent_path()); // a failure shows in the write
        return platform::WriteFileAtomically(file, formatKeyLink(record));
    } catch (...) {
        return false;
    }
}

KeyLinkRecord KeyLinkPublisher::RecordOf(const KeyLinkOffer& offer)
{
    KeyLinkRecord r;
    const int root = offer.trying ? offer.tryRoot : offer.root;
    const bool minor = offer.trying ? offer.tryMinor : offer.minor;
    r.root = kKeyNoteNames[((root % 12) + 12) % 12];
    r.mode = minor ? "minor" : "major";
    // The relative major lies three semitones above a minor root, the relative minor nine above a
    // major one: A minor (9) gives 12 % 12 = 0, C major, and C major (0) gives 9, A minor.
    r.relative = minor ? keyLinkKeyName((root + 3) % 12, false) : keyLinkKeyName((root + 9) % 12, true);
    // Near 440 the record carries the plain reference, 440.0 and 0 cents, while measuredHz keeps
    // what was measured.
    r.a4Hz = offer.near440 ? 440.0 : offer.a4Hz;
    r.cents = offer.near440 ? 0.0 : offer.cents;
    r.measuredHz = offer.a4Hz;
    // A tried key is not a finding, so it goes out as not sure, and the displayed key travels in
    // found instead.
    r.sure = offer.sure && !offer.trying;
    r.held = offer.held;
    r.suggested = offer.trying;
    if (offer.trying)
        r.found = keyLinkKeyName(offer.root, offer.minor);
    return r;
}

bool KeyLinkPublisher::Publish(const KeyLinkOffer& offer, bool isForced, double steadySeconds,
                               int64_t calendarSeconds) noexcept
{
    if (!offer.isFound)
        return false;
    if (!isForced && offer.held)
        return false;
    // Forcing passes the hold and this wait, but not the summary comparison below: an unchanged
    // record is not written again even then.
    if (!isForced && mHasWritten && steadySeconds - mLastWriteSeconds < 1.0)
        return false;
    try {
        KeyLinkRecord record = RecordOf(offer);
        const int root = offer.trying ? offer.tryRoot : offer.root;
        const bool minor = offer.trying ? offer.tryMinor : offer.minor;
        // A major key and its relative minor share their seven notes, so both are reduced to the
        // minor tonic: C major gives (0 + 9) % 12 = 9, the same as A minor. Switching between the
        // two changes the summary and rewrites the file, but leaves the identity and so the stamp
        // alone.
        const int minorTonic = minor ? ((root % 12) + 12) % 12 : (((root + 9) % 12) + 12) % 12;
        char identity[64];
        std::snprintf(identity, sizeof identity, "%snotes %d %.1f", offer.trying ? "try " : "", minorTonic,
                      OneDecimal(record.a4Hz));
        char summary[160];
        // Frequencies enter rounded to one decimal, as in the file, so a measurement wandering
        // from 439.61 to 439.64 causes no write.
        std::snprintf(summary, sizeof summary, "%s %s %s %s %.1f %d", identity, record.root.c_str(),
                      record.mode.c_str(), record.found.c_str(), OneDecimal(record.measuredHz), record.sure ? 1 : 0);
        if (summary == mLastSummary)
            return false;
        // A new identity takes the clock's time, but at least one more than the last stamp: after
        // 1000, a clock still at 1000 or set back to 990 gives 1001. With the identity unchanged
        // the old stamp is kept.
        int64_t stamp = mLastStamp;
        if (identity != mLastIdentity || mLastStamp <= 0)
            stamp = std::max(calendarSeconds, mLastStamp + 1);
        record.updated = stamp;
        if (!writeKeyLinkFile(record, keyLinkPath()))
            return false;
        // Reached only after a successful write. A failed one leaves the old summary and time in
        // place, so the next call tries again without a wait of its own.
        mLastSummary = summary;
        mLastIdentity = identity;
        mLastStamp = stamp;
        mLastWriteSeconds = steadySeconds;
        mHasWritten = true;
        return true;
    } catch (...) {
        // Out of memory: nothing was remembered, the next tick tries again.
        return false;
    }
}

void KeyLinkPublisher::RemoveOwn() noexcept
{
    // No stamp means this publisher has written nothing, so there is no file of its own to remove.
    if (mLastStamp <= 0)
        return;
    try {
        const fs::path file = keyLinkPath();
        std::string text;
        KeyLinkRecord record;
        // The file is shared, so the stamp decides: when another writer has replaced the record
        // with one of a different stamp, or the text no longer validates, the file stays.
        if (file.empty() || !readKeyLinkText(file, text) || !readKeyLink(text, record) || record.updated != mLastStamp)
            return;
        std::error_code ec;
        fs::remove(file, ec);
    } catch (...) {
        // The file stays.
    }
}

void KeyLinkPublisher::ForgetLastRecord() noexcept
{
    // An empty summary and identity match nothing, so the next offer passes the comparison and
    // draws a new stamp. mLastStamp is kept on purpose: the new stamp must exceed it, and
    // RemoveOwn still needs it to recognise the file.
    mLastSummary.clear();
    mLastIdentity.clear();
    mHasWritten = false; // the next key goes out at once, not a second after the last one
}

} // namespace nuvel
