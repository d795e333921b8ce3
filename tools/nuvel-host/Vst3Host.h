#pragma once
// The host side of the VST 3 interface: the objects a plug-in calls back into. They live as long as the host
// needs them and are owned by it; their reference counts are kept for the plug-in's sake but never delete them
// (a plug-in that releases one reference too many cannot free host memory).
//
//   Vst3HostContext       the context given to initialize and setHostContext: IHostApplication ("nuvel-host";
//                         creates nothing) and IRunLoop, whose timers the host ticks when it idles (the kit drives
//                         its idle hook from them, on Linux and Windows alike; there is no message loop here)
//   Vst3ComponentHandler  records edits and restart requests; edits become parameter changes, and every gesture
//                         (begin, perform, end edit) is kept for PluginInstance::TakeReportedEdits
//   Vst3MemoryStream      state in and out, over ByteStream (bounded reads, capped writes)
//   Vst3ParameterChanges  queues of parameter points for one process call, fixed capacity, no allocation once built
//   Vst3EventList         always empty
//   Vst3PageSink          the page bridge's sink: hands each script the plug-in evaluates to a function
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/vst3/Vst3Abi.h"
#include "kit/vst3/Vst3PageBridge.h"
#include "tools/nuvel-host/ByteStream.h"
#include "tools/nuvel-host/PluginInstance.h"

namespace nuvel::host {

// "kResultOk", "kNoInterface" ... or the number.
std::string ResultText(vst3::tresult result);

// Reference counting shared by the host objects: counts, never deletes.
class HostRefCount {
public:
    vst3::uint32 Add() noexcept { return ++mCount; }
    vst3::uint32 Release() noexcept { return mCount > 0 ? --mCount : 0; }
    vst3::uint32 Count() const noexcept { return mCount; }

private:
    std::atomic<vst3::uint32> mCount{1};
};

bool SameId(const vst3::TUID a, const vst3::Uid& b) noexcept;

class Vst3HostContext final : public vst3::IHostApplication, public vst3::IRunLoop {
public:
    ~Vst3HostContext();
    vst3::FUnknown* AsUnknown() noexcept { return static_cast<vst3::IHostApplication*>(this); }
    // One tick of every registered timer, in registration order (a timer removed by an earlier one is skipped).
    void TickTimers();
    // Drops what plug-ins left registered; called before their library is unloaded.
    void ReleaseHandlers() noexcept;

    vst3::tresult NUVEL_VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 NUVEL_VST3_CALL addRef() override { return mRefs.Add(); }
    vst3::uint32 NUVEL_VST3_CALL release() override { return mRefs.Release(); }
    vst3::tresult NUVEL_VST3_CALL getName(vst3::char16* name) override;
    vst3::tresult NUVEL_VST3_CALL createInstance(char* cid, char* iid, void** obj) override;
    // File descriptors are kept but never watched: this host has no event loop (and shows no editor).
    vst3::tresult NUVEL_VST3_CALL registerEventHandler(vst3::IEventHandler* handler, vst3::FileDescriptor fd) override;
    vst3::tresult NUVEL_VST3_CALL unregisterEventHandler(vst3::IEventHandler* handler) override;
    vst3::tresult NUVEL_VST3_CALL registerTimer(vst3::ITimerHandler* handler, vst3::TimerInterval milliseconds) override;
    vst3::tresult NUVEL_VST3_CALL unregisterTimer(vst3::ITimerHandler* handler) override;

private:
    HostRefCount mRefs;
    std::vector<vst3::ITimerHandler*> mTimers;     // one reference each
    std::vector<vst3::IEventHandler*> mEventHandlers; // one reference each
};

// One parameter's points within a block, in increasing offset order.
class Vst3ParamValueQueue final : public vst3::IParamValueQueue {
public:
    static constexpr int kMaxPoints = 64;
    Vst3ParamValueQueue() { mPoints.reserve(kMaxPoints); }
    void Reset(vst3::ParamID id) noexcept { mId = id; mPoints.clear(); }

    vst3::tresult NUVEL_VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 NUVEL_VST3_CALL addRef() override { return mRefs.Add(); }
    vst3::uint32 NUVEL_VST3_CALL release() override { return mRefs.Release(); }
    vst3::ParamID NUVEL_VST3_CALL getParameterId() override { return mId; }
    vst3::int32 NUVEL_VST3_CALL getPointCount() override { return static_cast<vst3::int32>(mPoints.size()); }
    vst3::tresult NUVEL_VST3_CALL getPoint(vst3::int32 index, vst3::int32& sampleOffset, vst3::ParamValue& value) override;
    // A point at an offset already present replaces it; beyond kMaxPoints the point is refused.
    vst3::tresult NUVEL_VST3_CALL addPoint(vst3::int32 sampleOffset, vst3::ParamValue value, vst3::int32& index) override;

private:
    struct Point {
        vst3::int32 offset;
        vst3::ParamValue value;
    };
    HostRefCount mRefs;
    vst3::ParamID mId = vst3::kNoParamId;
    std::vector<Point> mPoints;
};

class Vst3ParameterChanges final : public vst3::IParameterChanges {
public:
    explicit Vst3ParameterChanges(int maxQueues);
    void Clear() noexcept { mNumUsed = 0; }
    // Host side: the last point wins when one offset is given twice. False when the capacity is used up.
    bool Add(vst3::ParamID id, vst3::int32 sampleOffset, vst3::ParamValue value);

