#pragma once
// MORRET's side of the key link: the idle hook polls the key file (frame/KeyLinkFile.h) at most four times a
// second and hands its content to the page as the "keyfile" message; the page offers the key and tuning to the
// user, who alone changes MORRET's parameters. Two pieces of offer state come from the page and travel with the
// saved state: the stamp it acknowledged and the identity of the offer the user closed.
//
//   key.json --(poll, 0.25 s)--> "keyfile" {"ack", "closed", "id", "key"?, "ok"} --> page
//   page --tag 5 (ack stamp) / tag 6 (closed identity) / tag 7 (send again)--> this state --> saved state
//
// The message is sent again, whatever the file, when the page asks, when the editor opens and when a restored
// state brings an ack or a closed identity the page does not have.
//
// Threads: Poll and the page messages on the user-interface thread; the extra-state text on any host thread
// (the ack is atomic, the closed identity under its mutex, held only to copy or assign). No call throws.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace nuvel::morret {

class MorretKeyLink {
public:
    static constexpr double kPollIntervalSeconds = 0.25;
    static constexpr size_t kMaxClosedBytes = 64;
    static constexpr int kAckMsgTag = 5;
    static constexpr int kClosedMsgTag = 6;
    static constexpr int kRequestMsgTag = 7;

    // UI thread, every idle tick, with the steady clock in seconds: the "keyfile" message when one is due.
    std::optional<std::string> Poll(double nowSeconds) noexcept;

    // A page message of tag 5, 6 or 7; false (nothing changed) for another tag or a size the tag refuses:
    // tag 5 takes exactly 8 bytes (a little-endian stamp), tag 6 at most kMaxClosedBytes of well-formed UTF-8
    // (none clears it), tag 7 any size.
    bool OnPageMessage(int msgTag, int dataSize, const void* data) noexcept;
    // The editor opened: the next poll sends the message.
    void ForceSend() noexcept { mForceSend = true; }

    // Compact JSON with "keyAck" (when above 0) and "keyClosed" (when not empty); empty when neither.
    std::string SerializeExtra() const noexcept;
    // An object's integer "keyAck" replaces the ack, and an object without one (or the empty text) sets it to 0;
    // "keyClosed" always replaces the closed identity (its string cut to kMaxClosedBytes on a character boundary,
    // else empty).
    void UnserializeExtra(std::string_view text) noexcept;

    int64_t Ack() const noexcept { return mAck.load(std::memory_order_acquire); }
    std::string Closed() const;

private:
    // UI thread only.
    std::string mLastText;
    double mLastPollTime = -1.0;
    bool mForceSend = true;
    int64_t mSentAck = -1;
    std::string mSentClosed;

    std::atomic<int64_t> mAck{0};
    mutable std::mutex mClosedMutex;
    std::string mClosed; // guarded by mClosedMutex
};

} // namespace nuvel::morret
