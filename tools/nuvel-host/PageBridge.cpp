/*
 * Turns a plug-in's page traffic into text, either as a readable transcript or as a live line
 * protocol. The transcript session passes each evaluated script through DescribeScript, which
 * parses the call, decodes its base64 and prints the payload; the live loop hands scripts on
 * undecoded through BridgeLine. In the live loop a second thread splits the input into a
 * LineQueue, and the calling thread takes lines from it between ticks and audio blocks. The reader
 * starts only once page and audio are up, and is joined before the page closes.
 */
#include "tools/nuvel-host/PageBridge.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <istream>
#include <mutex>
#include <optional>
#include <ostream>
#include <streambuf>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "tools/nuvel-host/BridgeAudio.h"

namespace nuvel::host {
namespace {

using Json = nlohmann::json;

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kHexBytesShown = 32;
constexpr size_t kNoteTextBytes = 200;

// Gives -1 for anything outside the alphabet, '=' included, so DecodeBase64 has to recognise
// padding itself.
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Reads the arguments of a call "NAME(int, int, ..., 'text')": `numInts` integers, then one quoted text without
// quotes inside. Spaces around every part are allowed, nothing after the closing parenthesis.
class CallReader {
public:
    explicit CallReader(std::string_view text) : mText(text) {}

    // Compares from the start of the text, not from mPos, so this has to be the first read.
    bool Name(std::string_view name)
    {
        if (mText.substr(0, name.size()) != name) return false;
        mPos = name.size();
        return Expect('(');
    }
    // A failed read leaves `out` alone but may have moved mPos, so the caller has to give up on
    // the whole call.
    bool Int(int64_t& out)
    {
        SkipSpaces();
        bool negative = false;
        if (mPos < mText.size() && mText[mPos] == '-') {
            negative = true;
            ++mPos;
        }
        const size_t start = mPos;
        uint64_t value = 0;
        while (mPos < mText.size() && mText[mPos] >= '0' && mText[mPos] <= '9') {
            value = value * 10 + static_cast<uint64_t>(mText[mPos] - '0');
            // Checked after every digit: the value is at most 2^40 before the next multiplication
            // by ten, so neither that nor the signed casts below can overflow.
            if (value > (uint64_t{1} << 40)) return false; // far beyond any size or tag
            ++mPos;
        }
        // No digit was read, as for an empty argument or a lone '-'.
        if (mPos == start) return false;
        out = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
        return true;
    }
    bool Quoted(std::string_view& out)
    {
        if (!Expect('\'')) return false;
        const size_t end = mText.find('\'', mPos);
        if (end == std::string_view::npos) return false;
        // A view into the script, without a copy; it is good only as long as the script's text is.
        out = mText.substr(mPos, end - mPos);
        mPos = end + 1;
        return true;
    }
    bool Expect(char c)
    {
        SkipSpaces();
        if (mPos >= mText.size() || mText[mPos] != c) return false;
        ++mPos;
        return true;
    }
    bool AtEnd()
    {
        SkipSpaces();
        return mPos == mText.size();
    }

private:
    void SkipSpaces()
    {
        while (mPos < mText.size() && mText[mPos] == ' ') ++mPos;
    }

