#pragma once
// The host side of the CLAP interface: the record and tables a plug-in calls back into, and the lists and streams
// the host hands it. One ClapHostContext per instance (create_plugin keeps the pointer until destroy); it must
// outlive the instance's destroy.
//
//   ClapHostContext      the clap_host record ("nuvel-host") with clap.params (rescan, clear, request_flush),
//                        clap.latency (changed), clap.tail (changed), clap.state (mark_dirty), clap.timer-support, clap.thread-check and
//                        clap.log. Requests (restart, process, callback, flush) are only recorded: the instance
//                        services them when the host idles. Timers run on a clock of their own that advances by
//                        one idle period per host tick, so they keep pace with processed audio, not the wall clock.
//   ClapInputEvents      parameter value events for one process or flush call, fixed capacity
//   ClapOutputEvents     what the plug-in pushes: gesture begin, value and gesture end records; other events are
//                        taken and dropped; beyond a cap every push is refused
//   ClapOutStream        clap_ostream over ByteStream (capped writes)
//   ClapInStream         clap_istream over ByteStream (reads never pass the bytes given)
//
// The host drives the plug-in from one thread. "Main thread" is that thread outside the calls the host makes as its
// audio thread (start/stop_processing, process, and params.flush while active), which it marks with AudioScope;
// during them is_main_thread answers false and is_audio_thread true, as with a host whose audio thread is a thread
// of its own. The entries the interface allows on any thread (the requests, request_flush, thread-check, log) are
// safe on any thread; the others are the main thread's.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kit/clap/ClapAbi.h"
#include "tools/nuvel-host/ByteStream.h"

namespace nuvel::host {

class ClapHostContext {
public:
    // Length of one host tick on the timers' clock.
    static constexpr int64_t kTickMs = 20;

    ClapHostContext();
    ClapHostContext(const ClapHostContext&) = delete;
    ClapHostContext& operator=(const ClapHostContext&) = delete;

    const clap::clap_host* Host() const noexcept { return &mHost; }

    class AudioScope {
    public:
        explicit AudioScope(ClapHostContext& context) : mContext(context), mWas(context.mInAudio.exchange(true)) {}
        ~AudioScope() { mContext.mInAudio = mWas; }
        AudioScope(const AudioScope&) = delete;
        AudioScope& operator=(const AudioScope&) = delete;

    private:
        ClapHostContext& mContext;
        bool mWas;
    };
    bool IsMainThread() const noexcept { return std::this_thread::get_id() == mMainThread && !mInAudio; }
    bool IsAudioThread() const noexcept { return std::this_thread::get_id() == mMainThread && mInAudio; }

    // Each true once after the plug-in asked.
    bool TakeRestartRequest() noexcept { return mRestartRequested.exchange(false); }
    bool TakeCallbackRequest() noexcept { return mCallbackRequested.exchange(false); }
    bool TakeFlushRequest() noexcept { return mFlushRequested.exchange(false); }
    int NumLatencyChanges() const noexcept { return mNumLatencyChanges; }
    // True once after a tail.changed from the audio thread; a call from anywhere else is ignored, as the
    // interface allows it there only.
    bool TakeTailChange() noexcept { return mTailChanged.exchange(false); }
    int NumDirtyMarks() const noexcept { return mNumDirtyMarks; }
    const std::vector<uint32_t>& Rescans() const noexcept { return mRescans; }

    // Advances the timers' clock by one tick and returns the timers due, in registration order; each is due again
    // one period later (a period shorter than a tick fires once per tick).
    std::vector<clap::clap_id> AdvanceTimers();
    bool IsTimerRegistered(clap::clap_id id) const noexcept;
    bool HasTimers() const noexcept { return !mTimers.empty(); }
    // Forgets every timer; after the instance's destroy.
    void DropTimers() noexcept { mTimers.clear(); }

private:
    struct Timer {
        clap::clap_id id;
        int64_t periodMs;
        int64_t dueMs;
    };
    static constexpr size_t kMaxTimers = 256;
    static constexpr size_t kMaxRescansKept = 1024;

