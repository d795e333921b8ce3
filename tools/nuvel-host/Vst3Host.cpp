/*
 * Implements the objects a plug-in calls back into while the host drives it. A plug-in asks
 * queryInterface for an interface, and each successful answer adds a reference that release counts
 * down again without deleting anything. Timers and event handlers are held with one reference each
 * until the plug-in unregisters them or ReleaseHandlers drops them. Parameter values travel to the
 * plug-in through prebuilt queues in Vst3ParameterChanges; its own edits travel back through
 * Vst3ComponentHandler, which stores them until the host takes them. Vst3MemoryStream carries
 * state and turns ByteStream's negative results into tresult codes.
 */
#include "tools/nuvel-host/Vst3Host.h"

#include <algorithm>
#include <cstring>

#include "kit/vst3/Vst3Strings.h"

namespace nuvel::host {

using namespace nuvel::vst3;

// kResultTrue has the same value as kResultOk in VST 3, so it prints as "kResultOk"; a case of its
// own would be a duplicate and not compile.
std::string ResultText(tresult result)
{
    switch (result) {
    case kResultOk: return "kResultOk";
    case kResultFalse: return "kResultFalse";
    case kNoInterface: return "kNoInterface";
    case kInvalidArgument: return "kInvalidArgument";
    case kNotImplemented: return "kNotImplemented";
    case kInternalError: return "kInternalError";
    case kNotInitialized: return "kNotInitialized";
    case kOutOfMemory: return "kOutOfMemory";
    default: return "result " + std::to_string(result);
    }
}

// Compares the 16 raw bytes of the two ids. A null id matches nothing, so a queryInterface call
// without an id ends in kNoInterface.
bool SameId(const TUID a, const Uid& b) noexcept
{
    return a != nullptr && std::memcmp(a, b.bytes, 16) == 0;
}

namespace {

// Answers the ids in `ids` with `self`, adding a reference; everything else gets null and kNoInterface.
template <typename Self>
tresult Answer(const TUID iid, void** obj, Self* self, std::initializer_list<const Uid*> ids)
{
    // With nowhere to store the answer, no reference may be added: the plug-in would have no
    // pointer to release it through.
    if (!obj) return kInvalidArgument;
    for (const Uid* id : ids) {
        if (SameId(iid, *id)) {
            // Self is the interface type the caller cast to, not the concrete class. The pointer
            // leaves as void* and the plug-in casts it straight back to that interface, so it must
            // already be the right base subobject.
            self->addRef();
            *obj = self;
            return kResultOk;
        }
    }
    *obj = nullptr;
    return kNoInterface;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

Vst3HostContext::~Vst3HostContext()
{
    ReleaseHandlers();
}

void Vst3HostContext::ReleaseHandlers() noexcept
{
    // Both lists are emptied before the first release. A handler that unregisters itself while
    // being released then finds nothing, gets kInvalidArgument, and its reference is not dropped a
    // second time.
    std::vector<ITimerHandler*> timers;
    std::vector<IEventHandler*> handlers;
    timers.swap(mTimers);
    handlers.swap(mEventHandlers);
    for (ITimerHandler* timer : timers) timer->release();
    for (IEventHandler* handler : handlers) handler->release();
}

void Vst3HostContext::TickTimers()
{
    // Walks a copy, because onTimer may register or unregister timers and so reallocate mTimers.
    // Each pointer is looked up in the live list before the call, since one that was unregistered
    // has lost the host's reference and may be gone. A timer added during the tick first fires on
    // the next one.
    const std::vector<ITimerHandler*> timers = mTimers;
    for (ITimerHandler* timer : timers)
        if (std::find(mTimers.begin(), mTimers.end(), timer) != mTimers.end()) timer->onTimer();
}

tresult Vst3HostContext::queryInterface(const TUID iid, void** obj)
{
    // IRunLoop is the second base class and sits at another address than IHostApplication, so it
    // cannot go through the Answer call below, which hands out one pointer for its ids.
    if (obj && SameId(iid, IRunLoop::iid)) {
        addRef();
        *obj = static_cast<IRunLoop*>(this);
        return kResultOk;
    }
    return Answer(iid, obj, static_cast<IHostApplication*>(this), {&FUnknown::iid, &IHostApplication::iid});
}

tresult Vst3HostContext::getName(char16* name)
{
    if (!name) return kInvalidArgument;
    // The caller's buffer must hold 128 UTF-16 units, the size of a VST 3 String128.
    CopyToUtf16(name, 128, "nuvel-host");
    return kResultOk;
}

tresult Vst3HostContext::createInstance(char* cid, char* iid, void** obj)
{
    // Clears the output, so a plug-in that looks at the pointer instead of the result sees null.
    if (obj) *obj = nullptr;
    return kNoInterface;
}

tresult Vst3HostContext::registerEventHandler(IEventHandler* handler, FileDescriptor fd)
{
    if (!handler) return kInvalidArgument;
    // Registering the same handler again succeeds but adds neither an entry nor a reference, so a
    // single unregister call undoes any number of registrations.
    if (std::find(mEventHandlers.begin(), mEventHandlers.end(), handler) == mEventHandlers.end()) {
        handler->addRef();
        mEventHandlers.push_back(handler);
    }
    return kResultTrue;
}

tresult Vst3HostContext::unregisterEventHandler(IEventHandler* handler)
{
    const auto it = std::find(mEventHandlers.begin(), mEventHandlers.end(), handler);
    if (it == mEventHandlers.end()) return kInvalidArgument;
    // Erased before the release: release runs plug-in code, which could call back and change the
    // list, leaving the iterator invalid.
    mEventHandlers.erase(it);
    handler->release();
    return kResultTrue;
}

// The interval is not stored; a registered timer fires once per TickTimers call, however often the
// host makes that call. Duplicates are treated as for event handlers.
tresult Vst3HostContext::registerTimer(ITimerHandler* handler, TimerInterval milliseconds)
{
    if (!handler) return kInvalidArgument;
    if (std::find(mTimers.begin(), mTimers.end(), handler) == mTimers.end()) {
        handler->addRef();
        mTimers.push_back(handler);
    }
    return kResultTrue;
}

tresult Vst3HostContext::unregisterTimer(ITimerHandler* handler)
{
    const auto it = std::find(mTimers.begin(), mTimers.end(), handler);
    if (it == mTimers.end()) return kInvalidArgument;
    // Off the list before the release, so that a TickTimers pass in progress no longer finds the
    // timer and skips it.
    mTimers.erase(it);
    handler->release();
    return kResultTrue;
}

// ---------------------------------------------------------------------------------------------------------

tresult Vst3ParamValueQueue::queryInterface(const TUID iid, void** obj)
{
    return Answer(iid, obj, static_cast<IParamValueQueue*>(this), {&FUnknown::iid, &IParamValueQueue::iid});
}

tresult Vst3ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || index >= getPointCount()) return kInvalidArgument;
    sampleOffset = mPoints[static_cast<size_t>(index)].offset;
    value = mPoints[static_cast<size_t>(index)].value;
    return kResultOk;
}

// Keeps the points sorted by offset. With points at 0 and 32, a point at 16 stops the search at
// position 1 and is inserted there; another at 32 overwrites the value at position 2 and adds
// nothing. The index returned is the point's place now, and a later insertion before it shifts it.
tresult Vst3ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    size_t at = 0;
    while (at < mPoints.size() && mPoints[at].offset < sampleOffset) ++at;
    if (at < mPoints.size() && mPoints[at].offset == sampleOffset) {
        mPoints[at].value = value;
    } else {
        // Checked just before inserting, so a full queue still accepts a new value for an offset
        // it already has. The limit also keeps the vector within the capacity reserved at
        // construction, so no allocation happens here.
        if (mPoints.size() >= kMaxPoints) {
            index = -1;
            return kResultFalse;
        }
        mPoints.insert(mPoints.begin() + static_cast<std::ptrdiff_t>(at), Point{sampleOffset, value});
    }
    index = static_cast<int32>(at);
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------------------

Vst3ParameterChanges::Vst3ParameterChanges(int maxQueues) : mQueues(static_cast<size_t>(maxQueues < 1 ? 1 : maxQueues)) {}

// Fails in two ways: no queue left for a new id, or the id's queue is full of other offsets.
bool Vst3ParameterChanges::Add(ParamID id, int32 sampleOffset, ParamValue value)
{
    int32 index = 0;
    IParamValueQueue* queue = addParameterData(id, index);
    int32 pointIndex = 0;
    return queue && queue->addPoint(sampleOffset, value, pointIndex) == kResultOk;
}

tresult Vst3ParameterChanges::queryInterface(const TUID iid, void** obj)
{
    return Answer(iid, obj, static_cast<IParameterChanges*>(this), {&FUnknown::iid, &IParameterChanges::iid});
}

IParamValueQueue* Vst3ParameterChanges::getParameterData(int32 index)
{
    // Only the first mNumUsed queues belong to this block; those behind them may still hold points
    // from an earlier one.
    if (index < 0 || index >= mNumUsed) return nullptr;
    return &mQueues[static_cast<size_t>(index)];
}

// Finds the queue already in use for the id, or takes the next free one, so an id has at most one
// queue per block. The returned pointer belongs to this object, and since mQueues never grows it
// stays valid; after Clear the queue may be given to another id.
IParamValueQueue* Vst3ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    for (int32 i = 0; i < mNumUsed; ++i) {
        if (mQueues[static_cast<size_t>(i)].getParameterId() == id) {
            index = i;
            return &mQueues[static_cast<size_t>(i)];
        }
    }
    if (mNumUsed >= static_cast<int32>(mQueues.size())) {
        index = -1;
        return nullptr;
    }
    index = mNumUsed;
    // Reset is what removes the points of an earlier block, because Clear only sets the count to
    // zero.
    mQueues[static_cast<size_t>(mNumUsed)].Reset(id);
    return &mQueues[static_cast<size_t>(mNumUsed++)];
}

