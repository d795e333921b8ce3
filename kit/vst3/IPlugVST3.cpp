/*
 * Presents an IPlugAPIBase plug-in to VST 3 hosts. Vst3Component answers as component, processor
 * and controller in one object and forwards to its owner, IPlugVST3, which holds the parameters,
 * state and processing. A host settles bus arrangements, calls setupProcessing, then setActive;
 * until that succeeds, process refuses blocks. In the other direction, edits go straight to the
 * host's handler on the UI thread, while restart requests raised on other threads or inside an
 * activation gather in mPendingRestartFlags until a later tick, or for value changes the end of
 * setActive, delivers them. A web page can be attached through INuvelPageBridge.
 */
#include "kit/vst3/IPlugVST3.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "kit/LineBridgeWebView.h"
#include "kit/vst3/Vst3Strings.h"

namespace nuvel {
namespace vst3 {
namespace {

// Sizes the pointer arrays that process keeps on its stack; channels of a first bus beyond this
// count are not handed to the plug-in.
constexpr int kMaxBusChannels = kMaxChannelsPerSide;
// Bytes asked for per read. With a stream that fills its reads, a 150000-byte state arrives as
// 65536, 65536 and 18928 bytes, and one more read returning 0 ends it.
constexpr std::size_t kStateReadChunk = 64 * 1024;
// Text a host hands to getParamValueByString is NUL-terminated; nothing longer than this is read.
constexpr std::size_t kMaxInputTextUnits = 1024;

// The one line a caught exception leaves; the host is never crashed. UI thread (never the audio thread).
void LogEntryFailure(const char* entry) noexcept {
    std::fprintf(stderr, "NUVEL VST 3: %s failed with an exception\n", entry);
}

// Runs body and makes its return value the method's result. The calling methods are noexcept, so
// an exception that escaped them would end the host process through std::terminate; here it
// becomes kOutOfMemory or kInternalError instead. Because it logs to stderr, process has its own
// try block and does not use this.
template <class F>
tresult Guarded(const char* entry, F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        LogEntryFailure(entry);
        return kOutOfMemory;
    } catch (...) {
        LogEntryFailure(entry);
        return kInternalError;
    }
}

// The counterpart of Guarded for methods that do not return a tresult: the caller names the value
// that stands for failure, such as the null view in createView.
template <class T, class F>
T GuardedValue(const char* entry, T failValue, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        LogEntryFailure(entry);
        return failValue;
    }
}

// Hosts pass the structures the interface declares as references by pointer, and a faulty host may pass
// null. The compiler may assume a reference is never null, so its address is hidden from it first.
bool IsNullAddress(const void* address) noexcept {
    // The empty assembly adds no instruction but declares the address as read and rewritten, so
    // the comparison below cannot be folded to false from the caller's reference.
    asm volatile("" : "+r"(address));
    return address == nullptr;
}

// An arrangement is a bit mask with one bit per speaker. Counts above two simply take the lowest
// bits: 6 channels give (1 << 6) - 1 = 0x3F. From 64 on the full mask is returned directly,
// because shifting a 64-bit value by 64 is undefined.
SpeakerArrangement ArrangementOf(int channels) noexcept {
    if (channels <= 0) return SpeakerArr::kEmpty;
    if (channels == 1) return SpeakerArr::kMono;
    if (channels == 2) return SpeakerArr::kStereo;
    return channels >= 64 ? ~SpeakerArrangement{0} : (SpeakerArrangement{1} << channels) - 1;
}

// Gives the VST 3 step count, which is the number of intervals between values and not the number
// of values; 0 declares the parameter continuous.
int32 StepCountOf(const IParam& param) noexcept {
    switch (param.Type()) {
    case IParam::kTypeBool:
        return 1;
    case IParam::kTypeInt:
    case IParam::kTypeEnum: {
        // Hosts place discrete values evenly on 0..1; an exponential map does not, so it shows as continuous.
        if (param.IsExponential() || param.GetStep() <= 0.0) return 0;
        // A range of 10 with a step of 1 gives 10 steps, that is 11 values. Rounding absorbs a
        // quotient that lands just beside a whole number.
        const double steps = std::round(param.GetRange() / param.GetStep());
        // The bounds are tested before the cast, since converting a double that does not fit an
        // int32 is undefined. A NaN fails both comparisons and ends as 0.
        return steps >= 1.0 && steps < 0x7FFFFFFF ? static_cast<int32>(steps) : 0;
    }
    default:
        return 0;
    }
}

// Writes all bytes, however the host's stream splits them.
tresult WriteAll(IBStream* stream, const std::uint8_t* data, std::int64_t size) {
    std::int64_t done = 0;
    while (done < size) {
        // The stream counts in int32, so a request is capped at 2^30 bytes and the remainder goes
        // out in later turns.
        const int32 ask = static_cast<int32>(std::min<std::int64_t>(size - done, std::int64_t(1) << 30));
        int32 written = 0;
        const tresult result = stream->write(const_cast<std::uint8_t*>(data + done), ask, &written);
        // A stream that reports success with 0 bytes written would keep this loop running forever,
        // and a count above ask would move done past the data, so both end the write as failures.
        if (result != kResultOk || written <= 0 || written > ask) return kInternalError;
        done += written;
    }
    return kResultOk;
}

// Reads the stream to its end into out. A read of 0 bytes (or a failed read) ends it; more than
// IPlugVST3::kMaxStateBytes, or a stream that claims to have read more than asked, is refused.
tresult ReadAll(IBStream* stream, IByteChunk& out) {
    std::vector<std::uint8_t> buffer(kStateReadChunk);
    std::int64_t total = 0;
    for (;;) {
        int32 got = 0;
        const tresult result = stream->read(buffer.data(), static_cast<int32>(buffer.size()), &got);
        // Has to come before got is used: PutBytes would otherwise read beyond the buffer or be
        // given a negative length.
        if (got < 0 || got > static_cast<int32>(buffer.size())) return kInvalidArgument;
        if (got == 0) break;
        total += got;
        // Tested before the append, so out never holds more than the limit.
        if (total > IPlugVST3::kMaxStateBytes) return kInvalidArgument;
        if (out.PutBytes(buffer.data(), got) < 0) return kOutOfMemory;
        // The result is looked at last, which means bytes delivered together with a failing result
        // are still kept.
        if (result != kResultOk) break;
    }
    return kResultOk;
}

} // namespace