    std::string_view mText;
    size_t mPos = 0;
};

// " N bytes", a size-field complaint when it disagrees, and the payload.
std::string DescribePayload(const std::string& bytes, int64_t sizeField, int64_t expectedSize)
{
    // Appended piece by piece: g++ 12 warns falsely about " " + std::string (-Wrestrict).
    std::string text = " ";
    text += std::to_string(bytes.size());
    text += " bytes";
    if (sizeField != expectedSize) {
        text += " [size field should be ";
        text += std::to_string(expectedSize);
        text += "]";
    }
    // Empty bytes are no JSON text and would otherwise end up as "hex" with nothing after it.
    if (bytes.empty()) return text;
    // In the plug-in's own member order.
    const auto json = nlohmann::ordered_json::parse(bytes, nullptr, false);
    if (!json.is_discarded() && (json.is_object() || json.is_array()))
        return text + ": " + json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // A bare JSON number or string lands here too: the payload 12 is shown as "hex 31 32".
    text += ": hex";
    // Room for a space, two digits and the terminator.
    char hex[4];
    for (size_t i = 0; i < bytes.size() && i < kHexBytesShown; ++i) {
        // Without the unsigned char step a byte of 0x80 would, where char is signed, print as
        // ffffff80 and be cut to "ff".
        std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
        text += hex;
    }
    if (bytes.size() > kHexBytesShown) text += " ...";
    return text;
}

// Control characters would break the transcript's one line per entry.
std::string OneLine(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

// Cuts before OneLine copies, so a note about a line of many megabytes copies no more than
// kNoteTextBytes of it. The count is in bytes, so a cut can fall inside a UTF-8 character.
std::string Shortened(std::string_view text)
{
    return OneLine(text.substr(0, kNoteTextBytes)) + (text.size() > kNoteTextBytes ? " ..." : "");
}

// ---- bridge input --------------------------------------------------------------------------------------------

struct InputLine {
    std::string text;
    // Set once bytes were left out; `text` is then only the line's beginning and must be neither
    // parsed nor delivered.
    bool isTooLong = false;
};

// Lines handed from the reading thread to the plug-in's thread.
class LineQueue {
public:
    void Push(InputLine line)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mLines.push_back(std::move(line));
        }
        // Notified after the lock is released, so the woken thread does not run straight into a
        // held mutex.
        mReady.notify_one();
    }
    void End()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Set under the mutex, or a consumer between its check and its wait could miss the
            // notification and sleep until its deadline.
            mHasEnded = true;
        }
        mReady.notify_one();
    }

    enum class Got { kLine, kTimeout, kEnd };
    // The next line, waiting until `deadline` at most; the end only once every line is taken.
    Got PopUntil(std::chrono::steady_clock::time_point deadline, InputLine& out)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        // The predicate absorbs spurious wake-ups. With a deadline already past, a queued line is
        // still handed out, without any waiting.
        mReady.wait_until(lock, deadline, [this] { return !mLines.empty() || mHasEnded; });
        if (!mLines.empty()) {
            out = std::move(mLines.front());
            mLines.pop_front();
            return Got::kLine;
        }
        return mHasEnded ? Got::kEnd : Got::kTimeout;
    }

private:
    // Guards mLines and mHasEnded, which both threads touch.
    std::mutex mMutex;
    std::condition_variable mReady;
    std::deque<InputLine> mLines;
    bool mHasEnded = false;
};

// Reads lines up to kMaxPageLineBytes each (the rest of a longer line is skipped) until the stream ends.
void ReadLines(std::istream& in, LineQueue& queue)
{
    // Reads the stream buffer directly, so the stream's own state flags play no part; a stream
    // without a buffer counts as ended at once.
    std::streambuf* buffer = in.rdbuf();
    InputLine line;
    bool hasChars = false;
    for (;;) {
        const int c = buffer != nullptr ? buffer->sbumpc() : std::char_traits<char>::eof();
        if (c == std::char_traits<char>::eof() || c == '\n') {
            if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
            // hasChars tells a bare line feed, which is not queued, from a lone "\r\n", which is
            // queued as empty text. A last line without a line feed is queued too.
            if (hasChars) queue.Push(std::move(line));
            if (c == std::char_traits<char>::eof()) break;
            // The moved-from line has unspecified text, and isTooLong must not carry over to the
            // next line.
            line = InputLine{};
            hasChars = false;
            continue;
        }
        hasChars = true;
        // Bytes past the cap are consumed but not stored: memory stays bounded, and the next line
        // still starts right after the line feed.
        if (line.text.size() < kMaxPageLineBytes) line.text.push_back(static_cast<char>(c));
        else line.isTooLong = true;
    }
    queue.End();
}