// ---------------------------------------------------------------------------------------------------------

tresult Vst3EventList::queryInterface(const TUID iid, void** obj)
{
    return Answer(iid, obj, static_cast<IEventList*>(this), {&FUnknown::iid, &IEventList::iid});
}

tresult Vst3EventList::getEvent(int32 index, Event& e)
{
    // The event count is 0, so no index is valid.
    return kInvalidArgument;
}

// ---------------------------------------------------------------------------------------------------------

tresult Vst3MemoryStream::queryInterface(const TUID iid, void** obj)
{
    return Answer(iid, obj, static_cast<IBStream*>(this), {&FUnknown::iid, &IBStream::iid});
}

tresult Vst3MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    // Set first, so a failed read reports zero bytes instead of leaving the caller's variable as
    // it was.
    if (numBytesRead) *numBytesRead = 0;
    const int64_t n = mStream.Read(buffer, numBytes);
    if (n < 0) return kInvalidArgument;
    if (numBytesRead) *numBytesRead = static_cast<int32>(n);
    return kResultOk;
}

tresult Vst3MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten) *numBytesWritten = 0;
    // Bad arguments are sorted out here, so that a negative result from the stream below can be
    // reported as kOutOfMemory.
    if (numBytes < 0 || (numBytes > 0 && !buffer)) return kInvalidArgument;
    const int64_t n = mStream.Write(buffer, numBytes);
    if (n < 0) return kOutOfMemory;
    if (numBytesWritten) *numBytesWritten = static_cast<int32>(n);
    return kResultOk;
}