// ---- FUnknown ----------------------------------------------------------------------------------------

tresult Vst3Component::queryInterface(const TUID iid, void** obj) noexcept {
    // Follows the COM contract: obj is cleared before the lookup, so a failed query leaves null
    // behind, and a successful one hands out a reference that the caller must release.
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr) return kInvalidArgument;
    void* found = nullptr;
    // Several bases derive from FUnknown, so a fixed path through IComponent is chosen. Hosts
    // compare FUnknown pointers to tell whether two interfaces belong to one object, which works
    // only if the answer is the same pointer each time.
    if (FUnknown::iid.Matches(iid) || IPluginBase::iid.Matches(iid) || IComponent::iid.Matches(iid))
        found = static_cast<IComponent*>(this);
    else if (IAudioProcessor::iid.Matches(iid))
        found = static_cast<IAudioProcessor*>(this);
    else if (IProcessContextRequirements::iid.Matches(iid))
        found = static_cast<IProcessContextRequirements*>(this);
    else if (IEditController::iid.Matches(iid))
        found = static_cast<IEditController*>(this);
    else if (INuvelPageBridge::iid.Matches(iid))
        found = static_cast<INuvelPageBridge*>(this);
    if (found == nullptr) return kNoInterface;
    addRef();
    *obj = found;
    return kResultOk;
}

// fetch_add returns the count before the addition, hence the + 1. Relaxed order is enough because
// taking a further reference publishes no data.
uint32 Vst3Component::addRef() noexcept { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

// Counts down with compare-and-swap instead of a plain subtraction, so that zero is a floor. A
// failed exchange reloads count, and the loop then decides again with the fresh value.
uint32 Vst3Component::release() noexcept {
    uint32 count = mRefCount.load(std::memory_order_relaxed);
    // An unbalanced release past zero is ignored rather than destroying the instance twice.
    while (count > 0 && !mRefCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
    }
    if (count == 0) return 0;
    // count is the value before this call's decrement, so 1 means that this call gave up the last
    // reference. Concurrent callers cannot both see it, because just one exchange from 1 to 0
    // succeeds.
    if (count == 1) {
        try {
            // The component is a member of its owner, so this destroys the component too. Nothing
            // after it may touch a member; the return below uses the local count alone.
            delete &mOwner;
        } catch (...) {
            LogEntryFailure("release");
        }
    }
    return count - 1;
}

// The timer has an identity of its own: it answers for FUnknown and ITimerHandler and knows
// nothing of the component's interfaces.
tresult Vst3Component::Timer::queryInterface(const TUID iid, void** obj) noexcept {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr) return kInvalidArgument;
    if (!FUnknown::iid.Matches(iid) && !ITimerHandler::iid.Matches(iid)) return kNoInterface;
    addRef();
    *obj = static_cast<ITimerHandler*>(this);
    return kResultOk;
}

// The host's run loop calls this once AttachRunLoop has registered the timer. It makes the same
// two calls, in the same order, as idle does for a page host.
void Vst3Component::Timer::onTimer() noexcept {
    try {
        mComponent.mOwner.ServiceHostNotices();
        mComponent.mOwner.OnIdleTick();
    } catch (...) {
        LogEntryFailure("onTimer");
    }
}

// ---- IPluginBase ---------------------------------------------------------------------------------------

tresult Vst3Component::initialize(FUnknown* context) noexcept {
    return Guarded("initialize", [&]() -> tresult {
        // A repeated call succeeds without doing anything, so the host name is not read again and
        // no second timer is registered.
        if (mInitialized) return kResultOk;
        if (context != nullptr) {
            void* app = nullptr;
            // A successful query yields a reference of our own, which is given back by the release
            // below once the name has been read.
            if (context->queryInterface(IHostApplication::iid.bytes, &app) == kResultOk && app != nullptr) {
                auto* host = static_cast<IHostApplication*>(app);
                String128 name = {};
                if (host->getName(name) == kResultOk) {
                    // The host fills this array, so the terminator is forced before the text is
                    // converted.
                    name[127] = 0;
                    mOwner.SetHost(Utf16ToUtf8(name, 128).c_str(), 0);
                }
                host->release();
            }
        }
        AttachRunLoop(context);
        mInitialized = true;
        return kResultOk;
    });
}

tresult Vst3Component::terminate() noexcept {
    return Guarded("terminate", [&]() -> tresult {
        // The page closes first, while the timer and the handler are still in place for whatever
        // its hooks do. Clearing mInitialized at the end lets a later initialize attach again.
        ClosePageSide(true);
        DetachRunLoop();
        ReleaseHandler();
        mInitialized = false;
        return kResultOk;
    });
}

// Looks for a run loop in the context given to initialize, then in the one the factory holds, and
// keeps the first that accepts the timer. The reference obtained from the query stays in mRunLoop
// until DetachRunLoop.
void Vst3Component::AttachRunLoop(FUnknown* context) noexcept {
    if (mRunLoop != nullptr) return;
    FUnknown* sources[] = {context, Vst3Factory::CurrentHostContext()};
    for (FUnknown* source : sources) {
        if (source == nullptr) continue;
        void* loop = nullptr;
        if (source->queryInterface(IRunLoop::iid.bytes, &loop) != kResultOk || loop == nullptr) continue;
        auto* runLoop = static_cast<IRunLoop*>(loop);
        // Our own timers are stopped only after the host has accepted this one. Where no source
        // offers a usable run loop they keep running, so ticks and notices still arrive.
        if (runLoop->registerTimer(&mTimer, IPlugAPIBase::kIdleTimerPeriodMs) == kResultTrue) {
            mRunLoop = runLoop;
            // The host's timer now drives the idle tick and the notices.
            mOwner.StopIdleTimer();
            mOwner.mNoticeTimer.reset();
            return;
        }
        // This loop refused the timer, so the reference from its query is returned before the next
        // source is tried.
        runLoop->release();
    }
}

