/*
 * Keeps the page supplied with the key file's content and with two values the page itself chose,
 * the acknowledged stamp and the closed identity. Poll compares both values with the copies last
 * exchanged with the page, reads the file, and returns a message only if something differs or a
 * send is forced. OnPageMessage updates the value and its exchanged copy together, so the page's
 * own change is not echoed back. UnserializeExtra writes only the shared values, and the mismatch
 * this leaves makes the next Poll send.
 */
#include "plugins/morret/MorretKeyLink.h"

#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "frame/KeyLinkFile.h"
#include "frame/Utf8Text.h"

namespace nuvel::morret {

namespace {

using Json = nlohmann::json;

// The page's message: compact, keys in ascending order (nlohmann's object sorts them).
std::string KeyFileMessage(int64_t ack, const std::string& closed, const KeyLinkRecord* record)
{
    Json message = {{"ack", ack}, {"closed", closed}, {"id", "keyfile"}, {"ok", record != nullptr}};
    if (record) {
        message["key"] = {{"a4_hz", record->a4Hz},       {"cents", record->cents},
                          {"found", record->found},      {"held", record->held},
                          {"measured_hz", record->measuredHz}, {"mode", record->mode},
                          {"root", record->root},        {"suggested", record->suggested},
                          {"sure", record->sure},        {"updated", record->updated}};
    }
    return message.dump();
}

} // namespace

std::optional<std::string> MorretKeyLink::Poll(double nowSeconds) noexcept
{
    try {
        const int64_t ack = mAck.load(std::memory_order_acquire);
        if (ack != mSentAck)
            mForceSend = true;
        const std::string closed = Closed();
        if (closed != mSentClosed)
            mForceSend = true;
        // A forced send skips the wait. Otherwise, after a read at 10.0 s, a tick at 10.2 s
        // returns here and one at 10.25 s reads again.
        if (!mForceSend && nowSeconds - mLastPollTime < kPollIntervalSeconds)
            return std::nullopt;
        mLastPollTime = nowSeconds;
        std::string text;
        // A failed read counts as empty text, so a file that disappears is one change, reported
        // once with "ok" false.
        if (!readKeyLinkText(keyLinkPath(), text))
            text.clear();
        if (text == mLastText && !mForceSend)
            return std::nullopt;
        // From here the new text counts as seen although building the message can still throw; the
        // handler forces the next poll, or that change would never be sent.
        mLastText = std::move(text);
        mForceSend = false;
        mSentAck = ack;
        mSentClosed = closed;
        KeyLinkRecord record;
        const bool isOk = !mLastText.empty() && readKeyLink(mLastText, record);
        return KeyFileMessage(ack, closed, isOk ? &record : nullptr);
    } catch (...) {
        // Out of memory: the next tick tries again.
        mForceSend = true;
        return std::nullopt;
    }
}

bool MorretKeyLink::OnPageMessage(int msgTag, int dataSize, const void* data) noexcept
{
    switch (msgTag) {
    case kAckMsgTag: {
        if (dataSize != 8 || !data)
            return false;
        uint8_t bytes[8];
        std::memcpy(bytes, data, 8);
        uint64_t value = 0;
        // Starting at the last byte puts the first one lowest: bytes 1, 2 and six zeros give 2,
        // then 2 * 256 + 1 = 513.
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | bytes[i];
        mAck.store(int64_t(value), std::memory_order_release);
        mSentAck = int64_t(value);
        return true;
    }
    case kClosedMsgTag: {
        if (dataSize < 0 || size_t(dataSize) > kMaxClosedBytes || (dataSize > 0 && !data))
            return false;
        const std::string_view bytes(static_cast<const char*>(data), size_t(dataSize));
        // Kept bytes go into the saved state's JSON, whose writer refuses malformed UTF-8.
        if (!IsValidUtf8(bytes))
            return false;
        try {
            // Both copies that can throw are made before the lock, so a failure leaves mClosed as
            // it was and only a move runs under the mutex.
            std::string closed(bytes);
            mSentClosed = closed;
            std::lock_guard<std::mutex> lock(mClosedMutex);
            mClosed = std::move(closed);
        } catch (...) {
            return false;
        }
        return true;
    }
    case kRequestMsgTag:
        mForceSend = true;
        return true;
    default:
        return false;
    }
}

std::string MorretKeyLink::Closed() const
{
    std::lock_guard<std::mutex> lock(mClosedMutex);
    return mClosed;
}

std::string MorretKeyLink::SerializeExtra() const noexcept
{
    try {
        const int64_t ack = Ack();
        const std::string closed = Closed();
        if (ack <= 0 && closed.empty())
            return {};
        Json object = Json::object();
        if (ack > 0)
            object["keyAck"] = ack;
        if (!closed.empty())
            object["keyClosed"] = closed;
        return object.dump();
    } catch (...) {
        return {};
    }
}

void MorretKeyLink::UnserializeExtra(std::string_view text) noexcept
{
    try {
        // Malformed text yields a discarded value, which is not an object: the ack then stays as
        // it is, while the closed identity becomes empty.
        const Json object = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        std::string closed;
        // The writer leaves the ack out when there is none: a state saved without one restores none, or a project
        // would keep an earlier session's ack and save again other than it was loaded.
        if (text.empty() || (object.is_object() && !object.contains("keyAck")))
            mAck.store(0, std::memory_order_release);
        if (object.is_object()) {
            if (const auto ack = object.find("keyAck"); ack != object.end()) {
                // The parser stores non-negative integers as unsigned, and is_number_integer is
                // true for those too, so this test must come first. A value above the int64_t
                // maximum leaves the ack unchanged.
                if (ack->is_number_unsigned()) {
                    const uint64_t value = ack->get<uint64_t>();
                    if (value <= uint64_t(std::numeric_limits<int64_t>::max()))
                        mAck.store(int64_t(value), std::memory_order_release);
                } else if (ack->is_number_integer()) {
                    mAck.store(ack->get<int64_t>(), std::memory_order_release);
                }
            }
            if (const auto it = object.find("keyClosed"); it != object.end() && it->is_string())
                closed = std::string(CutUtf8(it->get_ref<const std::string&>(), kMaxClosedBytes));
        }
        std::lock_guard<std::mutex> lock(mClosedMutex);
        mClosed = std::move(closed);
    } catch (...) {
        // Unwinding has already released the lock taken in the try block, so locking again cannot
        // deadlock.
        std::lock_guard<std::mutex> lock(mClosedMutex);
        mClosed.clear();
    }
}

} // namespace nuvel::morret