    vst3::tresult NUVEL_VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 NUVEL_VST3_CALL addRef() override { return mRefs.Add(); }
    vst3::uint32 NUVEL_VST3_CALL release() override { return mRefs.Release(); }
    vst3::int32 NUVEL_VST3_CALL getParameterCount() override { return mNumUsed; }
    vst3::IParamValueQueue* NUVEL_VST3_CALL getParameterData(vst3::int32 index) override;
    vst3::IParamValueQueue* NUVEL_VST3_CALL addParameterData(const vst3::ParamID& id, vst3::int32& index) override;

private:
    HostRefCount mRefs;
    std::vector<Vst3ParamValueQueue> mQueues;
    vst3::int32 mNumUsed = 0;
};

class Vst3EventList final : public vst3::IEventList {
public:
    vst3::tresult NUVEL_VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 NUVEL_VST3_CALL addRef() override { return mRefs.Add(); }
    vst3::uint32 NUVEL_VST3_CALL release() override { return mRefs.Release(); }
    vst3::int32 NUVEL_VST3_CALL getEventCount() override { return 0; }
    vst3::tresult NUVEL_VST3_CALL getEvent(vst3::int32 index, vst3::Event& e) override;
    vst3::tresult NUVEL_VST3_CALL addEvent(vst3::Event& e) override { return vst3::kResultFalse; }

private:
    HostRefCount mRefs;
};

class Vst3MemoryStream final : public vst3::IBStream {
public:
    Vst3MemoryStream() = default;
    explicit Vst3MemoryStream(std::string_view bytes) : mStream(bytes) {}
    explicit Vst3MemoryStream(int64_t capBytes) : mStream(capBytes) {}

    const std::string& Bytes() const noexcept { return mStream.Bytes(); }
    vst3::uint32 RefCount() const noexcept { return mRefs.Count(); }

    vst3::tresult NUVEL_VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 NUVEL_VST3_CALL addRef() override { return mRefs.Add(); }
    vst3::uint32 NUVEL_VST3_CALL release() override { return mRefs.Release(); }
    vst3::tresult NUVEL_VST3_CALL read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
    vst3::tresult NUVEL_VST3_CALL write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
    vst3::tresult NUVEL_VST3_CALL seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
    vst3::tresult NUVEL_VST3_CALL tell(vst3::int64* pos) override;

private:
    HostRefCount mRefs;
    ByteStream mStream;
};

class Vst3ComponentHandler final : public vst3::IComponentHandler, public vst3::IComponentHandler2 {
public:
    struct Edit {
        vst3::ParamID id;
        vst3::ParamValue value;
    };

    // Edits made since the last call, in order; the caller forwards them to the processing side.
    std::vector<Edit> TakeEdits();
    // Begin, perform and end edit calls since the last call, in order.
    std::vector<ReportedEdit> TakeReported();
    vst3::int32 TakeRestartFlags() noexcept { return mRestartFlags.exchange(0); }

    vst3::tresult NUVEL_VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 NUVEL_VST3_CALL addRef() override { return mRefs.Add(); }
    vst3::uint32 NUVEL_VST3_CALL release() override { return mRefs.Release(); }
    vst3::tresult NUVEL_VST3_CALL beginEdit(vst3::ParamID id) override;
    vst3::tresult NUVEL_VST3_CALL performEdit(vst3::ParamID id, vst3::ParamValue valueNormalized) override;
    vst3::tresult NUVEL_VST3_CALL endEdit(vst3::ParamID id) override;
    vst3::tresult NUVEL_VST3_CALL restartComponent(vst3::int32 flags) override;
    vst3::tresult NUVEL_VST3_CALL setDirty(vst3::TBool state) override;
    vst3::tresult NUVEL_VST3_CALL requestOpenEditor(vst3::FIDString name) override;
    vst3::tresult NUVEL_VST3_CALL startGroupEdit() override { return vst3::kResultOk; }
    vst3::tresult NUVEL_VST3_CALL finishGroupEdit() override { return vst3::kResultOk; }

private:
    static constexpr size_t kMaxPendingEdits = 65536;
    void Report(ReportedEdit::Kind kind, vst3::ParamID id, vst3::ParamValue value);

    HostRefCount mRefs;
    std::vector<Edit> mEdits;
    std::vector<ReportedEdit> mReported;
    std::atomic<vst3::int32> mRestartFlags{0};
};

class Vst3PageSink final : public vst3::INuvelPageSink {
public:
    explicit Vst3PageSink(std::function<void(std::string_view)> onScript) : mOnScript(std::move(onScript)) {}

    vst3::tresult NUVEL_VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 NUVEL_VST3_CALL addRef() override { return mRefs.Add(); }
    vst3::uint32 NUVEL_VST3_CALL release() override { return mRefs.Release(); }
    vst3::tresult NUVEL_VST3_CALL evaluateScript(const vst3::char8* text, vst3::int64 numBytes) override;

private:
    HostRefCount mRefs;
    std::function<void(std::string_view)> mOnScript;
};

} // namespace nuvel::host