// The member is cleared before the host is called, so a nested call finds null and returns at
// once. The timer is unregistered while our reference still keeps the run loop alive.
void Vst3Component::DetachRunLoop() noexcept {
    if (mRunLoop == nullptr) return;
    IRunLoop* runLoop = mRunLoop;
    mRunLoop = nullptr;
    runLoop->unregisterTimer(&mTimer);
    runLoop->release();
}

void Vst3Component::ReleaseHandler() noexcept {
    if (mHandler == nullptr) return;
    IComponentHandler* handler = mHandler;
    mHandler = nullptr;
    handler->release();
}

// ---- IComponent ----------------------------------------------------------------------------------------

tresult Vst3Component::getControllerClassId(char* classId) noexcept {
    // Single component: hosts find the controller by queryInterface on this object.
    return kNotImplemented;
}

// Accepted and ignored: no mode changes anything here.
tresult Vst3Component::setIoMode(IoMode mode) noexcept { return kResultOk; }

int Vst3Component::DeclaredChannels(BusDirection dir) const noexcept {
    return mOwner.MaxNChannels(dir == BusDirections::kInput ? kInput : kOutput);
}

// There is at most one audio bus per direction, and none where the plug-in declares no channels,
// so an instrument without inputs reports 0 input buses. getBusInfo, activateBus and
// getBusArrangement use this count to validate their arguments, which also refuses non-audio media
// types and unknown directions.
int32 Vst3Component::getBusCount(MediaType type, BusDirection dir) noexcept {
    if (type != MediaTypes::kAudio) return 0;
    if (dir != BusDirections::kInput && dir != BusDirections::kOutput) return 0;
    return DeclaredChannels(dir) > 0 ? 1 : 0;
}

tresult Vst3Component::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) noexcept {
    if (IsNullAddress(&bus)) return kInvalidArgument;
    if (index != 0 || getBusCount(type, dir) != 1) return kInvalidArgument;
    const bool isInput = dir == BusDirections::kInput;
    bus.mediaType = MediaTypes::kAudio;
    bus.direction = dir;
    // Reports the arrangement now in force, not the widest one the plug-in declares, so the figure
    // can change after setBusArrangements.
    bus.channelCount = ChannelCountOf(isInput ? mInputArrangement : mOutputArrangement);
    CopyToUtf16(bus.name, 128, isInput ? "Input" : "Output");
    bus.busType = BusTypes::kMain;
    bus.flags = BusFlags::kDefaultActive;
    return kResultOk;
}

tresult Vst3Component::getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) noexcept {
    return kNotImplemented;
}

tresult Vst3Component::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) noexcept {
    if (index != 0 || getBusCount(type, dir) != 1) return kInvalidArgument;
    (dir == BusDirections::kInput ? mInputBusActive : mOutputBusActive) = state != 0;
    ConnectFromArrangements();
    return kResultOk;
}

// Must run after a change to an arrangement or to a bus's active flag, or the owner keeps working
// with the old channel counts. An inactive bus counts as 0 channels: stereo in and out with the
// input switched off connects 0 and 2.
void Vst3Component::ConnectFromArrangements() noexcept {
    mOwner.SetChannelConnections(mInputBusActive ? ChannelCountOf(mInputArrangement) : 0,
                                 mOutputBusActive ? ChannelCountOf(mOutputArrangement) : 0);
}

// Does the work of setActive. Activation needs an earlier successful setupProcessing; repeated
// calls in either direction succeed without running the hooks again.
tresult Vst3Component::Activate(TBool state) noexcept {
    return Guarded("setActive", [&]() -> tresult {
        if (state == 0) {
            // The exchange lets OnActivate(false) run once per activation, even if the host
            // deactivates twice.
            if (mActive.exchange(false)) mOwner.OnActivate(false);
            return kResultOk;
        }
        if (mActive.load()) return kResultOk;
        if (!mHasSetup) return kNotInitialized;
        // While mInActivation is set, RestartComponent queues its flags, so a latency change
        // reported during preparation does not ask the host to restart in the middle of its own
        // setActive call. The destructor clears the flag on early returns and exceptions as well.
        struct Scope {
            bool& flag;
            explicit Scope(bool& f) : flag(f) { flag = true; }
            ~Scope() { flag = false; }
        } activation(mInActivation);
        if (!mOwner.PrepareProcessing(mSetup.sampleRate, mSetup.maxSamplesPerBlock)) return kInvalidArgument;
        // Stored only once preparation has succeeded. process loads it with acquire order, so an
        // audio thread that sees true also sees what PrepareProcessing set up.
        mActive.store(true);
        mOwner.OnActivate(true);
        return kResultOk;
    });
}

tresult Vst3Component::setActive(TBool state) noexcept {
    // Runs to its end before a notice is sent, so a host that reacts by reading values at once
    // finds the instance already active.
    const tresult result = Activate(state);
    // A host may read its controls right after activating, with no tick between (Ardour's session load): a
    // values notice owed to it goes now. It asks for no reactivation, unlike the notices that wait above.
    if (result == kResultOk && state != 0) mOwner.ServiceValuesNotice();
    return result;
}

// The stream holds the plug-in's serialized state followed by the bypass flag as a 32-bit integer,
// and setState relies on that order. The chunk is complete before the first write, so a failure to
// serialize leaves the host's stream untouched.
tresult Vst3Component::getState(IBStream* state) noexcept {
    return Guarded("getState", [&]() -> tresult {
        if (state == nullptr) return kInvalidArgument;
        IByteChunk chunk;
        if (!mOwner.SerializeState(chunk)) return kInternalError;
        const std::int32_t bypass = mOwner.GetBypassed() ? 1 : 0;
        if (chunk.Put(&bypass) < 0) return kOutOfMemory;
        return WriteAll(state, chunk.GetData(), chunk.Size());
    });
}

