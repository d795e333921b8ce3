/*
 * Each object derives from StackObject, which answers queryInterface and counts references but
 * never deletes, so a test can declare one as a local and pass its address to the plug-in.
 * MemoryStream moves state bytes through one position shared by reading and writing, so bytes just
 * written must be rewound or sought before they can be read back. ParameterChanges owns the
 * ValueQueues that a test fills before a process call. RecordingHandler appends edits and restarts
 * in call order for the test to inspect afterwards. Nothing here locks.
 */
#pragma once
// Host-side objects for driving a VST 3 plug-in in-process: a memory stream, parameter change queues, and a
// component handler that records what the plug-in asks of the host. They live on the test's stack; their
// reference counts only count.

#include "kit/vst3/Vst3Abi.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

namespace nuvel::vst3::testing {

// The count starts at 1 for the test itself, so a test can compare mRefs before and after a call
// to see whether the plug-in kept a reference. Reaching 0 destroys nothing.
template <class Interface>
class StackObject : public Interface {
public:
    tresult NUVEL_VST3_CALL queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        // With Interface = FUnknown both tests compare the same id, so StackObject<FUnknown>
        // serves as a bare host context.
        if (FUnknown::iid.Matches(iid) || Interface::iid.Matches(iid)) {
            *obj = static_cast<Interface*>(this);
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 NUVEL_VST3_CALL addRef() override { return ++mRefs; }
    uint32 NUVEL_VST3_CALL release() override { return --mRefs; }
    uint32 mRefs = 1;
};

// A seekable byte stream. `maxChunk` limits each read and write, as some hosts' streams do.
class MemoryStream final : public StackObject<IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> bytes) : mBytes(std::move(bytes)) {}

    tresult NUVEL_VST3_CALL read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        if (numBytesRead) *numBytesRead = 0;
        if (buffer == nullptr || numBytes < 0) return kInvalidArgument;
        // Negative when seek has moved past the end: 10 bytes at position 12 give -2, which the
        // next line turns into a read of 0 bytes.
        const std::int64_t left = static_cast<std::int64_t>(mBytes.size()) - mPos;
        // With 10 bytes, position 8, a request for 16 and maxChunk 3, n is min(16, 2, 3) = 2. A
        // short or empty read still returns kResultOk; only the reported count shows it.
        std::int64_t n = std::min<std::int64_t>({numBytes, std::max<std::int64_t>(left, 0), maxChunk});
        if (n > 0) std::memcpy(buffer, mBytes.data() + mPos, static_cast<std::size_t>(n));
        mPos += n;
        ++readCalls;
        if (numBytesRead) *numBytesRead = static_cast<int32>(n);
        return kResultOk;
    }
    tresult NUVEL_VST3_CALL write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        if (numBytesWritten) *numBytesWritten = 0;
        if (buffer == nullptr || numBytes < 0) return kInvalidArgument;
        // Refuses before the position or the bytes change.
        if (failWrites) return kInternalError;
        const std::int64_t n = std::min<std::int64_t>(numBytes, maxChunk);
        // Grows only when the write passes the end, and fills any gap with zeros: 4 bytes,
        // position 6 and n = 2 resize to 8, leaving bytes 4 and 5 zero. Writing inside existing
        // data overwrites it without truncating the rest.
        if (mPos + n > static_cast<std::int64_t>(mBytes.size())) mBytes.resize(static_cast<std::size_t>(mPos + n));
        std::memcpy(mBytes.data() + mPos, buffer, static_cast<std::size_t>(n));
        mPos += n;
        if (numBytesWritten) *numBytesWritten = static_cast<int32>(n);
        return kResultOk;
    }
    tresult NUVEL_VST3_CALL seek(int64 pos, int32 mode, int64* result) override {
        // A mode other than set or current counts from the end, so 10 bytes with pos -4 land on 6.
        std::int64_t base = mode == SeekModes::kIBSeekSet ? 0
                            : mode == SeekModes::kIBSeekCur ? mPos
                                                            : static_cast<std::int64_t>(mBytes.size());
        // Only a negative target is refused, and the position then stays put; a target past the
        // end is accepted.
        if (base + pos < 0) return kInvalidArgument;
        mPos = base + pos;
        if (result) *result = mPos;
        return kResultOk;
    }
    tresult NUVEL_VST3_CALL tell(int64* pos) override {
        if (pos == nullptr) return kInvalidArgument;
        *pos = mPos;
        return kResultOk;
    }

    const std::vector<std::uint8_t>& Bytes() const { return mBytes; }
    void Rewind() { mPos = 0; }

    std::int64_t maxChunk = INT64_MAX;
    bool failWrites = false;
    int readCalls = 0;