// The value of a host line's field ({"tick":N}, {"play":MS}: an object with the field and no "msg"); nothing for a
// page message.
std::optional<Json> HostLineField(const std::string& line, const char* field)
{
    Json json = Json::parse(line, nullptr, false);
    // Malformed JSON gives nothing here, without an exception, and so goes on to the plug-in like
    // a page message.
    if (json.is_discarded() || !json.is_object() || !json.contains(field) || json.contains("msg")) return std::nullopt;
    return std::move(json[field]);
}

// A {"tick":N} line: the count, or -1 when the line is a tick line with a bad count. Nothing for a page message.
std::optional<int> TickCount(const std::string& line)
{
    const std::optional<Json> count = HostLineField(line, "tick");
    if (!count) return std::nullopt;
    // {"tick":3.0} is a bad count as well, since JSON with a decimal point parses as floating
    // point.
    if (!count->is_number_integer()) return -1;
    const int64_t n = count->get<int64_t>();
    return n >= 0 && n <= kMaxPageTicks ? static_cast<int>(n) : -1;
}

// A {"play":MS} line: the milliseconds, or -1 for a bad count. Nothing for any other line.
std::optional<double> PlayMs(const std::string& line)
{
    const std::optional<Json> ms = HostLineField(line, "play");
    if (!ms) return std::nullopt;
    // Unlike a tick count, this may have a fraction: 2.5 is accepted.
    if (!ms->is_number()) return -1;
    const double value = ms->get<double>();
    return value >= 0 && value <= kMaxPlayMs ? value : -1;
}

bool IsBlank(std::string_view text)
{
    return text.find_first_not_of(" \t\r") == std::string_view::npos;
}

} // namespace

std::string EncodeBase64(std::string_view bytes)
{
    std::string out;
    // Rounds up to whole groups: 4 bytes make (4 + 2) / 3 = 2 groups, so 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // n bytes fill n + 1 characters and '=' fills the rest. "A" gives the group 0x410000,
        // whose first two sextets are both 16, hence "QQ==".
        for (size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? kBase64Alphabet[(group >> (18 - 6 * k)) & 63] : '=');
    }
    return out;
}

// `bytes` is cleared before `text` is read, so `text` must not be a view into it. After a false it
// may hold the groups decoded before the bad one. Empty text is valid and gives no bytes.
bool DecodeBase64(std::string_view text, std::string& bytes)
{
    bytes.clear();
    if (text.size() % 4 != 0) return false;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool isLast = i + 4 == text.size();
        int padding = 0;
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int v = Base64Value(c);
            // Padding counts only as the third or fourth character of the last group. Once one is
            // seen, only another '=' may follow, so "QQ=A" is refused.
            if (c == '=' && isLast && k >= 2) {
                ++padding;
                v = 0;
            } else if (v < 0 || padding > 0) {
                return false; // outside the alphabet, or data after padding
            }
            group = (group << 6) | static_cast<uint32_t>(v);
        }
        // Each padding character takes one byte off the three: "QQ==" gives the group 0x410000
        // with padding 2, so only 0x41 is kept.
        for (int k = 0; k < 3 - padding; ++k) bytes.push_back(static_cast<char>((group >> (16 - 8 * k)) & 0xFF));
    }
    return true;
}

std::string DescribeScript(std::string_view script)
{
    // The parenthesis has to follow directly for a script to be decoded; "SAMFD (" is shown as it
    // stands.
    const bool isSamfd = script.substr(0, 6) == "SAMFD(";
    const bool isScmfd = script.substr(0, 6) == "SCMFD(";
    if (!isSamfd && !isScmfd) return OneLine(script);

    CallReader call(script);
    int64_t ctrlTag = 0, msgTag = 0, size = 0;
    std::string_view base64;
    std::string bytes;
    // The order of the operands is the order of the arguments, and the first failure stops the
    // reading. Only SCMFD has a leading ctrlTag.
    const bool ok = call.Name(isSamfd ? "SAMFD" : "SCMFD") && (isSamfd || (call.Int(ctrlTag) && call.Expect(','))) &&
                    call.Int(msgTag) && call.Expect(',') && call.Int(size) && call.Expect(',') && call.Quoted(base64) &&
                    call.Expect(')') && call.AtEnd() && DecodeBase64(base64, bytes);
    if (!ok) return "unreadable: " + OneLine(script);
    // SAMFD counts the base64 text and its terminator (0 without data); SCMFD counts the bytes.
    const int64_t expected = isSamfd ? (bytes.empty() ? 0 : static_cast<int64_t>(base64.size()) + 1)
                                     : static_cast<int64_t>(bytes.size());
    const std::string head = isSamfd ? "SAMFD(" + std::to_string(msgTag) + ", " + std::to_string(size) + ")"
                                     : "SCMFD(" + std::to_string(ctrlTag) + ", " + std::to_string(msgTag) + ", " +
                                           std::to_string(size) + ")";
    // Three payload bytes make four base64 characters, so the size that fits is 5 in SAMFD and 3
    // in SCMFD; another size gets the complaint.
    return head + DescribePayload(bytes, size, expected);
}