tresult Vst3MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    ByteStream::Origin origin;
    switch (mode) {
    case SeekModes::kIBSeekSet: origin = ByteStream::Origin::kStart; break;
    case SeekModes::kIBSeekCur: origin = ByteStream::Origin::kCurrent; break;
    case SeekModes::kIBSeekEnd: origin = ByteStream::Origin::kEnd; break;
    default: return kInvalidArgument;
    }
    const int64_t at = mStream.Seek(pos, origin);
    if (at < 0) return kInvalidArgument;
    // Written on success only; a refused seek leaves the caller's variable alone.
    if (result) *result = at;
    return kResultOk;
}

tresult Vst3MemoryStream::tell(int64* pos)
{
    if (!pos) return kInvalidArgument;
    *pos = mStream.Tell();
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------------------

std::vector<Vst3ComponentHandler::Edit> Vst3ComponentHandler::TakeEdits()
{
    // Swapping hands over the whole list and leaves an empty one, so edits the plug-in makes while
    // the caller works through the result collect for the next call.
    std::vector<Edit> edits;
    edits.swap(mEdits);
    return edits;
}

tresult Vst3ComponentHandler::queryInterface(const TUID iid, void** obj)
{
    // As with the run loop, the second base class needs its own cast; FUnknown is answered through
    // IComponentHandler.
    if (obj && SameId(iid, IComponentHandler2::iid)) {
        addRef();
        *obj = static_cast<IComponentHandler2*>(this);
        return kResultOk;
    }
    return Answer(iid, obj, static_cast<IComponentHandler*>(this), {&FUnknown::iid, &IComponentHandler::iid});
}

std::vector<ReportedEdit> Vst3ComponentHandler::TakeReported()
{
    std::vector<ReportedEdit> reported;
    reported.swap(mReported);
    return reported;
}

void Vst3ComponentHandler::Report(ReportedEdit::Kind kind, ParamID id, ParamValue value)
{
    // Bounds the list when nobody takes the reports; once it is full, further ones are dropped.
    if (mReported.size() < kMaxPendingEdits) mReported.push_back(ReportedEdit{kind, id, value});
}

tresult Vst3ComponentHandler::beginEdit(ParamID id)
{
    Report(ReportedEdit::Kind::kGestureBegin, id, 0.0);
    return kResultOk;
}

tresult Vst3ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized)
{
    // A refused edit enters neither list, so a value is not reported unless it is also forwarded.
    if (mEdits.size() >= kMaxPendingEdits) return kResultFalse;
    mEdits.push_back(Edit{id, valueNormalized});
    Report(ReportedEdit::Kind::kValue, id, valueNormalized);
    return kResultOk;
}

