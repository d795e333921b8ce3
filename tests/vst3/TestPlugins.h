/*
 * Supplies a plug-in that can be watched and made to fail, together with the pieces that drive it
 * as a host would. Instance creates a plug-in, holds three of its interfaces and releases them on
 * destruction; Activate passes the processing setup before it activates the component. A test
 * wraps its samples in BusBuffers, joins them with MakeProcessData and calls the processor, then
 * reads ProbePlugin's public fields to see what arrived. ProcessData only points at the buffers,
 * so they must outlive the process call.
 */
#pragma once
// Plug-ins and a host-side handle for driving IPlugVST3 in-process through its binary interfaces.

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "kit/vst3/IPlugVST3.h"
#include "tests/fixture/NuvelFixture.h"
#include "tests/vst3/HostObjects.h"

namespace nuvel::vst3::testing {

// Records what the wrapper hands the plug-in, and fails on request.
class ProbePlugin final : public IPlugVST3 {
public:
    enum { kLevel = 0, kMode, kFlag, kNumParams };

    struct Change {
        int paramIdx;
        EParamSource source;
        int sampleOffset;
        double value;
    };

    // Constructions minus destructions across the whole test process, so a test compares it with a
    // value taken beforehand rather than with 0.
    static inline std::atomic<int> sLive{0};
    // Kept as an integer so that alignment can be checked without touching the object, even after
    // it is gone.
    static inline std::uintptr_t sLastAddress = 0;

    ProbePlugin() : IPlugVST3(Config()) {
        GetParam(kLevel)->InitDouble("Level", 0.5, 0.0, 1.0, 0.01);
        GetParam(kMode)->InitEnum("Mode", 0, {"A", "B", "C", "D"});
        GetParam(kFlag)->InitBool("Flag", false);
        // Reserved up front so that recording in OnParamChange never has to allocate.
        changes.reserve(1024);
        ++sLive;
        sLastAddress = reinterpret_cast<std::uintptr_t>(this);
    }
    ~ProbePlugin() override { --sLive; }

    void OnParamChange(int paramIdx, EParamSource source, int sampleOffset) override {
        // Once the reserved space is full, further changes are dropped instead of growing the
        // vector. The value is read at the time of the call, so each entry shows what the
        // parameter held at that moment.
        if (changes.size() < changes.capacity())
            changes.push_back({paramIdx, source, sampleOffset, GetParam(paramIdx)->Value()});
    }
    void OnIdle() override { ++idleTicks; }
    void OnReset() override {
        ++resets;
        // A negative value leaves the latency alone, while 0 is a latency that does get set.
        if (latencyOnReset >= 0) SetLatency(latencyOnReset);
    }

    void ProcessBlock(sample** inputs, sample** outputs, int nFrames) override {
        // Throws before anything is recorded, so the seen fields keep the values of the previous
        // block.
        if (throwInProcess) throw std::runtime_error("probe");
        seenTempo = GetTempo();
        seenPlaying = GetTransportIsRunning();
        seenFrames = nFrames;
        IPlugVST3::ProcessBlock(inputs, outputs, nFrames);
    }

    bool SerializeState(IByteChunk& chunk) override {
        if (throwInSerialize) throw std::bad_alloc();
        return IPlugVST3::SerializeState(chunk);
    }

    // partialRestore: like a restore that sets what it finds and only then notices the data is short.
    int UnserializeState(const IByteChunk& chunk, int startPos) override {
        if (!partialRestore) return IPlugVST3::UnserializeState(chunk, startPos);
        int pos = startPos;
        for (int i = 0; i < NParams(); ++i) {
            double v = 0.0;
            const int next = chunk.Get(&v, pos);
            // If the data holds a single double, parameter 0 has already been set when the second
            // Get fails. The method then returns -1 without rolling back, which leaves the caller
            // with a half-restored plug-in to deal with.
            if (next < 0) return -1;
            if (IParam* param = GetParam(i)) param->Set(v);
            pos = next;
        }
        return pos;
    }

    // Hands out the test's pointer as it is, without adding a reference.
    IPlugView* CreateView(const char* name) override { return viewToReturn; }