std::string MakeCommandMessage(std::string_view commandText)
{
    // Keeps the members in the order they are added; the plain Json type would sort them by name.
    nlohmann::ordered_json message;
    message["msg"] = "SAMFUI";
    message["msgTag"] = kCommandMsgTag;
    message["ctrlTag"] = -1;
    message["data"] = EncodeBase64(commandText);
    return message.dump();
}

std::string BridgeLine(std::string_view script)
{
    if (script.find_first_of("\r\n") == std::string_view::npos) return "JS " + std::string(script);
    // Escaping turns the line breaks into \r and \n, which keeps the output on one line. Invalid
    // UTF-8 is replaced, where the default handler would throw.
    return "JS eval(" + Json(std::string(script)).dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
}

bool RunPageSession(PluginInstance& plugin, const std::vector<std::string>& messages, int ticks, std::ostream& out,
                    std::string& error)
{
    // Written before OpenPage, because scripts can already arrive while the page side opens.
    out << "# open\n";
    auto page = plugin.OpenPage([&out](std::string_view script) { out << DescribeScript(script) << '\n'; }, error);
    if (!page) return false;
    for (int t = 0; t < ticks; ++t) page->Tick();
    for (size_t i = 0; i < messages.size(); ++i) {
        out << "# message " << (i + 1) << ": " << OneLine(messages[i]) << '\n';
        if (!page->Deliver(messages[i])) out << "# dropped\n";
        for (int t = 0; t < ticks; ++t) page->Tick();
    }
    out << "# close\n";
    // Destroyed explicitly so that scripts evaluated while closing come after "# close" and before
    // the flush. The callback refers to `out`, which therefore has to outlive the page.
    page.reset();
    out.flush();
    return true;
}