tresult Vst3Component::setState(IBStream* state) noexcept {
    return Guarded("setState", [&]() -> tresult {
        if (state == nullptr) return kInvalidArgument;
        IByteChunk data;
        // The whole stream is taken in before any of it is applied, so a read that is refused
        // changes nothing in the plug-in.
        if (const tresult read = ReadAll(state, data); read != kResultOk) return read;

        // Keep what we have, so that a load that fails half-way can be undone.
        IByteChunk before;
        // The snapshot leaves out bypass, which needs no undoing because it is set only after the
        // new state has been accepted.
        const bool canUndo = mOwner.SerializeState(before);

        bool complete = false;
        std::int32_t bypass = 0;
        try {
            const int pos = mOwner.UnserializeState(data, 0);
            // The bypass flag is read where the plug-in's state ended, and it must be exactly 0 or
            // 1. Data that stops right after the plug-in's part therefore counts as incomplete and
            // is rolled back.
            complete = pos >= 0 && data.Get(&bypass, pos) >= 0 && (bypass == 0 || bypass == 1);
        } catch (...) {
            // Caught here and not left to Guarded, because the rollback below must still run after
            // an exception.
            complete = false;
        }
        if (!complete) {
            if (canUndo) mOwner.UnserializeState(before, 0);
            return kInvalidArgument;
        }
        // Values and bypass are both in place before the restore hook runs, so the hook sees the
        // finished state.
        mOwner.SetBypassed(bypass == 1);
        mOwner.OnRestoreState();
        return kResultOk;
    });
}

// ---- IAudioProcessor -----------------------------------------------------------------------------------

tresult Vst3Component::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                          int32 numOuts) noexcept {
    // Malformed arguments give kInvalidArgument, while a proposal that is well formed but
    // unsuitable gives kResultFalse. In either case the current arrangements stay as they are,
    // since both members are written only after the last check.
    return Guarded("setBusArrangements", [&]() -> tresult {
        if (numIns < 0 || numOuts < 0 || (numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr))
            return kInvalidArgument;
        // process uses the channel connections while active, so the host has to deactivate before
        // changing them.
        if (mActive.load()) return kResultFalse;
        if (numIns != getBusCount(MediaTypes::kAudio, BusDirections::kInput) ||
            numOuts != getBusCount(MediaTypes::kAudio, BusDirections::kOutput))
            return kResultFalse;
        const SpeakerArrangement in = numIns > 0 ? inputs[0] : SpeakerArr::kEmpty;
        const SpeakerArrangement out = numOuts > 0 ? outputs[0] : SpeakerArr::kEmpty;
        // The pair is judged by channel counts alone, so two speaker layouts of the same width are
        // treated alike.
        if (!mOwner.LegalIO(ChannelCountOf(in), ChannelCountOf(out))) return kResultFalse;
        mInputArrangement = in;
        mOutputArrangement = out;
        ConnectFromArrangements();
        return kResultTrue;
    });
}

tresult Vst3Component::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) noexcept {
    if (IsNullAddress(&arr)) return kInvalidArgument;
    if (index != 0 || getBusCount(MediaTypes::kAudio, dir) != 1) return kInvalidArgument;
    arr = dir == BusDirections::kInput ? mInputArrangement : mOutputArrangement;
    return kResultOk;
}

// Both widths are accepted because process picks the matching ProcessBuffers overload for each
// block.
tresult Vst3Component::canProcessSampleSize(int32 symbolicSampleSize) noexcept {
    return symbolicSampleSize == SymbolicSampleSizes::kSample32 || symbolicSampleSize == SymbolicSampleSizes::kSample64
               ? kResultTrue
               : kResultFalse;
}

uint32 Vst3Component::getLatencySamples() noexcept {
    // A negative latency is raised to 0 first; cast directly, -1 would reach the host as
    // 4294967295 samples.
    return static_cast<uint32>(std::max(mOwner.GetLatency(), 0));
}

// Only stores the setup; the preparation itself happens in Activate.
tresult Vst3Component::setupProcessing(ProcessSetup& setup) noexcept {
    if (IsNullAddress(&setup)) return kInvalidArgument;
    // process reads mSetup without a lock, so it must not change while the instance is active.
    if (mActive.load()) return kResultFalse;
    if (setup.symbolicSampleSize != SymbolicSampleSizes::kSample32 &&
        setup.symbolicSampleSize != SymbolicSampleSizes::kSample64)
        return kInvalidArgument;
    if (!std::isfinite(setup.sampleRate) || setup.sampleRate <= 0.0) return kInvalidArgument;
    // The accepted value becomes the limit against which process checks the length of incoming
    // blocks.
    if (setup.maxSamplesPerBlock < 1 || setup.maxSamplesPerBlock > IPlugVST3::kMaxBlockSize) return kInvalidArgument;
    mSetup = setup;
    mHasSetup = true;
    // The activation that follows reads it; each block's own mode then takes over.
    mOwner.SetRenderingOffline(setup.processMode == ProcessModes::kOffline);
    return kResultOk;
}

tresult Vst3Component::setProcessing(TBool state) noexcept { return kResultOk; }

// Applies the last point of each queue. For points 0.2 at sample 0 and 0.7 at sample 100, the
// parameter becomes 0.7 with offset 100. A queue that is missing, empty or unreadable is skipped
// and the others still apply.
void Vst3Component::ApplyParameterChanges(IParameterChanges* changes, int32 numSamples) noexcept {
    if (changes == nullptr) return;
    const int32 numQueues = changes->getParameterCount();
    // A 512-sample block gives 511, so a point placed at 600 is pulled back to 511. A block
    // without samples gives 0 instead of -1, which keeps the clamp's bounds in order.
    const int32 lastOffset = std::max<int32>(numSamples - 1, 0);
    for (int32 q = 0; q < numQueues; ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (queue == nullptr) continue;
        const int32 numPoints = queue->getPointCount();
        if (numPoints <= 0) continue;
        // The block is processed whole, so only where the queue ends matters; its offset goes with it.
        int32 offset = 0;
        ParamValue value = 0.0;
        if (queue->getPoint(numPoints - 1, offset, value) != kResultOk || !std::isfinite(value)) continue;
        value = std::clamp(value, 0.0, 1.0);
        offset = std::clamp(offset, int32{0}, lastOffset);
        // Plug-in parameters use their index as id, so once the bypass id is dealt with, a
        // comparison with NParams is enough. It is unsigned, and very large ids fail it before
        // they are cast to int.
        const ParamID id = queue->getParameterId();
        if (id == IPlugVST3::kBypassParamId)
            mOwner.SetBypassed(value >= 0.5);
        else if (id < static_cast<ParamID>(mOwner.NParams()))
            mOwner.SetParameterValueFromHost(static_cast<int>(id), value, offset);
    }
}

