/*
 * Gives a plug-in the host side of CLAP: the host structure with its extensions, the event lists
 * and the byte streams. Each is a C structure whose host_data or ctx holds the address of the
 * object that owns it, and the callbacks go back through that pointer to reach the members. An
 * object must therefore stay at its address for as long as the plug-in can use its structure.
 * Requests from the plug-in are only recorded, as flags, counters and lists, and nothing here
 * calls into the plug-in.
 */
#include "tools/nuvel-host/ClapHost.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace nuvel::host {

using namespace nuvel::clap;

namespace {

// Plug-in texts are NUL-terminated; the host reads no more than this of one.
constexpr size_t kMaxLogBytes = 4096;

const char* SeverityName(clap_log_severity severity) noexcept
{
    switch (severity) {
    case CLAP_LOG_DEBUG: return "debug";
    case CLAP_LOG_INFO: return "info";
    case CLAP_LOG_WARNING: return "warning";
    case CLAP_LOG_ERROR: return "error";
    case CLAP_LOG_FATAL: return "fatal";
    case CLAP_LOG_HOST_MISBEHAVING: return "host misbehaving";
    case CLAP_LOG_PLUGIN_MISBEHAVING: return "plug-in misbehaving";
    default: return "unknown severity";
    }
}

} // namespace

// The constructing thread is recorded as the main thread, so construct the context on the thread
// that will make the plug-in's main-thread calls.
ClapHostContext::ClapHostContext() : mMainThread(std::this_thread::get_id())
{
    mHost.clap_version = kClapVersion;
    mHost.host_data = this;
    mHost.name = "nuvel-host";
    mHost.vendor = "NUVEL";
    mHost.url = "";
    mHost.version = "1.0.0";
    mHost.get_extension = &GetExtension;
    mHost.request_restart = [](const clap_host* host) {
        if (ClapHostContext* self = Self(host)) self->mRestartRequested = true;
    };
    mHost.request_process = [](const clap_host*) {}; // the host processes when its commands say so
    mHost.request_callback = [](const clap_host* host) {
        if (ClapHostContext* self = Self(host)) self->mCallbackRequested = true;
    };

    mParams.rescan = [](const clap_host* host, clap_param_rescan_flags flags) {
        ClapHostContext* self = Self(host);
        // Flags past kMaxRescansKept are dropped, so that a plug-in that keeps asking cannot grow
        // the list without end.
        if (self && self->mRescans.size() < kMaxRescansKept) self->mRescans.push_back(flags);
    };
    mParams.clear = [](const clap_host*, clap_id, clap_param_clear_flags) {}; // the host keeps no automation
    mParams.request_flush = [](const clap_host* host) {
        if (ClapHostContext* self = Self(host)) self->mFlushRequested = true;
    };
    mLatency.changed = [](const clap_host* host) {
        if (ClapHostContext* self = Self(host)) ++self->mNumLatencyChanges;
    };
    mTail.changed = [](const clap_host* host) {
        ClapHostContext* self = Self(host);
        // A call from any thread but the audio thread is ignored and leaves the flag as it was.
        if (self && self->IsAudioThread()) self->mTailChanged = true;
    };
    mState.mark_dirty = [](const clap_host* host) {
        if (ClapHostContext* self = Self(host)) ++self->mNumDirtyMarks;
    };
    mTimerSupport.register_timer = [](const clap_host* host, uint32_t periodMs, clap_id* timerId) {
        ClapHostContext* self = Self(host);
        // A refusal leaves *timerId unwritten and uses up no id.
        if (!self || !timerId || !self->IsMainThread() || self->mTimers.size() >= kMaxTimers) return false;
        const clap_id id = self->mNextTimerId++;
        // The first due time counts from the host's own clock, which only AdvanceTimers moves: a
        // period of 30 registered at 100 is due at 130.
        self->mTimers.push_back({id, static_cast<int64_t>(periodMs), self->mNowMs + static_cast<int64_t>(periodMs)});
        *timerId = id;
        return true;
    };
    mTimerSupport.unregister_timer = [](const clap_host* host, clap_id timerId) {
        ClapHostContext* self = Self(host);
        if (!self || !self->IsMainThread()) return false;
        const auto it = std::find_if(self->mTimers.begin(), self->mTimers.end(),
                                     [timerId](const Timer& t) { return t.id == timerId; });
        // An unknown id, or one already unregistered, is answered with false and changes nothing.
        if (it == self->mTimers.end()) return false;
        self->mTimers.erase(it);
        return true;
    };
    mThreadCheck.is_main_thread = [](const clap_host* host) {
        const ClapHostContext* self = Self(host);
        return self && self->IsMainThread();
    };
    mThreadCheck.is_audio_thread = [](const clap_host* host) {
        const ClapHostContext* self = Self(host);
        return self && self->IsAudioThread();
    };
    mLog.log = [](const clap_host*, clap_log_severity severity, const char* message) {
        if (!message) return;
        // Counts by hand up to the limit, so a message without a terminator is not read past
        // kMaxLogBytes. Longer text is cut there.
        size_t n = 0;
        while (n < kMaxLogBytes && message[n] != '\0') ++n;
        std::fprintf(stderr, "nuvel-host: plug-in log (%s): %.*s\n", SeverityName(severity), static_cast<int>(n), message);
    };
}