bool RunBridgeLoop(PluginInstance& plugin, std::istream& in, std::ostream& out, std::ostream& log, std::string& error,
                   BridgeAudio* audio, bool isPaced)
{
    auto page = plugin.OpenPage(
        [&out](std::string_view script) {
            out << BridgeLine(script) << '\n';
            out.flush();
        },
        error);
    if (!page) return false;
    // Both early returns come before the reader thread exists; leaving with an unjoined
    // std::thread would end the program.
    if (audio && !audio->Start(plugin, error)) return false;

    LineQueue queue;
    std::thread reader([&in, &queue] { ReadLines(in, queue); });
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(kBridgeTickMs);
    auto nextTick = Clock::now() + period;
    // Paced: the audio and ticks the play lines asked for, counted in frames at the source's rate (or in
    // milliseconds without audio).
    const double rate = audio ? audio->SampleRateHz() : 1000.0;
    // Without audio a frame is one millisecond, so the counters below work the same way in both
    // cases.
    const int64_t blockFrames = audio ? BridgeAudio::kBlockFrames : 1;
    // At 48000 Hz this is 960 frames, and without audio 20.
    const int64_t tickFrames = static_cast<int64_t>(rate * kBridgeTickMs / 1000.0);
    // framesPlayed and framesAsked are totals over the whole session; framesSinceTick holds what
    // has not yet led to a tick.
    int64_t framesPlayed = 0, framesAsked = 0, framesSinceTick = 0;
    // A page message or a tick line.
    auto handle = [&](const InputLine& line) {
        if (IsBlank(line.text)) return;
        // Comes before the tick check and delivery, as the text is cut off.
        if (line.isTooLong) {
            log << "nuvel-host bridge: a line above " << kMaxPageLineBytes << " bytes was skipped\n";
            return;
        }
        if (const std::optional<int> ticks = TickCount(line.text)) {
            if (*ticks < 0) log << "nuvel-host bridge: \"tick\" wants a whole number 0 .. " << kMaxPageTicks << ": "
                                << Shortened(line.text) << '\n';
            // A bad count is -1 and runs no tick; the line is still used up and not delivered.
            for (int t = 0; t < *ticks; ++t) page->Tick();
            return;
        }
        if (!page->Deliver(line.text)) log << "nuvel-host bridge: dropped by the plug-in: " << Shortened(line.text) << '\n';
    };
    for (;;) {
        if (isPaced) {
            InputLine line;
            // An hour passing only starts the wait again: paced, nothing but a line or the end of
            // input moves the loop on.
            LineQueue::Got got = LineQueue::Got::kTimeout;
            while (got == LineQueue::Got::kTimeout) got = queue.PopUntil(Clock::now() + std::chrono::hours(1), line);
            if (got == LineQueue::Got::kEnd) break;
            const std::optional<double> ms = line.isTooLong ? std::nullopt : PlayMs(line.text);
            if (!ms) {
                handle(line);
                continue;
            }
            if (*ms < 0) log << "nuvel-host bridge: \"play\" wants milliseconds 0 .. " << kMaxPlayMs << ": "
                             << Shortened(line.text) << '\n';
            // A bad value adds nothing, yet the PLAYED answer still goes out, so the sender is not
            // left waiting.
            framesAsked += static_cast<int64_t>(std::llround(std::max(*ms, 0.0) * rate / 1000.0));
            // Whole blocks may overshoot the request; the totals carry the surplus over, and the
            // next play line plays that much less.
            while (framesPlayed < framesAsked) {
                std::string why;
                if (audio && !audio->PlayBlock(why)) {
                    log << "nuvel-host bridge: the audio stopped: " << why << '\n';
                    // Only the local pointer is cleared. The rate and block size stay, so time and
                    // ticks go on in the same steps without sound.
                    audio = nullptr;
                }
                framesPlayed += blockFrames;
                framesSinceTick += blockFrames;
                if (framesSinceTick >= tickFrames) {
                    // Subtracting keeps the remainder. Without audio, {"play":50} ticks at 20 and
                    // 40 and leaves 10, so the next tick comes 10 ms into the following play line.
                    framesSinceTick -= tickFrames;
                    page->Tick();
                }
            }
            out << "PLAYED " << static_cast<double>(framesPlayed) * 1000.0 / rate << '\n';
            out.flush();
            continue;
        }
        const auto now = Clock::now();
        if (audio && now >= audio->NextBlockDue()) {
            std::string why;
            if (!audio->Pump(now, why)) {
                log << "nuvel-host bridge: the audio stopped: " << why << '\n';
                audio = nullptr;
            }
        }
        if (now >= nextTick) {
            page->Tick();
            // A host that fell behind (a slow plug-in) does not make up the ticks it missed in a burst.
            nextTick = std::max(nextTick + period, now);
            // Goes round again so that audio that fell due during the tick is served before any
            // input.
            continue;
        }
        InputLine line;
        // Sleeps no longer than until the next tick or audio block; a timeout just starts another
        // round.
        const LineQueue::Got got = queue.PopUntil(audio ? std::min(nextTick, audio->NextBlockDue()) : nextTick, line);
        if (got == LineQueue::Got::kEnd) break;
        if (got == LineQueue::Got::kLine) handle(line);
    }
    // Does not wait for more input: the end is only reported after ReadLines has called End, its
    // last step.
    reader.join();
    page.reset();
    out.flush();
    log.flush();
    return true;
}

} // namespace nuvel::host