// Starts from the time information of the previous block and overwrites what the host marks as
// valid, so tempo, position or time signature keep their last values when a flag is missing.
// Without a context only the transport is marked as stopped.
void Vst3Component::ApplyTimeInfo(const ProcessContext* context) noexcept {
    ITimeInfo time = mOwner.GetTimeInfo();
    if (context == nullptr) {
        time.transportIsRunning = false;
        mOwner.SetTimeInfo(time);
        return;
    }
    const uint32 state = context->state;
    time.samplePos = static_cast<double>(context->projectTimeSamples);
    time.transportIsRunning = (state & ProcessContextFlags::kPlaying) != 0;
    time.transportLoopEnabled = (state & ProcessContextFlags::kCycleActive) != 0;
    // The flag says that the host filled the field in. The value is still tested, so a tempo of 0
    // or NaN leaves the previous one standing.
    if ((state & ProcessContextFlags::kTempoValid) != 0 && std::isfinite(context->tempo) && context->tempo > 0.0)
        time.tempo = context->tempo;
    if ((state & ProcessContextFlags::kProjectTimeMusicValid) != 0 && std::isfinite(context->projectTimeMusic))
        time.ppqPos = context->projectTimeMusic;
    if ((state & ProcessContextFlags::kBarPositionValid) != 0 && std::isfinite(context->barPositionMusic))
        time.lastBar = context->barPositionMusic;
    if ((state & ProcessContextFlags::kTimeSigValid) != 0 && context->timeSigNumerator > 0 &&
        context->timeSigDenominator > 0) {
        time.numerator = context->timeSigNumerator;
        time.denominator = context->timeSigDenominator;
    }
    mOwner.SetTimeInfo(time);
}

// Audio thread: no allocation, no lock, no log. A refused block touches neither the instance nor the
// host's buffers.
tresult Vst3Component::process(ProcessData& data) noexcept {
    try {
        if (IsNullAddress(&data)) return kInvalidArgument;
        const bool is64 = data.symbolicSampleSize == SymbolicSampleSizes::kSample64;
        if (!is64 && data.symbolicSampleSize != SymbolicSampleSizes::kSample32) return kInvalidArgument;
        if (data.numSamples < 0 || data.numInputs < 0 || data.numOutputs < 0) return kInvalidArgument;
        if ((data.numInputs > 0 && data.inputs == nullptr) || (data.numOutputs > 0 && data.outputs == nullptr))
            return kInvalidArgument;
        // Pairs with the store in Activate; mSetup may be read only after this check has passed.
        if (!mActive.load(std::memory_order_acquire)) return kNotInitialized;
        if (data.numSamples > mSetup.maxSamplesPerBlock) return kInvalidArgument;
        // Negative counts are refused here because the mask shift further down and the channel
        // copies assume a count of at least 0.
        for (int32 b = 0; b < data.numInputs; ++b)
            if (data.inputs[b].numChannels < 0) return kInvalidArgument;
        for (int32 b = 0; b < data.numOutputs; ++b)
            if (data.outputs[b].numChannels < 0) return kInvalidArgument;

        // Comes before the return for empty blocks, because hosts send blocks of 0 samples just to
        // deliver parameter changes.
        ApplyParameterChanges(data.inputParameterChanges, data.numSamples);
        if (data.numSamples == 0) return kResultOk;
        ApplyTimeInfo(data.processContext);
        mOwner.SetRenderingOffline(data.processMode == ProcessModes::kOffline);

        // Picks the pointer list that matches the sample size and returns it untyped, so the
        // channel gathering and silencing below are written once for both widths.
        auto channelList = [is64](const AudioBusBuffers& bus) -> void* const* {
            return is64 ? reinterpret_cast<void* const*>(bus.channelBuffers64)
                        : reinterpret_cast<void* const*>(bus.channelBuffers32);
        };
        // Local copies of the channel pointers, null where nothing is filled in. A first bus with
        // more channels than the array holds is cut to its size, and one without a channel list
        // counts as 0 channels.
        void* in[kMaxBusChannels] = {};
        void* out[kMaxBusChannels] = {};
        int numIn = 0, numOut = 0;
        if (data.numInputs > 0 && channelList(data.inputs[0]) != nullptr) {
            numIn = std::min<int>(data.inputs[0].numChannels, kMaxBusChannels);
            std::copy_n(channelList(data.inputs[0]), numIn, in);
        }
        if (data.numOutputs > 0 && channelList(data.outputs[0]) != nullptr) {
            numOut = std::min<int>(data.outputs[0].numChannels, kMaxBusChannels);
            std::copy_n(channelList(data.outputs[0]), numOut, out);
        }

        const bool processed =
            is64 ? mOwner.ProcessBuffers(reinterpret_cast<double* const*>(in), numIn,
                                         reinterpret_cast<double* const*>(out), numOut, data.numSamples)
                 : mOwner.ProcessBuffers(reinterpret_cast<float* const*>(in), numIn,
                                         reinterpret_cast<float* const*>(out), numOut, data.numSamples);
        // Cleared so that a flag left over from the host cannot mark freshly written output as
        // silent.
        if (data.numOutputs > 0) data.outputs[0].silenceFlags = 0;

        // Buses this plug-in does not declare carry silence.
        const std::size_t sampleBytes = is64 ? sizeof(double) : sizeof(float);
        // Starts at 1 because bus 0 was handled by ProcessBuffers above.
        for (int32 b = 1; b < data.numOutputs; ++b) {
            void* const* list = channelList(data.outputs[b]);
            if (list == nullptr) continue;
            for (int32 ch = 0; ch < data.outputs[b].numChannels; ++ch)
                if (list[ch] != nullptr) std::memset(list[ch], 0, sampleBytes * std::size_t(data.numSamples));
            // One bit per silent channel: 2 channels give (1 << 2) - 1 = 3. From 64 channels on
            // the full mask is used, as a shift by 64 is undefined.
            data.outputs[b].silenceFlags = data.outputs[b].numChannels >= 64
                                               ? ~uint64{0}
                                               : (uint64{1} << data.outputs[b].numChannels) - 1;
        }
        return processed ? kResultOk : kInternalError;
    } catch (...) {
        // Writing to stderr here could stall the audio thread, so the failure is only noted;
        // ServiceHostNotices prints the line later.
        mOwner.mAudioFault.store(true, std::memory_order_relaxed);
        return kInternalError;
    }
}