tresult Vst3ComponentHandler::endEdit(ParamID id)
{
    Report(ReportedEdit::Kind::kGestureEnd, id, 0.0);
    return kResultOk;
}

tresult Vst3ComponentHandler::restartComponent(int32 flags)
{
    // Flags from several requests add up until TakeRestartFlags reads and clears them in one
    // atomic step, so a request made in between is not lost.
    mRestartFlags.fetch_or(flags);
    return kResultOk;
}

tresult Vst3ComponentHandler::setDirty(TBool state)
{
    return kResultOk;
}

tresult Vst3ComponentHandler::requestOpenEditor(FIDString name)
{
    return kResultFalse; // this host shows no editor
}

// ---------------------------------------------------------------------------------------------------------

tresult Vst3PageSink::queryInterface(const TUID iid, void** obj)
{
    return Answer(iid, obj, static_cast<INuvelPageSink*>(this), {&FUnknown::iid, &INuvelPageSink::iid});
}

tresult Vst3PageSink::evaluateScript(const char8* text, int64 numBytes)
{
    if (numBytes < 0 || (text == nullptr && numBytes > 0)) return kInvalidArgument;
    // The view points into the plug-in's memory and need not be terminated; the function must copy
    // what it keeps past this call.
    mOnScript(numBytes > 0 ? std::string_view(text, static_cast<size_t>(numBytes)) : std::string_view());
    return kResultOk;
}

} // namespace nuvel::host