private:
    std::vector<std::uint8_t> mBytes;
    std::int64_t mPos = 0;
};

// Points keep the order they were added in. Nothing sorts them or merges equal offsets, so a test
// controls exactly what sequence the plug-in sees.
class ValueQueue final : public StackObject<IParamValueQueue> {
public:
    explicit ValueQueue(ParamID id) : mId(id) {}
    ParamID NUVEL_VST3_CALL getParameterId() override { return mId; }
    int32 NUVEL_VST3_CALL getPointCount() override { return static_cast<int32>(mPoints.size()); }
    tresult NUVEL_VST3_CALL getPoint(int32 index, int32& sampleOffset, ParamValue& value) override {
        if (index < 0 || index >= getPointCount()) return kInvalidArgument;
        sampleOffset = mPoints[static_cast<std::size_t>(index)].offset;
        value = mPoints[static_cast<std::size_t>(index)].value;
        return kResultOk;
    }
    tresult NUVEL_VST3_CALL addPoint(int32 sampleOffset, ParamValue value, int32& index) override {
        mPoints.push_back({sampleOffset, value});
        index = getPointCount() - 1;
        return kResultOk;
    }
    void Add(int32 offset, double value) { mPoints.push_back({offset, value}); }

private:
    struct Point { int32 offset; double value; };
    ParamID mId;
    std::vector<Point> mPoints;
};

class ParameterChanges final : public StackObject<IParameterChanges> {
public:
    int32 NUVEL_VST3_CALL getParameterCount() override { return static_cast<int32>(mQueues.size()); }
    IParamValueQueue* NUVEL_VST3_CALL getParameterData(int32 index) override {
        if (index < 0 || index >= getParameterCount()) return nullptr;
        // The count still includes this index, so the plug-in meets the null inside the range it
        // was told to walk.
        if (nullAt == index) return nullptr;
        return &mQueues[static_cast<std::size_t>(index)];
    }
    // Appends a queue even if the id already has one, so one parameter can arrive in two queues.
    IParamValueQueue* NUVEL_VST3_CALL addParameterData(const ParamID& id, int32& index) override {
        mQueues.emplace_back(id);
        index = getParameterCount() - 1;
        return &mQueues.back();
    }
    // The returned reference survives later additions, because appending to a deque leaves
    // existing elements in place.
    ValueQueue& Queue(ParamID id) {
        mQueues.emplace_back(id);
        return mQueues.back();
    }

    int32 nullAt = -1; // this index answers null, as a faulty host might

private:
    std::deque<ValueQueue> mQueues; // handed out by pointer: must not move
};

class RecordingHandler final : public StackObject<IComponentHandler> {
public:
    // The kind is 'b' for begin, 'p' for perform and 'e' for end; value carries information only
    // for 'p' and is 0.0 otherwise.
    struct Edit { char kind; ParamID id; double value; };
    tresult NUVEL_VST3_CALL beginEdit(ParamID id) override { edits.push_back({'b', id, 0.0}); return kResultOk; }
    tresult NUVEL_VST3_CALL performEdit(ParamID id, ParamValue v) override {
        edits.push_back({'p', id, v});
        return kResultOk;
    }
    tresult NUVEL_VST3_CALL endEdit(ParamID id) override { edits.push_back({'e', id, 0.0}); return kResultOk; }
    tresult NUVEL_VST3_CALL restartComponent(int32 flags) override {
        restarts.push_back(flags);
        return kResultOk;
    }
    std::vector<Edit> edits;
    std::vector<int32> restarts;
};

} // namespace nuvel::vst3::testing