uint32 Vst3Component::getTailSamples() noexcept {
    // An endless tail has a marker value of its own in the interface, since no sample count could
    // express it.
    return mOwner.GetTailIsInfinite() ? kInfiniteTail : static_cast<uint32>(mOwner.GetTailSize());
}

// ---- IProcessContextRequirements -----------------------------------------------------------------------

uint32 Vst3Component::getProcessContextRequirements() noexcept {
    // What the kit's time information carries.
    return ContextRequirements::kNeedTempo | ContextRequirements::kNeedTransportState |
           ContextRequirements::kNeedProjectTimeMusic | ContextRequirements::kNeedBarPositionMusic |
           ContextRequirements::kNeedTimeSignature;
}

// ---- IEditController -----------------------------------------------------------------------------------

// The component's setState has already restored this same object; reading the bytes again would only run
// every restore hook a second time.
tresult Vst3Component::setComponentState(IBStream* state) noexcept {
    return state != nullptr ? kResultOk : kInvalidArgument;
}

// The controller has no state of its own.
tresult Vst3Component::setControllerState(IBStream* state) noexcept {
    return state != nullptr ? kResultOk : kInvalidArgument;
}

tresult Vst3Component::getControllerState(IBStream* state) noexcept {
    return state != nullptr ? kResultOk : kInvalidArgument;
}

// The extra entry is bypass, which takes the last index: with 8 plug-in parameters, indices 0 to 7
// are theirs and 8 is bypass.
int32 Vst3Component::getParameterCount() noexcept { return mOwner.NParams() + 1; }

// Takes a position in the list, not an id. The two agree for plug-in parameters, whereas bypass
// sits at index NParams under its own kBypassParamId.
tresult Vst3Component::getParameterInfo(int32 paramIndex, ParameterInfo& info) noexcept {
    return Guarded("getParameterInfo", [&]() -> tresult {
        if (IsNullAddress(&info) || paramIndex < 0 || paramIndex > mOwner.NParams()) return kInvalidArgument;
        // Filled in locally and copied at the end, so a call that fails or throws leaves the
        // host's structure unchanged.
        ParameterInfo out{};
        out.unitId = kRootUnitId;
        if (paramIndex == mOwner.NParams()) {
            out.id = IPlugVST3::kBypassParamId;
            CopyToUtf16(out.title, 128, "Bypass");
            CopyToUtf16(out.shortTitle, 128, "Bypass");
            out.stepCount = 1;
            out.defaultNormalizedValue = 0.0;
            out.flags = ParameterFlags::kCanAutomate | ParameterFlags::kIsBypass;
        } else {
            const IParam& param = *mOwner.GetParam(paramIndex);
            out.id = static_cast<ParamID>(paramIndex);
            CopyToUtf16(out.title, 128, param.GetName());
            CopyToUtf16(out.shortTitle, 128, param.GetName());
            CopyToUtf16(out.units, 128, param.GetLabel());
            out.stepCount = StepCountOf(param);
            out.defaultNormalizedValue = param.GetDefaultNormalized();
            out.flags = param.GetCanAutomate() ? ParameterFlags::kCanAutomate : ParameterFlags::kNoFlags;
            if (param.Type() == IParam::kTypeEnum) out.flags |= ParameterFlags::kIsList;
        }
        info = out;
        return kResultOk;
    });
}

tresult Vst3Component::getParamStringByValue(ParamID id, ParamValue valueNormalized, char16* string) noexcept {
    return Guarded("getParamStringByValue", [&]() -> tresult {
        // The interface gives no size for the text; the caller must provide the 128 units of a
        // String128, which is the limit passed to CopyToUtf16.
        if (string == nullptr || !std::isfinite(valueNormalized)) return kInvalidArgument;
        const double normalized = std::clamp(valueNormalized, 0.0, 1.0);
        if (id == IPlugVST3::kBypassParamId) {
            CopyToUtf16(string, 128, normalized >= 0.5 ? "on" : "off");
            return kResultOk;
        }
        // Ids from 0x80000000 up do not fit an int, so they become -1, an index that no parameter
        // has, and end in the null check. The lookups by id in the methods below do the same.
        const IParam* param = mOwner.GetParam(id < 0x80000000u ? static_cast<int>(id) : -1);
        if (param == nullptr) return kInvalidArgument;
        // Formats the value that was asked about, not the parameter's current one, so a host can
        // label arbitrary points of an automation lane.
        CopyToUtf16(string, 128, param->GetDisplay(param->FromNormalized(normalized)));
        return kResultOk;
    });
}

tresult Vst3Component::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) noexcept {
    return Guarded("getParamValueByString", [&]() -> tresult {
        if (string == nullptr || IsNullAddress(&valueNormalized)) return kInvalidArgument;
        const std::string text = Utf16ToUtf8(string, kMaxInputTextUnits);
        if (id == IPlugVST3::kBypassParamId) {
            // The words must match exactly: "on" gives 1.0, while "On" is answered with
            // kResultFalse and leaves valueNormalized alone.
            if (text == "on" || text == "1") valueNormalized = 1.0;
            else if (text == "off" || text == "0") valueNormalized = 0.0;
            else return kResultFalse;
            return kResultOk;
        }
        const IParam* param = mOwner.GetParam(id < 0x80000000u ? static_cast<int>(id) : -1);
        if (param == nullptr) return kInvalidArgument;
        double value = 0.0;
        // The text is parsed as a plain value and then normalized. Text the parameter cannot read
        // is reported as kResultFalse, with the output untouched.
        if (!param->StringToValue(text, value)) return kResultFalse;
        valueNormalized = param->ToNormalized(value);
        return kResultOk;
    });
}