    std::vector<Change> changes;
    int idleTicks = 0;
    int resets = 0;
    double seenTempo = 0.0;
    bool seenPlaying = false;
    // Starts at -1 so that a block of 0 frames can be told from no block at all.
    int seenFrames = -1;
    bool throwInProcess = false;
    bool throwInSerialize = false;
    bool partialRestore = false;
    IPlugView* viewToReturn = nullptr;
    int latencyOnReset = -1;

private:
    // Static because it runs to build the base class's argument, before any member of ProbePlugin
    // exists.
    static PluginConfig Config() {
        PluginConfig config;
        config.numParams = kNumParams;
        config.channelIO = "2-2";
        config.pluginName = "PROBE - NUVEL";
        config.pluginCode = FourCC("NvPr");
        config.makerCode = FourCC("Nvel");
        return config;
    }
};

// One instance as a host holds it: the component, processor and controller interfaces, each with its
// reference; the plug-in object itself for looking inside.
template <class T>
class Instance {
public:
    Instance() {
        plugin = CreatePluginInstance<T>();
        if (plugin == nullptr) throw std::runtime_error("instance not created");
        FUnknown* unknown = plugin->GetVst3Unknown();
        component = Query<IComponent>(unknown);
        processor = Query<IAudioProcessor>(unknown);
        controller = Query<IEditController>(unknown);
        unknown->release(); // the creation reference
    }
    // These are the last references Instance holds. Unless a test took more, the plug-in is
    // destroyed here; the raw plugin pointer never counted as one.
    ~Instance() {
        controller->release();
        processor->release();
        component->release();
    }
    // A copy would release the same three references a second time.
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    template <class I>
    static I* Query(FUnknown* unknown) {
        // The pointer must come back already adjusted to I, since a cast from void* shifts
        // nothing. The reference that comes with it belongs to the caller.
        void* obj = nullptr;
        if (unknown->queryInterface(I::iid.bytes, &obj) != kResultOk || obj == nullptr)
            throw std::runtime_error("interface missing");
        return static_cast<I*>(obj);
    }

    tresult Activate(double sampleRate = 48000.0, int32 maxBlock = 512,
                     int32 sampleSize = SymbolicSampleSizes::kSample64) {
        ProcessSetup setup{ProcessModes::kRealtime, sampleSize, maxBlock, sampleRate};
        // If the setup is refused, its code is returned and the component is never activated.
        if (const tresult r = processor->setupProcessing(setup); r != kResultOk) return r;
        return component->setActive(1);
    }

    std::vector<std::uint8_t> SaveState() {
        MemoryStream stream;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_EQ(component->getState(&stream), kResultOk);
        return stream.Bytes();
    }

    tresult LoadState(std::vector<std::uint8_t> bytes, std::int64_t maxChunk = INT64_MAX) {
        MemoryStream stream(std::move(bytes));
        // A small value forces the plug-in to gather its state over many short reads; 1 yields one
        // byte per call.
        stream.maxChunk = maxChunk;
        return component->setState(&stream);
    }

    T* plugin = nullptr;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
};

// Channel buffers for one bus, 32- or 64-bit.
template <class S>
struct BusBuffers {
    // The bus points into ptrs, and ptrs into data. Pass the object by pointer: the bus in a copy
    // would still refer to the original's buffers.
    BusBuffers(int numChannels, int numFrames, S fill = S(0))
        : data(std::size_t(numChannels), std::vector<S>(std::size_t(numFrames), fill)) {
        for (auto& ch : data) ptrs.push_back(ch.data());
        bus.numChannels = numChannels;
        bus.silenceFlags = 0;
        // Taken only after the loop, since each push_back may move the pointer array.
        if constexpr (sizeof(S) == 8) bus.channelBuffers64 = ptrs.data();
        else bus.channelBuffers32 = ptrs.data();
    }
    std::vector<std::vector<S>> data;
    std::vector<S*> ptrs;
    AudioBusBuffers bus{};
};

// The sample format follows from S, so it cannot disagree with the buffers. A null bus gives a bus
// count of 0. numSamples is not checked against the buffers and must not exceed their length.
template <class S>
ProcessData MakeProcessData(BusBuffers<S>* in, BusBuffers<S>* out, int32 numSamples,
                            IParameterChanges* changes = nullptr, ProcessContext* context = nullptr) {
    ProcessData data{};
    data.processMode = ProcessModes::kRealtime;
    data.symbolicSampleSize = sizeof(S) == 8 ? SymbolicSampleSizes::kSample64 : SymbolicSampleSizes::kSample32;
    data.numSamples = numSamples;
    data.numInputs = in != nullptr ? 1 : 0;
    data.numOutputs = out != nullptr ? 1 : 0;
    data.inputs = in != nullptr ? &in->bus : nullptr;
    data.outputs = out != nullptr ? &out->bus : nullptr;
    data.inputParameterChanges = changes;
    data.processContext = context;
    return data;
}

} // namespace nuvel::vst3::testing