ClapHostContext* ClapHostContext::Self(const clap_host* host) noexcept
{
    return host ? static_cast<ClapHostContext*>(host->host_data) : nullptr;
}

// Ids are compared by content, since the plug-in passes its own copy of the string. The returned
// pointers lead into the context and end with it; null tells the plug-in that the host lacks the
// extension.
const void* ClapHostContext::GetExtension(const clap_host* host, const char* id) noexcept
{
    ClapHostContext* self = Self(host);
    if (!self || !id) return nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self->mParams;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &self->mLatency;
    if (std::strcmp(id, CLAP_EXT_TAIL) == 0) return &self->mTail;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &self->mState;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &self->mTimerSupport;
    if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &self->mThreadCheck;
    if (std::strcmp(id, CLAP_EXT_LOG) == 0) return &self->mLog;
    return nullptr;
}

// Moves the clock on by one tick and returns the timers now due, each at most once. No plug-in
// code runs inside the loop, so mTimers cannot change under it; the caller does the firing.
std::vector<clap_id> ClapHostContext::AdvanceTimers()
{
    mNowMs += kTickMs;
    std::vector<clap_id> due;
    for (Timer& timer : mTimers) {
        if (timer.dueMs > mNowMs) continue;
        due.push_back(timer.id);
        // Counts from now, not from the missed due time, so late timers do not pile up: due at 100
        // with period 30 but seen at 110, the next is 140. The minimum of 1 keeps the new due time
        // ahead of the clock for a period of 0.
        timer.dueMs = mNowMs + std::max<int64_t>(timer.periodMs, 1);
    }
    return due;
}

// Lets a caller working through the ids from AdvanceTimers see whether an earlier callback has
// unregistered a later one.
bool ClapHostContext::IsTimerRegistered(clap_id id) const noexcept
{
    return std::any_of(mTimers.begin(), mTimers.end(), [id](const Timer& t) { return t.id == id; });
}

// ---------------------------------------------------------------------------------------------------------

ClapInputEvents::ClapInputEvents()
{
    mList.ctx = this;
    mList.size = [](const clap_input_events* list) -> uint32_t {
        return static_cast<uint32_t>(static_cast<const ClapInputEvents*>(list->ctx)->mEvents.size());
    };
    mList.get = [](const clap_input_events* list, uint32_t index) -> const clap_event_header* {
        const auto& events = static_cast<const ClapInputEvents*>(list->ctx)->mEvents;
        // The header is the first member of the stored event, so the plug-in can cast the pointer
        // to the full type after reading the header. An index past the end gives null.
        return index < events.size() ? &events[index].header : nullptr;
    };
}