// The return type leaves no room for an error code, so an unknown id yields 0.0. The two methods
// that follow do likewise.
ParamValue Vst3Component::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) noexcept {
    if (id == IPlugVST3::kBypassParamId) return valueNormalized >= 0.5 ? 1.0 : 0.0;
    const IParam* param = mOwner.GetParam(id < 0x80000000u ? static_cast<int>(id) : -1);
    return param != nullptr ? param->FromNormalized(valueNormalized) : 0.0;
}

ParamValue Vst3Component::plainParamToNormalized(ParamID id, ParamValue plainValue) noexcept {
    if (id == IPlugVST3::kBypassParamId) return plainValue >= 0.5 ? 1.0 : 0.0;
    const IParam* param = mOwner.GetParam(id < 0x80000000u ? static_cast<int>(id) : -1);
    // Constrain works on the plain value, so it has to come before the conversion to the 0..1
    // scale.
    return param != nullptr ? param->ToNormalized(param->Constrain(plainValue)) : 0.0;
}

ParamValue Vst3Component::getParamNormalized(ParamID id) noexcept {
    if (id == IPlugVST3::kBypassParamId) return mOwner.GetBypassed() ? 1.0 : 0.0;
    const IParam* param = mOwner.GetParam(id < 0x80000000u ? static_cast<int>(id) : -1);
    return param != nullptr ? param->GetNormalized() : 0.0;
}

tresult Vst3Component::setParamNormalized(ParamID id, ParamValue value) noexcept {
    return Guarded("setParamNormalized", [&]() -> tresult {
        if (!std::isfinite(value)) return kInvalidArgument;
        value = std::clamp(value, 0.0, 1.0);
        if (id == IPlugVST3::kBypassParamId) {
            mOwner.SetBypassed(value >= 0.5);
            return kResultOk;
        }
        // An unsigned comparison, so ids too large for an int are refused before the cast.
        if (id >= static_cast<ParamID>(mOwner.NParams())) return kInvalidArgument;
        // The offset of -1 says that the change has no position in a block, unlike the offsets of
        // 0 and up from ApplyParameterChanges.
        return mOwner.SetParameterValueFromHost(static_cast<int>(id), value, -1) ? kResultOk : kInvalidArgument;
    });
}

tresult Vst3Component::setComponentHandler(IComponentHandler* handler) noexcept {
    if (handler == mHandler) return kResultOk;
    // The new reference is taken before the old handler is released. Null is a valid argument and
    // just drops the current handler.
    if (handler != nullptr) handler->addRef();
    ReleaseHandler();
    mHandler = handler;
    // The host reads its controls' first values from the parameter information (the declared defaults), while
    // the plug-in's first preset has moved them. It hears so once it has set up its controls: at the next tick
    // or the end of the next activation, not inside this call.
    if (handler != nullptr)
        mOwner.mPendingRestartFlags.fetch_or(RestartFlags::kParamValuesChanged, std::memory_order_relaxed);
    return kResultOk;
}

IPlugView* Vst3Component::createView(FIDString name) noexcept {
    if (name == nullptr) return nullptr;
    return GuardedValue<IPlugView*>("createView", nullptr, [&] { return mOwner.CreateView(name); });
}

// ---- INuvelPageBridge ------------------------------------------------------------------------------------

bool Vst3Component::PageCallAllowed() const noexcept { return !mInPageSink && mOwner.IsOnUIThread(); }

// With runHooks the page is closed through CloseLineBridge; without it the view is only detached,
// as needed when opening failed or the plug-in class is already destroyed. The sink goes last
// because the bridge's script callback uses it, and it is released even if closing throws. Calling
// this with no page open is harmless.
void Vst3Component::ClosePageSide(bool runHooks) noexcept {
    try {
        if (HasLineBridge(mOwner)) {
            if (runHooks) CloseLineBridge(mOwner);
            else mOwner.DetachWebView();
        }
    } catch (...) {
        LogEntryFailure("closePage");
    }
    if (mPageSink == nullptr) return;
    INuvelPageSink* sink = mPageSink;
    mPageSink = nullptr;
    sink->release();
}

tresult Vst3Component::openPage(INuvelPageSink* sink) noexcept {
    if (sink == nullptr) return kInvalidArgument;
    // One page at a time, on the UI thread, and not from within a script the sink is evaluating.
    if (!PageCallAllowed() || mPageSink != nullptr || mOwner.GetWebView() != nullptr) return kResultFalse;
    sink->addRef();
    // Stored before the bridge opens, so a script sent during opening already finds its sink.
    mPageSink = sink;
    const tresult result = Guarded("openPage", [&]() -> tresult {
        const bool opened = OpenLineBridge(mOwner, [this](std::string_view script) {
            // Scripts that arrive after ClosePageSide has cleared the sink are dropped.
            if (mPageSink == nullptr) return;
            // While the sink evaluates a script, mInPageSink makes PageCallAllowed refuse the page
            // calls, so a sink that calls straight back gets kResultFalse instead of re-entering
            // the plug-in.
            struct Scope {
                bool& flag;
                explicit Scope(bool& f) : flag(f) { flag = true; }
                ~Scope() { flag = false; }
            } inSink(mInPageSink);
            mPageSink->evaluateScript(script.data(), static_cast<int64>(script.size()));
        });
        return opened ? kResultOk : kResultFalse;
    });
    // Undoes a partial opening, including the reference to the sink, so the host may try again.
    // Hooks are skipped because the page never finished opening.
    if (result != kResultOk) ClosePageSide(false);
    return result;
}

tresult Vst3Component::deliverMessage(const char8* json, int64 numBytes) noexcept {
    if (numBytes < 0 || (json == nullptr && numBytes > 0)) return kInvalidArgument;
    if (!PageCallAllowed() || mPageSink == nullptr || !HasLineBridge(mOwner)) return kResultFalse;
    return Guarded("deliverMessage", [&]() -> tresult {
        // The length comes from numBytes, so the text needs no terminator. An empty message may
        // come with a null pointer, which is why the view is not built from json in that case.
        const std::string_view text = numBytes > 0 ? std::string_view(json, static_cast<std::size_t>(numBytes))
                                                   : std::string_view();
        return mOwner.OnMessageFromWebView(text) ? kResultOk : kResultFalse;
    });
}