    static ClapHostContext* Self(const clap::clap_host* host) noexcept;
    static const void* GetExtension(const clap::clap_host* host, const char* id) noexcept;

    clap::clap_host mHost{};
    clap::clap_host_params mParams{};
    clap::clap_host_latency mLatency{};
    clap::clap_host_tail mTail{};
    clap::clap_host_state mState{};
    clap::clap_host_timer_support mTimerSupport{};
    clap::clap_host_thread_check mThreadCheck{};
    clap::clap_host_log mLog{};

    std::thread::id mMainThread;
    std::atomic<bool> mInAudio{false};
    std::atomic<bool> mRestartRequested{false};
    std::atomic<bool> mCallbackRequested{false};
    std::atomic<bool> mFlushRequested{false};
    std::atomic<bool> mTailChanged{false};
    int mNumLatencyChanges = 0;
    int mNumDirtyMarks = 0;
    std::vector<uint32_t> mRescans;
    std::vector<Timer> mTimers;
    clap::clap_id mNextTimerId = 1;
    int64_t mNowMs = 0;
};

class ClapInputEvents {
public:
    static constexpr size_t kMaxEvents = 65536;
    ClapInputEvents();
    ClapInputEvents(const ClapInputEvents&) = delete;
    ClapInputEvents& operator=(const ClapInputEvents&) = delete;

    const clap::clap_input_events* List() const noexcept { return &mList; }
    void Clear() noexcept { mEvents.clear(); }
    // A value event at frame 0 for every parameter (all note, port, channel and key wildcards). False when full.
    bool AddValue(clap::clap_id id, double plainValue);
    size_t Size() const noexcept { return mEvents.size(); }

private:
    clap::clap_input_events mList{};
    std::vector<clap::clap_event_param_value> mEvents;
};

struct ClapOutputRecord {
    enum class Kind { kGestureBegin, kValue, kGestureEnd };
    Kind kind;
    clap::clap_id id;
    double plainValue; // kValue only
};

class ClapOutputEvents {
public:
    static constexpr size_t kMaxRecords = 65536;
    ClapOutputEvents();
    ClapOutputEvents(const ClapOutputEvents&) = delete;
    ClapOutputEvents& operator=(const ClapOutputEvents&) = delete;

    const clap::clap_output_events* List() const noexcept { return &mList; }
    // The records pushed since the last call, in order.
    std::vector<ClapOutputRecord> Take();
    // Pushes the host refused because the cap was reached, or that were too short for their type.
    int NumRefused() const noexcept { return mNumRefused; }

private:
    // Pushes come inside the plug-in's process call: the records keep their room across Take, so that the host
    // allocates nothing there that a count of the plug-in's allocations would see.
    static constexpr size_t kReservedRecords = 4096;
    static bool TryPush(const clap::clap_output_events* list, const clap::clap_event_header* event) noexcept;

    clap::clap_output_events mList{};
    std::vector<ClapOutputRecord> mRecords;
    int mNumRefused = 0;
};

class ClapOutStream {
public:
    ClapOutStream();
    ClapOutStream(const ClapOutStream&) = delete;
    ClapOutStream& operator=(const ClapOutStream&) = delete;
    const clap::clap_ostream* Stream() const noexcept { return &mStream; }
    const std::string& Bytes() const noexcept { return mBytes.Bytes(); }

private:
    clap::clap_ostream mStream{};
    ByteStream mBytes;
};

class ClapInStream {
public:
    explicit ClapInStream(std::string_view bytes);
    ClapInStream(const ClapInStream&) = delete;
    ClapInStream& operator=(const ClapInStream&) = delete;
    const clap::clap_istream* Stream() const noexcept { return &mStream; }

private:
    clap::clap_istream mStream{};
    ByteStream mBytes;
};

} // namespace nuvel::host