bool ClapInputEvents::AddValue(clap_id id, double plainValue)
{
    if (mEvents.size() >= kMaxEvents) return false;
    clap_event_param_value event{};
    // The size covers the whole event, not just the header. All events have time 0, the start of
    // the block, so the list is in the time order CLAP asks for whatever the order of the calls.
    event.header = {sizeof(event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = id;
    event.cookie = nullptr;
    // In CLAP, -1 in these four fields is a wildcard, so the value applies to the parameter as a
    // whole and not to one note or channel.
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = plainValue;
    mEvents.push_back(event);
    return true;
}

ClapOutputEvents::ClapOutputEvents()
{
    mList.ctx = this;
    mList.try_push = &TryPush;
    // Reserved up front, so that pushes made during processing need no allocation until the
    // reserve is used up.
    mRecords.reserve(kReservedRecords);
}

bool ClapOutputEvents::TryPush(const clap_output_events* list, const clap_event_header* event) noexcept
{
    if (!list || !event) return false;
    auto& self = *static_cast<ClapOutputEvents*>(list->ctx);
    // The header first (events are only 4-byte aligned), then as much of the event as its size says.
    clap_event_header header;
    std::memcpy(&header, event, sizeof header);
    // A size below the header's own cannot be a valid event. It is refused and counted, as is an
    // event that comes when the list is full.
    if (header.size < sizeof header || self.mRecords.size() >= kMaxRecords) {
        ++self.mNumRefused;
        return false;
    }
    // Events of other spaces are accepted but not kept, because their type numbers mean something
    // else there.
    if (header.space_id != CLAP_CORE_EVENT_SPACE_ID) return true;
    switch (header.type) {
    case CLAP_EVENT_PARAM_VALUE: {
        // Too short for its type: the break leads to the refusal after the switch, so the copy
        // below never reads past the event's stated size.
        if (header.size < sizeof(clap_event_param_value)) break;
        clap_event_param_value value;
        std::memcpy(&value, event, sizeof value);
        self.mRecords.push_back({ClapOutputRecord::Kind::kValue, value.param_id, value.value});
        return true;
    }
    case CLAP_EVENT_PARAM_GESTURE_BEGIN:
    case CLAP_EVENT_PARAM_GESTURE_END: {
        if (header.size < sizeof(clap_event_param_gesture)) break;
        clap_event_param_gesture gesture;
        std::memcpy(&gesture, event, sizeof gesture);
        const auto kind = header.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? ClapOutputRecord::Kind::kGestureBegin
                                                                       : ClapOutputRecord::Kind::kGestureEnd;
        self.mRecords.push_back({kind, gesture.param_id, 0.0});
        return true;
    }
    default:
        return true; // notes, MIDI ...: an effect's host takes them and has no use for them
    }
    ++self.mNumRefused;
    return false;
}

std::vector<ClapOutputRecord> ClapOutputEvents::Take()
{
    // Copied rather than moved out, so that mRecords keeps its reserved storage for the next
    // pushes.
    std::vector<ClapOutputRecord> records(mRecords.begin(), mRecords.end());
    mRecords.clear();
    return records;
}

// ---------------------------------------------------------------------------------------------------------

ClapOutStream::ClapOutStream()
{
    mStream.ctx = this;
    mStream.write = [](const clap_ostream* stream, const void* buffer, uint64_t size) -> int64_t {
        // The result is a signed byte count with -1 for an error, so a size that does not fit in
        // int64_t is refused outright.
        if (!stream || size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return -1;
        return static_cast<ClapOutStream*>(stream->ctx)->mBytes.Write(buffer, static_cast<int64_t>(size));
    };
}

ClapInStream::ClapInStream(std::string_view bytes) : mBytes(bytes)
{
    mStream.ctx = this;
    mStream.read = [](const clap_istream* stream, void* buffer, uint64_t size) -> int64_t {
        if (!stream) return -1;
        // An oversized request is cut down instead of refused, because a read may return fewer
        // bytes than asked for.
        const uint64_t asked = std::min<uint64_t>(size, static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
        return static_cast<ClapInStream*>(stream->ctx)->mBytes.Read(buffer, static_cast<int64_t>(asked));
    };
}

} // namespace nuvel::host