// Lets a page host drive the tick itself, with the same two steps as Timer::onTimer.
tresult Vst3Component::idle() noexcept {
    if (!PageCallAllowed()) return kResultFalse;
    return Guarded("idle", [&]() -> tresult {
        mOwner.ServiceHostNotices();
        mOwner.OnIdleTick();
        return kResultOk;
    });
}

tresult Vst3Component::closePage() noexcept {
    // Closing a page that is not open, or closing it a second time, is answered with kResultFalse.
    if (!PageCallAllowed() || mPageSink == nullptr) return kResultFalse;
    ClosePageSide(true);
    return kResultOk;
}

} // namespace vst3

// ---- IPlugVST3 -------------------------------------------------------------------------------------------

IPlugVST3::IPlugVST3(const PluginConfig& config)
    : IPlugAPIBase(config, kAPIVST3),
      mNoticeTimer(IdleTimer::Create([this] { ServiceHostNotices(); }, kIdleTimerPeriodMs)) {
    const int maxIn = MaxNChannels(kInput);
    const int maxOut = MaxNChannels(kOutput);
    // The widest listed layout until the host chooses one.
    int in = maxIn, out = maxOut;
    // The two maxima may come from different layouts: with 1 in, 2 out and 2 in, 1 out listed,
    // they give 2 and 2. If LegalIO refuses the pair, the last listed layout is used, here 2 in
    // and 1 out.
    if (!LegalIO(in, out) && !GetChannelIOConfigs().empty()) {
        in = GetChannelIOConfigs().back().numInputs;
        out = GetChannelIOConfigs().back().numOutputs;
    }
    mComponent.mInputArrangement = vst3::ArrangementOf(in);
    mComponent.mOutputArrangement = vst3::ArrangementOf(out);
    mComponent.ConnectFromArrangements();
}

IPlugVST3::~IPlugVST3() {
    // The plug-in class is gone already: no page hook may run now.
    mComponent.ClosePageSide(false);
    // The host holds a pointer to mTimer until it is unregistered, so this must happen before the
    // component's memory goes, including when the host never called terminate.
    mComponent.DetachRunLoop();
    mComponent.ReleaseHandler();
}

// Calls the host at once when that is allowed and otherwise leaves the flags for a later tick.
// Queued flags are merged, so two latency changes before the next tick cause one restart. On the
// direct path a request made without a handler is dropped.
void IPlugVST3::RestartComponent(std::int32_t flags) {
    if (IsOnUIThread() && !mComponent.mInActivation) {
        if (vst3::IComponentHandler* handler = mComponent.mHandler) handler->restartComponent(flags);
    } else {
        mPendingRestartFlags.fetch_or(flags, std::memory_order_relaxed);
    }
}

void IPlugVST3::ServiceValuesNotice() {
    // Checked before the flag is taken, so without a handler the notice stays pending instead of
    // being lost.
    if (!IsOnUIThread() || mComponent.mHandler == nullptr) return;
    // Clears this one bit and returns the flags as they were. If latency and values are both
    // pending, the values notice goes out now and the latency flag waits for ServiceHostNotices.
    const std::int32_t pending =
        mPendingRestartFlags.fetch_and(~vst3::RestartFlags::kParamValuesChanged, std::memory_order_relaxed);
    if ((pending & vst3::RestartFlags::kParamValuesChanged) != 0)
        mComponent.mHandler->restartComponent(vst3::RestartFlags::kParamValuesChanged);
}

void IPlugVST3::ServiceHostNotices() {
    // The exchange resets the mark, so a run of failing blocks leaves one line per tick and not
    // one per block.
    if (mAudioFault.exchange(false, std::memory_order_relaxed))
        std::fputs("NUVEL VST 3: process failed with an exception\n", stderr);
    // Takes the flags and clears them in one step; a flag that the audio thread sets just
    // afterwards survives for the next tick.
    const std::int32_t flags = mPendingRestartFlags.exchange(0, std::memory_order_relaxed);
    if (flags != 0) {
        if (vst3::IComponentHandler* handler = mComponent.mHandler) handler->restartComponent(flags);
    }
}

// Host callbacks belong to the UI thread; an edit reported from elsewhere is not passed on.
void IPlugVST3::InformHostOfParamChange(int paramIdx, double normalizedValue) {
    vst3::IComponentHandler* handler = mComponent.mHandler;
    if (handler != nullptr && ValidParamIdx(paramIdx) && IsOnUIThread())
        handler->performEdit(static_cast<vst3::ParamID>(paramIdx), normalizedValue);
}

// Opens an edit gesture. VST 3 expects beginEdit, then performEdit calls, then endEdit for the
// same id, so that the host can record the movement as one touch. Callers must pair this with
// EndInformHostOfParamChange.
void IPlugVST3::BeginInformHostOfParamChange(int paramIdx) {
    vst3::IComponentHandler* handler = mComponent.mHandler;
    if (handler != nullptr && ValidParamIdx(paramIdx) && IsOnUIThread())
        handler->beginEdit(static_cast<vst3::ParamID>(paramIdx));
}

void IPlugVST3::EndInformHostOfParamChange(int paramIdx) {
    vst3::IComponentHandler* handler = mComponent.mHandler;
    if (handler != nullptr && ValidParamIdx(paramIdx) && IsOnUIThread())
        handler->endEdit(static_cast<vst3::ParamID>(paramIdx));
}

void IPlugVST3::InformHostOfLatencyChange(int latencySamples) {
    // The figure itself is not sent: the host fetches it through getLatencySamples. That may
    // happen inside this call, so GetLatency must already return the new value.
    RestartComponent(vst3::RestartFlags::kLatencyChanged);
}

// The interface has no flag of the tail's own; a latency restart is where hosts read the processor's figures again.
void IPlugVST3::InformHostOfTailChange() { RestartComponent(vst3::RestartFlags::kLatencyChanged); }

// Names no single parameter; the host is told to read the values again, which it does through
// getParamNormalized.
void IPlugVST3::InformHostOfPresetChange() { RestartComponent(vst3::RestartFlags::kParamValuesChanged); }

} // namespace nuvel
