// IPlugVST3 driven in-process through its binary interfaces, as a host drives it.

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "kit/vst3/Vst3Strings.h"
#include "tests/vst3/TestPlugins.h"

namespace nuvel::vst3::testing {
namespace {

using Fixture = Instance<NuvelFixture>;
using Probe = Instance<ProbePlugin>;

// Component, processor and controller are faces of one object, so a query through any of them must
// give the same pointer for the same id. A null in the expected column means the interface is
// refused.
TEST(Vst3Wrapper, AnswersTheSingleComponentInterfaces) {
    Fixture fx;
    FUnknown* unknown = fx.component;
    struct Row { const char* name; const char* iid; void* expected; };
    const Uid garbage = MakeUid(0x12345678, 0x9ABCDEF0, 0x0F1E2D3C, 0x4B5A6978);
    // FUnknown and IPluginBase are bases that several sub-objects share. The table pins both to
    // the IComponent sub-object, so a host that compares FUnknown pointers to tell objects apart
    // gets one identity whichever pointer it asked through.
    const Row rows[] = {
        {"FUnknown", FUnknown::iid.bytes, static_cast<IComponent*>(fx.component)},
        {"IPluginBase", IPluginBase::iid.bytes, static_cast<IComponent*>(fx.component)},
        {"IComponent", IComponent::iid.bytes, fx.component},
        {"IAudioProcessor", IAudioProcessor::iid.bytes, fx.processor},
        {"IEditController", IEditController::iid.bytes, fx.controller},
        {"IConnectionPoint", IConnectionPoint::iid.bytes, nullptr},
        {"IEditController2", IEditController2::iid.bytes, nullptr},
        {"IMidiMapping", IMidiMapping::iid.bytes, nullptr},
        {"IUnitInfo", kUnitInfoIid.bytes, nullptr},
        {"IPlugView", IPlugView::iid.bytes, nullptr},
        {"IPluginFactory", IPluginFactory::iid.bytes, nullptr},
        {"garbage", garbage.bytes, nullptr},
    };
    // Asked through every sub-object, the answer is the same: the host may query whichever pointer it holds.
    FUnknown* askers[] = {unknown, fx.processor, fx.controller};
    for (FUnknown* asker : askers) {
        for (const Row& row : rows) {
            // The output starts as a non-null dummy, so a refusal that forgets to clear it fails
            // the comparison with null below.
            void* obj = reinterpret_cast<void*>(1);
            const tresult r = asker->queryInterface(row.iid, &obj);
            EXPECT_EQ(r, row.expected ? kResultOk : kNoInterface) << row.name;
            EXPECT_EQ(obj, row.expected) << row.name;
            // A successful query adds a reference. Without this release the counts would grow with
            // each row and the instance would outlive its last real owner.
            if (obj != nullptr) static_cast<FUnknown*>(obj)->release();
        }
    }
    // This one stands outside the table because the test has no member holding its address to
    // compare with; it can ask only for success and a non-null pointer.
    void* requirements = nullptr;
    ASSERT_EQ(unknown->queryInterface(IProcessContextRequirements::iid.bytes, &requirements), kResultOk);
    EXPECT_NE(requirements, nullptr);
    static_cast<FUnknown*>(requirements)->release();

    // A null id is an argument error, not an unknown interface, and still clears the output. With
    // a null output pointer there is nothing to clear, and the same code comes back.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(unknown->queryInterface(nullptr, &obj), kInvalidArgument);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(unknown->queryInterface(IComponent::iid.bytes, nullptr), kInvalidArgument);
    // Processor and controller live in one object, so there is no separate controller class to
    // name.
    EXPECT_EQ(fx.component->getControllerClassId(nullptr), kNotImplemented);
}

// Traces the shared count: creation gives 1, addRef 2, queryInterface 3, then the releases step
// down through 2 and 1 to 0. The last release goes through the processor pointer, which shows that
// any face may end the object's life.
TEST(Vst3Wrapper, LastReleaseDestroysTheInstance) {
    // The live count is static and shared by all instances in the program, so the test measures
    // against a baseline and does not assume zero.
    const int before = ProbePlugin::sLive;
    ProbePlugin* plugin = CreatePluginInstance<ProbePlugin>();
    ASSERT_NE(plugin, nullptr);
    FUnknown* unknown = plugin->GetVst3Unknown();
    EXPECT_EQ(ProbePlugin::sLive, before + 1);
    EXPECT_EQ(unknown->addRef(), 2u);
    void* processor = nullptr;
    ASSERT_EQ(unknown->queryInterface(IAudioProcessor::iid.bytes, &processor), kResultOk);
    EXPECT_EQ(unknown->release(), 2u);
    EXPECT_EQ(unknown->release(), 1u);
    EXPECT_EQ(ProbePlugin::sLive, before + 1);
    EXPECT_EQ(static_cast<IAudioProcessor*>(processor)->release(), 0u);
    EXPECT_EQ(ProbePlugin::sLive, before);
}

// Buses are checked first as declared, then after a series of arrangement requests, and at last
// while active, when the layout is frozen.
TEST(Vst3Wrapper, BusesFollowTheChannelText) {
    Fixture fx;
    EXPECT_EQ(fx.component->getBusCount(MediaTypes::kAudio, BusDirections::kInput), 1);
    EXPECT_EQ(fx.component->getBusCount(MediaTypes::kAudio, BusDirections::kOutput), 1);
    EXPECT_EQ(fx.component->getBusCount(MediaTypes::kEvent, BusDirections::kInput), 0);
    // A count has no room for an error code, so an unknown direction simply has 0 buses, while
    // getBusInfo below answers a bad index with kInvalidArgument.
    EXPECT_EQ(fx.component->getBusCount(MediaTypes::kAudio, 7), 0);
    BusInfo info{};
    ASSERT_EQ(fx.component->getBusInfo(MediaTypes::kAudio, BusDirections::kInput, 0, info), kResultOk);
    EXPECT_EQ(info.channelCount, 2); // the widest listed layout until the host picks one
    EXPECT_EQ(Utf16ToUtf8(info.name, 128), "Input");
    EXPECT_EQ(info.busType, BusTypes::kMain);
    EXPECT_EQ(info.flags, BusFlags::kDefaultActive);
    EXPECT_EQ(fx.component->getBusInfo(MediaTypes::kAudio, BusDirections::kInput, 1, info), kInvalidArgument);
    EXPECT_EQ(fx.component->getBusInfo(MediaTypes::kEvent, BusDirections::kInput, 0, info), kInvalidArgument);
    EXPECT_EQ(fx.component->activateBus(MediaTypes::kAudio, BusDirections::kOutput, 0, 1), kResultOk);
    EXPECT_EQ(fx.component->activateBus(MediaTypes::kAudio, BusDirections::kOutput, 2, 1), kInvalidArgument);
    RoutingInfo in{}, out{};
    EXPECT_EQ(fx.component->getRoutingInfo(in, out), kNotImplemented);

    // "1-1 1-2 2-2": what the host asks for is kept only when listed.
    constexpr SpeakerArrangement kMono = SpeakerArr::kMono, kStereo = SpeakerArr::kStereo;
    // Stereo plus a centre speaker makes three channels, a width that appears in none of the
    // listed layouts.
    constexpr SpeakerArrangement kThree = SpeakerArr::kStereo | SpeakerArr::kSpeakerC;
    struct Row { SpeakerArrangement in, out; int32 numIns, numOuts; tresult expected; int inCh, outCh; };
    // The rows run in order on one instance, and a refused row expects the widths of the last
    // accepted one. After mono to stereo is taken, the three-channel request must still leave 1 in
    // and 2 out.
    const Row rows[] = {
        {kMono, kMono, 1, 1, kResultTrue, 1, 1},
        {kStereo, kMono, 1, 1, kResultFalse, 1, 1},  // not listed: the previous choice stays
        {kMono, kStereo, 1, 1, kResultTrue, 1, 2},
        {kThree, kThree, 1, 1, kResultFalse, 1, 2},
        {kStereo, kStereo, 1, 1, kResultTrue, 2, 2},
        {kStereo, kStereo, 2, 1, kResultFalse, 2, 2}, // a bus it does not have
        {kStereo, kStereo, 0, 1, kResultFalse, 2, 2},
    };
    for (const Row& row : rows) {
        // The input array has two entries because one row announces two input buses, and a wrapper
        // that reads both must find valid memory.
        SpeakerArrangement ins[2] = {row.in, row.in}, outs[1] = {row.out};
        EXPECT_EQ(fx.processor->setBusArrangements(ins, row.numIns, outs, row.numOuts), row.expected);
        SpeakerArrangement got = 0;
        ASSERT_EQ(fx.processor->getBusArrangement(BusDirections::kInput, 0, got), kResultOk);
        EXPECT_EQ(ChannelCountOf(got), row.inCh);
        ASSERT_EQ(fx.processor->getBusArrangement(BusDirections::kOutput, 0, got), kResultOk);
        EXPECT_EQ(ChannelCountOf(got), row.outCh);
        ASSERT_EQ(fx.component->getBusInfo(MediaTypes::kAudio, BusDirections::kOutput, 0, info), kResultOk);
        EXPECT_EQ(info.channelCount, row.outCh);
    }
    SpeakerArrangement outs[1] = {kStereo};
    // A null array announced with one entry and a negative count are broken calls and give
    // kInvalidArgument. A well-formed request for an unlisted layout gives kResultFalse, as in the
    // table above.
    EXPECT_EQ(fx.processor->setBusArrangements(nullptr, 1, outs, 1), kInvalidArgument);
    EXPECT_EQ(fx.processor->setBusArrangements(outs, -1, outs, 1), kInvalidArgument);
    SpeakerArrangement got = 0;
    EXPECT_EQ(fx.processor->getBusArrangement(BusDirections::kInput, 1, got), kInvalidArgument);

    ASSERT_EQ(fx.Activate(), kResultOk);
    // Mono to mono is a listed layout, so the active state is the one thing that can cause this
    // refusal.
    SpeakerArrangement mono[1] = {kMono};
    EXPECT_EQ(fx.processor->setBusArrangements(mono, 1, mono, 1), kResultFalse) << "not while active";
}

// A setup is checked before it is stored. Whether it was stored shows in the following setActive,
// which works only after an accepted setup and then resets the plugin exactly once.
TEST(Vst3Wrapper, RefusesBadSetups) {
    struct Row { double rate; int32 block; int32 sampleSize; tresult expected; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The block length is tested on both sides of its limits: kMaxBlockSize passes, one more
    // fails, and 0 fails. NaN has its own row because a plain "rate <= 0" test is false for it and
    // would let it through.
    const Row rows[] = {
        {48000.0, 512, SymbolicSampleSizes::kSample32, kResultOk},
        {48000.0, IPlugVST3::kMaxBlockSize, SymbolicSampleSizes::kSample64, kResultOk},
        {0.0, 512, SymbolicSampleSizes::kSample32, kInvalidArgument},
        {-44100.0, 512, SymbolicSampleSizes::kSample32, kInvalidArgument},
        {nan, 512, SymbolicSampleSizes::kSample32, kInvalidArgument},
        {std::numeric_limits<double>::infinity(), 512, SymbolicSampleSizes::kSample32, kInvalidArgument},
        {48000.0, 0, SymbolicSampleSizes::kSample32, kInvalidArgument},
        {48000.0, IPlugVST3::kMaxBlockSize + 1, SymbolicSampleSizes::kSample32, kInvalidArgument},
        {48000.0, 512, 2, kInvalidArgument},
    };
    // A new instance for each row keeps an accepted setup from an earlier row from making
    // setActive succeed after a refused one.
    for (const Row& row : rows) {
        Probe p;
        EXPECT_EQ(p.component->setActive(1), kNotInitialized) << "no setup yet";
        ProcessSetup setup{ProcessModes::kRealtime, row.sampleSize, row.block, row.rate};
        EXPECT_EQ(p.processor->setupProcessing(setup), row.expected) << row.rate << " " << row.block;
        EXPECT_EQ(p.component->setActive(1), row.expected == kResultOk ? kResultOk : kNotInitialized);
        EXPECT_EQ(p.plugin->resets, row.expected == kResultOk ? 1 : 0);
    }
    // The second half follows one instance through its cycle: set up, activate, deactivate, set up
    // again, activate. New settings are taken only between setActive(0) and the next setActive(1),
    // so the rate moves from 44100 to 96000 there.
    Probe p;
    ASSERT_EQ(p.Activate(44100.0, 256), kResultOk);
    EXPECT_DOUBLE_EQ(p.plugin->GetSampleRate(), 44100.0);
    EXPECT_EQ(p.plugin->GetBlockSize(), 256);
    ProcessSetup other{ProcessModes::kRealtime, SymbolicSampleSizes::kSample64, 64, 96000.0};
    EXPECT_EQ(p.processor->setupProcessing(other), kResultFalse) << "not while active";
    EXPECT_EQ(p.component->setActive(1), kResultOk);
    EXPECT_EQ(p.plugin->resets, 1) << "a second activation does not reset";
    EXPECT_EQ(p.component->setActive(0), kResultOk);
    EXPECT_EQ(p.processor->setupProcessing(other), kResultOk);
    EXPECT_EQ(p.component->setActive(1), kResultOk);
    EXPECT_DOUBLE_EQ(p.plugin->GetSampleRate(), 96000.0);
}

// Runs noise through a fixture at its default values and expects the output bit for bit. Once with
// separate buffers, once in place. S picks both the buffer type and the sample size announced to
// the wrapper.
template <class S>
void CheckPassThrough(int inChannels, int outChannels, int frames) {
    Fixture fx;
    SpeakerArrangement ins[1] = {inChannels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo};
    SpeakerArrangement outs[1] = {outChannels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo};
    ASSERT_EQ(fx.processor->setBusArrangements(ins, 1, outs, 1), kResultTrue);
    const int32 sampleSize = sizeof(S) == 8 ? SymbolicSampleSizes::kSample64 : SymbolicSampleSizes::kSample32;
    ASSERT_EQ(fx.processor->canProcessSampleSize(sampleSize), kResultTrue);
    ASSERT_EQ(fx.Activate(48000.0, 512, sampleSize), kResultOk);
    ASSERT_EQ(fx.processor->setProcessing(1), kResultOk);

    // A fixed seed repeats the same noise on each run, so a failure can be reproduced.
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (int block = 0; block < 3; ++block) {
        // The output is filled with 9, which lies outside the noise range of -1 to 1, so a sample
        // the wrapper fails to write cannot match by chance.
        BusBuffers<S> in(inChannels, frames), out(outChannels, frames, S(9));
        for (auto& ch : in.data)
            for (auto& s : ch) s = S(noise(rng));
        ProcessData data = MakeProcessData(&in, &out, frames);
        ASSERT_EQ(fx.processor->process(data), kResultOk);
        // The min maps mono input to both outputs: for layout 1-2, channel 1 is compared with
        // input channel min(1, 0) = 0.
        for (int ch = 0; ch < outChannels; ++ch)
            EXPECT_EQ(out.data[std::size_t(ch)], in.data[std::size_t(std::min(ch, inChannels - 1))])
                << inChannels << "-" << outChannels << " channel " << ch << " frames " << frames;
    }

    // In place: the host hands the same memory for input and output.
    BusBuffers<S> io(outChannels, frames);
    for (auto& ch : io.data)
        for (auto& s : ch) s = S(noise(rng));
    // Processing in place overwrites the input, so the comparison needs a copy taken before the
    // call.
    const auto original = io.data;
    // The shared memory is as wide as the output. For layout 1-2 a copy of the bus header
    // announces one input channel over the same pointers, so channel 0 is both the source and the
    // first destination, and both outputs must end up equal to what it held.
    AudioBusBuffers inBus = io.bus;
    inBus.numChannels = std::min(inChannels, outChannels);
    ProcessData data = MakeProcessData(&io, &io, frames);
    data.inputs = &inBus;
    ASSERT_EQ(fx.processor->process(data), kResultOk);
    for (int ch = 0; ch < outChannels; ++ch)
        EXPECT_EQ(io.data[std::size_t(ch)], original[std::size_t(std::min(ch, inBus.numChannels - 1))]);
}

// CheckPassThrough activates with a block limit of 512, so the lengths run from a single frame,
// through odd ones, to one short of the limit and the limit itself.
TEST(Vst3Wrapper, PassesAudioThroughAtBothSampleSizes) {
    const int layouts[][2] = {{1, 1}, {1, 2}, {2, 2}};
    for (const auto& layout : layouts)
        for (int frames : {1, 3, 64, 511, 512}) {
            CheckPassThrough<float>(layout[0], layout[1], frames);
            CheckPassThrough<double>(layout[0], layout[1], frames);
        }
}

// Each bad block carries a valid change of kLevel to 0.9. Since the level must stay at 0.5, the
// wrapper has to check the whole block before it applies any parameter change or writes any audio.
TEST(Vst3Wrapper, RefusesMalformedBlocksAndChangesNothing) {
    Probe p;
    ParameterChanges changes;
    changes.Queue(ProbePlugin::kLevel).Add(0, 0.9);

    BusBuffers<float> in(2, 64, 0.5f), out(2, 64, 7.0f);
    ProcessData early = MakeProcessData(&in, &out, 64, &changes);
    EXPECT_EQ(p.processor->process(early), kNotInitialized) << "before setActive";
    ASSERT_EQ(p.Activate(48000.0, 64, SymbolicSampleSizes::kSample32), kResultOk);

    // Each function damages one field of an otherwise good block, so a row fails for that reason
    // alone. The lambdas capture nothing, which lets them convert to plain function pointers.
    struct Row { const char* what; void (*spoil)(ProcessData&); };
    const Row rows[] = {
        {"oversized", [](ProcessData& d) { d.numSamples = 65; }},
        {"negative length", [](ProcessData& d) { d.numSamples = -1; }},
        {"unknown sample size", [](ProcessData& d) { d.symbolicSampleSize = 5; }},
        {"outputs missing", [](ProcessData& d) { d.outputs = nullptr; }},
        {"inputs missing", [](ProcessData& d) { d.inputs = nullptr; }},
        {"negative bus count", [](ProcessData& d) { d.numOutputs = -1; }},
        {"negative channel count", [](ProcessData& d) { d.outputs->numChannels = -2; }},
    };
    for (const Row& row : rows) {
        // The buffers are rebuilt for each row because a row may write through the outputs pointer
        // into the bus itself, and that damage would otherwise carry over.
        BusBuffers<float> rin(2, 64, 0.5f), rout(2, 64, 7.0f);
        ProcessData data = MakeProcessData(&rin, &rout, 64, &changes);
        row.spoil(data);
        EXPECT_NE(p.processor->process(data), kResultOk) << row.what;
        EXPECT_EQ(rout.data[0], std::vector<float>(64, 7.0f)) << row.what << ": output untouched";
        EXPECT_DOUBLE_EQ(p.plugin->GetParam(ProbePlugin::kLevel)->Value(), 0.5) << row.what;
        EXPECT_TRUE(p.plugin->changes.empty()) << row.what;
        // The value -1 means ProcessBlock has not run, as no real block has that length.
        EXPECT_EQ(p.plugin->seenFrames, -1) << row.what;
    }

    // After the host's faults, a good block still works.
    ProcessData good = MakeProcessData(&in, &out, 64, &changes);
    EXPECT_EQ(p.processor->process(good), kResultOk);
    EXPECT_EQ(out.data[1], std::vector<float>(64, 0.5f));
    EXPECT_DOUBLE_EQ(p.plugin->GetParam(ProbePlugin::kLevel)->Value(), 0.9);
}

// Each queue gives at most one call to OnParamChange, with its last point's offset and value. Of
// the nine queues, the empty one, the bypass, the unknown id and the NaN give no call, which
// leaves the five expected entries.
TEST(Vst3Wrapper, HostParameterChangesReachOnParamChangeWithTheirOffset) {
    Probe p;
    ASSERT_EQ(p.Activate(48000.0, 128), kResultOk);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ParameterChanges changes;
    changes.Queue(ProbePlugin::kLevel).Add(10, 0.2);
    changes.Queue(ProbePlugin::kMode).Add(5, 0.0);
    changes.Queue(ProbePlugin::kMode);                        // an empty queue
    changes.Queue(ProbePlugin::kFlag).Add(500, 1.0);       // offset past the block: clamped into it
    changes.Queue(IPlugVST3::kBypassParamId).Add(0, 1.0);
    changes.Queue(12345).Add(1, 0.5);                         // unknown id: ignored
    changes.Queue(ProbePlugin::kLevel).Add(3, nan);           // not a number: ignored
    {
        ValueQueue& ramp = changes.Queue(ProbePlugin::kMode); // a ramp: where it ends counts
        ramp.Add(0, 0.0);
        ramp.Add(40, 1.0 / 3.0);
        ramp.Add(90, 1.0);
    }
    changes.Queue(ProbePlugin::kLevel).Add(-4, 1.7);          // out of range: clamped

    // The block has 100 frames although the setup allows 128. Offset 500 must therefore become 99,
    // the last frame of this block, and not 127.
    BusBuffers<double> in(2, 100, 0.25), out(2, 100);
    ProcessData data = MakeProcessData(&in, &out, 100, &changes);
    ASSERT_EQ(p.processor->process(data), kResultOk);

    struct Expected { int idx; int offset; double value; };
    // The order is that of the queues, not of the offsets. Values arrive in plain units: the ramp
    // ends at normalized 1.0, which is mode 3, and the final kLevel point of 1.7 at offset -4
    // becomes 1.0 at offset 0.
    const Expected expected[] = {
        {ProbePlugin::kLevel, 10, 0.2}, {ProbePlugin::kMode, 5, 0.0}, {ProbePlugin::kFlag, 99, 1.0},
        {ProbePlugin::kMode, 90, 3.0},  {ProbePlugin::kLevel, 0, 1.0},
    };
    // This must stop the test on a mismatch, because the loop below indexes the recorded changes
    // by the expected count.
    ASSERT_EQ(p.plugin->changes.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(p.plugin->changes[i].paramIdx, expected[i].idx) << i;
        EXPECT_EQ(p.plugin->changes[i].source, kHost) << i;
        EXPECT_EQ(p.plugin->changes[i].sampleOffset, expected[i].offset) << i;
        EXPECT_DOUBLE_EQ(p.plugin->changes[i].value, expected[i].value) << i;
    }
    // The bypass has a reserved id and is held by the wrapper's side, so it shows in GetBypassed
    // and in the controller's value but not among the recorded changes.
    EXPECT_TRUE(p.plugin->GetBypassed());
    EXPECT_DOUBLE_EQ(p.controller->getParamNormalized(IPlugVST3::kBypassParamId), 1.0);

    // A faulty host's null queue is skipped.
    ParameterChanges withNull;
    withNull.Queue(ProbePlugin::kFlag).Add(0, 0.0);
    withNull.Queue(ProbePlugin::kLevel).Add(0, 0.3);
    // Index 0 is the kFlag queue, so its change is lost and the kLevel queue behind it must still
    // be applied.
    withNull.nullAt = 0;
    p.plugin->changes.clear();
    data = MakeProcessData(&in, &out, 100, &withNull);
    ASSERT_EQ(p.processor->process(data), kResultOk);
    ASSERT_EQ(p.plugin->changes.size(), 1u);
    EXPECT_EQ(p.plugin->changes[0].paramIdx, ProbePlugin::kLevel);
}

// Hosts may call process without audio just to deliver parameter changes. The null buses that are
// refused for a block of 64 frames must be accepted here.
TEST(Vst3Wrapper, ZeroLengthBlockAppliesChangesAndTouchesNoAudio) {
    Probe p;
    ASSERT_EQ(p.Activate(), kResultOk);
    ParameterChanges changes;
    changes.Queue(ProbePlugin::kLevel).Add(0, 0.75);
    // The sample type is spelled out because it cannot be deduced from null pointers.
    ProcessData flush = MakeProcessData<float>(nullptr, nullptr, 0, &changes);
    EXPECT_EQ(p.processor->process(flush), kResultOk);
    EXPECT_DOUBLE_EQ(p.plugin->GetParam(ProbePlugin::kLevel)->Value(), 0.75);
    ASSERT_EQ(p.plugin->changes.size(), 1u);
    // Clamping to the last frame would give 0 - 1 = -1 for an empty block, so the offset needs a
    // floor of 0.
    EXPECT_EQ(p.plugin->changes[0].sampleOffset, 0);
    EXPECT_EQ(p.plugin->seenFrames, -1) << "no ProcessBlock for an empty block";
}

TEST(Vst3Wrapper, HostTimeReachesProcessBlock) {
    Probe p;
    // The mask keeps the test to the two needs it cares about, tempo and transport, and leaves the
    // wrapper free to ask for more.
    EXPECT_EQ(Instance<ProbePlugin>::Query<IProcessContextRequirements>(p.component)->getProcessContextRequirements() &
                  (ContextRequirements::kNeedTempo | ContextRequirements::kNeedTransportState),
              ContextRequirements::kNeedTempo | ContextRequirements::kNeedTransportState);
    p.component->release(); // the reference Query added
    ASSERT_EQ(p.Activate(), kResultOk);
    ProcessContext context{};
    context.state = ProcessContextFlags::kPlaying | ProcessContextFlags::kTempoValid;
    context.sampleRate = 48000.0;
    context.tempo = 140.0;
    BusBuffers<double> in(2, 32), out(2, 32);
    ProcessData data = MakeProcessData(&in, &out, 32, nullptr, &context);
    ASSERT_EQ(p.processor->process(data), kResultOk);
    EXPECT_DOUBLE_EQ(p.plugin->seenTempo, 140.0);
    EXPECT_TRUE(p.plugin->seenPlaying);
    // The process data points at this context, so editing it here is enough for the second call to
    // see the new state.
    context.state = ProcessContextFlags::kTempoValid; // stopped
    context.tempo = -3.0;                              // nonsense keeps the last tempo
    ASSERT_EQ(p.processor->process(data), kResultOk);
    EXPECT_FALSE(p.plugin->seenPlaying);
    EXPECT_DOUBLE_EQ(p.plugin->seenTempo, 140.0);
}

// The wrapper adds one parameter of its own, the bypass, after those the plugin declares. That is
// why the count is one higher and the last row has the reserved id.
TEST(Vst3Wrapper, DescribesParametersAndTheBypass) {
    Fixture fx;
    ASSERT_EQ(fx.controller->getParameterCount(), kNumFixtureParams + 1);
    constexpr int32 kAuto = ParameterFlags::kCanAutomate;
    struct Row { const char* title; const char* units; int32 stepCount; double defaultNorm; int32 flags; };
    // The step count is one less than the number of values: 2 for the three modes, 7 for the steps
    // 1 to 8. Defaults are normalized, so step 4 is (4 - 1) / 7 = 3/7, and 1000 Hz on the
    // exponential range of 20 to 20000 is log(50) / log(1000), about 0.566.
    const Row rows[] = {
        {"Gain", "dB", 0, 0.5, kAuto},
        {"Frequency", "Hz", 0, std::log(1000.0 / 20.0) / std::log(1000.0), kAuto},
        {"Active", "", 1, 1.0, kAuto},
        {"Mode", "", 2, 0.0, kAuto | ParameterFlags::kIsList},
        {"Steps", "", 7, 3.0 / 7.0, 0},
        {"Mix", "%", 0, 1.0, kAuto},
        {"Track", "", 1, 0.0, kAuto},
        {"Bypass", "", 1, 0.0, kAuto | ParameterFlags::kIsBypass},
    };
    for (int32 i = 0; i < int32(std::size(rows)); ++i) {
        ParameterInfo info{};
        ASSERT_EQ(fx.controller->getParameterInfo(i, info), kResultOk);
        const Row& row = rows[i];
        // For the plugin's own parameters the id equals the index, so reordering them would change
        // the ids a host has stored in its projects.
        EXPECT_EQ(info.id, i < kNumFixtureParams ? ParamID(i) : IPlugVST3::kBypassParamId);
        EXPECT_EQ(Utf16ToUtf8(info.title, 128), row.title);
        EXPECT_EQ(Utf16ToUtf8(info.units, 128), row.units) << row.title;
        EXPECT_EQ(info.stepCount, row.stepCount) << row.title;
        EXPECT_NEAR(info.defaultNormalizedValue, row.defaultNorm, 1e-12) << row.title;
        EXPECT_EQ(info.flags, row.flags) << row.title;
        EXPECT_EQ(info.unitId, kRootUnitId);
    }
    ParameterInfo info{};
    EXPECT_EQ(fx.controller->getParameterInfo(-1, info), kInvalidArgument);
    // Valid indexes run from 0 to kNumFixtureParams, where the bypass sits, so this is the first
    // one past the end.
    EXPECT_EQ(fx.controller->getParameterInfo(kNumFixtureParams + 1, info), kInvalidArgument);
}

// Each value is turned into text and the text back into a value, so both directions have to agree
// on units, names and mapping.
TEST(Vst3Wrapper, ValuesAndTextsConvertThroughTheDisplayFunctions) {
    Fixture fx;
    struct Row { ParamID id; double normalized; const char* text; };
    const Row rows[] = {
        {kFixtureGain, 0.5, "0.0"},
        {kFixtureGain, 0.75, "12.0"},
        {kFixtureFrequency, 0.5, "632"}, // sqrt(20 * 20000): the exponential map's midpoint
        {kFixtureActive, 0.0, "off"},
        {kFixtureMode, 0.5, "Warm"},
        {kFixtureMode, 1.0, "Bright"},
        {kFixtureSteps, 0.0, "1"},
        {kFixtureMix, 0.5, "50"},
        {IPlugVST3::kBypassParamId, 1.0, "on"},
    };
    for (const Row& row : rows) {
        String128 text = {};
        ASSERT_EQ(fx.controller->getParamStringByValue(row.id, row.normalized, text), kResultOk);
        EXPECT_EQ(Utf16ToUtf8(text, 128), row.text) << row.id;
        double back = -1.0;
        ASSERT_EQ(fx.controller->getParamValueByString(row.id, text, back), kResultOk) << row.text;
        // The text is rounded, so the way back is not exact: 632.46 Hz shows as 632, which returns
        // as about 0.4999. The tolerance allows for that and no more than a small step.
        EXPECT_NEAR(back, row.normalized, 1e-3) << row.text;
    }
    String128 text = {};
    CopyToUtf16(text, 128, "6 dB");
    double value = 0.0;
    ASSERT_EQ(fx.controller->getParamValueByString(kFixtureGain, text, value), kResultOk);
    // The gain runs from -24 to 24 dB, so 6 dB is (6 + 24) / 48 = 0.625. The text includes the
    // unit, which the parser has to accept.
    EXPECT_DOUBLE_EQ(value, 30.0 / 48.0);
    CopyToUtf16(text, 128, "loud");
    // Text that cannot be understood is a normal outcome of typing and gives kResultFalse. An
    // unknown id, a null pointer or a NaN is a fault in the call and gives kInvalidArgument.
    EXPECT_EQ(fx.controller->getParamValueByString(kFixtureGain, text, value), kResultFalse);
    EXPECT_EQ(fx.controller->getParamValueByString(kFixtureMode, text, value), kResultFalse);
    EXPECT_EQ(fx.controller->getParamValueByString(999, text, value), kInvalidArgument);
    EXPECT_EQ(fx.controller->getParamValueByString(kFixtureGain, nullptr, value), kInvalidArgument);
    EXPECT_EQ(fx.controller->getParamStringByValue(999, 0.5, text), kInvalidArgument);
    EXPECT_EQ(fx.controller->getParamStringByValue(kFixtureGain, 0.5, nullptr), kInvalidArgument);
    EXPECT_EQ(fx.controller->getParamStringByValue(kFixtureGain, std::nan(""), text), kInvalidArgument);

    EXPECT_NEAR(fx.controller->normalizedParamToPlain(kFixtureFrequency, 0.5), std::sqrt(20.0 * 20000.0), 1e-9);
    // 200 Hz is one of the three decades between 20 and 20000, hence 1/3. The last check goes out
    // of range: 100 dB is held at the 24 dB top and gives 1.0.
    EXPECT_NEAR(fx.controller->plainParamToNormalized(kFixtureFrequency, 200.0), 1.0 / 3.0, 1e-12);
    EXPECT_DOUBLE_EQ(fx.controller->normalizedParamToPlain(kFixtureSteps, 1.0), 8.0);
    EXPECT_DOUBLE_EQ(fx.controller->plainParamToNormalized(kFixtureGain, 100.0), 1.0);
}

// Values set through the controller reach the same hook as those in a block, with the source kHost
// and an offset of -1, since there is no block to place them in.
TEST(Vst3Wrapper, HostSetsValuesOnTheControllerSide) {
    Probe p;
    EXPECT_EQ(p.controller->setParamNormalized(ProbePlugin::kMode, 2.0 / 3.0), kResultOk);
    EXPECT_EQ(p.plugin->GetParam(ProbePlugin::kMode)->Int(), 2);
    ASSERT_EQ(p.plugin->changes.size(), 1u);
    EXPECT_EQ(p.plugin->changes[0].source, kHost);
    EXPECT_EQ(p.plugin->changes[0].sampleOffset, -1);
    EXPECT_DOUBLE_EQ(p.controller->getParamNormalized(ProbePlugin::kMode), 2.0 / 3.0);
    // Out of range is corrected and accepted, so 4.0 becomes 1.0. NaN has no nearest valid value
    // and is refused.
    EXPECT_EQ(p.controller->setParamNormalized(ProbePlugin::kLevel, 4.0), kResultOk);
    EXPECT_DOUBLE_EQ(p.plugin->GetParam(ProbePlugin::kLevel)->Value(), 1.0);
    EXPECT_EQ(p.controller->setParamNormalized(ProbePlugin::kLevel, std::nan("")), kInvalidArgument);
    // Ids start at 0, so kNumParams is the first one that belongs to no parameter.
    EXPECT_EQ(p.controller->setParamNormalized(ProbePlugin::kNumParams, 0.5), kInvalidArgument);
    EXPECT_EQ(p.controller->setParamNormalized(IPlugVST3::kBypassParamId, 1.0), kResultOk);
    EXPECT_TRUE(p.plugin->GetBypassed());
    EXPECT_DOUBLE_EQ(p.plugin->GetParam(ProbePlugin::kLevel)->Value(), 1.0);
    // The two entries are the mode and the clamped level. The bypass succeeded too, but it does
    // not pass through this hook.
    EXPECT_EQ(p.plugin->changes.size(), 2u) << "refused values reach no hook";
}

// Saving, loading and saving again must give the same bytes, however the stream cuts them up.
TEST(Vst3Wrapper, StateRoundTripIsByteIdentical) {
    Fixture a;
    a.controller->setParamNormalized(kFixtureGain, 0.3);
    a.controller->setParamNormalized(kFixtureFrequency, 0.81);
    a.controller->setParamNormalized(kFixtureMode, 1.0);
    a.controller->setParamNormalized(IPlugVST3::kBypassParamId, 1.0);
    const std::vector<std::uint8_t> saved = a.SaveState();
    // The parameter block, the frame's chunk, then the bypass word.
    ASSERT_GT(saved.size(), 8u * kNumFixtureParams + 4u);
    // The bypass word is stored with its low byte first, so 1 is written as 1, 0, 0, 0.
    EXPECT_EQ(std::vector<std::uint8_t>(saved.end() - 4, saved.end()), (std::vector<std::uint8_t>{1, 0, 0, 0}));
    double gainDb = 0.0;
    std::memcpy(&gainDb, saved.data(), 8);
    // The block holds plain values, not normalized ones: 0.3 is saved as -24 + 14.4 = -9.6 dB.
    EXPECT_NEAR(gainDb, -24.0 + 0.3 * 48.0, 1e-12);

    // Pieces of 7 bytes split the 8-byte values across reads, and pieces of 1 byte do so at each
    // position. A short read must therefore not be taken for the end of the data.
    for (std::int64_t chunk : {std::int64_t(INT64_MAX), std::int64_t(7), std::int64_t(1)}) {
        Fixture b;
        ASSERT_EQ(b.LoadState(saved, chunk), kResultOk) << "read in pieces of " << chunk;
        EXPECT_EQ(b.SaveState(), saved);
        EXPECT_TRUE(b.plugin->GetBypassed());
        for (ParamID id = 0; id < kNumFixtureParams; ++id)
            EXPECT_DOUBLE_EQ(b.controller->getParamNormalized(id), a.controller->getParamNormalized(id));
    }

    // A host stream that takes few bytes per call still gets every byte.
    MemoryStream slow;
    slow.maxChunk = 5;
    ASSERT_EQ(a.component->getState(&slow), kResultOk);
    EXPECT_EQ(slow.Bytes(), saved);
    MemoryStream broken;
    broken.failWrites = true;
    EXPECT_NE(a.component->getState(&broken), kResultOk);
    EXPECT_EQ(a.component->getState(nullptr), kInvalidArgument);

    // The controller side has no state of its own, and the component state is not read twice.
    MemoryStream empty;
    EXPECT_EQ(a.controller->getControllerState(&empty), kResultOk);
    EXPECT_TRUE(empty.Bytes().empty());
    MemoryStream again(saved);
    EXPECT_EQ(a.controller->setComponentState(&again), kResultOk);
    // The host hands the component state to both sides. Here they are one object that has already
    // loaded it, so the controller side accepts the stream without touching it.
    EXPECT_EQ(again.readCalls, 0);
}

// A stream that never ends.
class EndlessStream final : public StackObject<IBStream> {
public:
    // It fills each request completely and never reports an end, so only a limit in the caller can
    // stop the loop.
    tresult NUVEL_VST3_CALL read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        std::memset(buffer, 0, std::size_t(numBytes));
        if (numBytesRead) *numBytesRead = numBytes;
        ++reads;
        return kResultOk;
    }
    tresult NUVEL_VST3_CALL write(void*, int32, int32*) override { return kNotImplemented; }
    tresult NUVEL_VST3_CALL seek(int64, int32, int64*) override { return kNotImplemented; }
    tresult NUVEL_VST3_CALL tell(int64*) override { return kNotImplemented; }
    int reads = 0;
};

// Claims more bytes than it was asked for.
class LyingStream final : public StackObject<IBStream> {
public:
    // A reader that adds the reported count to its position without checking it would step past
    // what it asked for. The buffer is left unwritten.
    tresult NUVEL_VST3_CALL read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        if (numBytesRead) *numBytesRead = numBytes + 1;
        return kResultOk;
    }
    tresult NUVEL_VST3_CALL write(void*, int32, int32*) override { return kNotImplemented; }
    tresult NUVEL_VST3_CALL seek(int64, int32, int64*) override { return kNotImplemented; }
    tresult NUVEL_VST3_CALL tell(int64*) override { return kNotImplemented; }
};

// The source differs from the target in gain, mix and frequency, so even a partly applied state
// would show in the byte comparison after each refusal.
TEST(Vst3Wrapper, DamagedStateIsRefusedAndChangesNothing) {
    Fixture source;
    source.controller->setParamNormalized(kFixtureGain, 0.9);
    source.controller->setParamNormalized(kFixtureMix, 0.1);
    const std::vector<std::uint8_t> good = source.SaveState();

    Fixture target;
    target.controller->setParamNormalized(kFixtureFrequency, 0.25);
    const std::vector<std::uint8_t> before = target.SaveState();

    // Every truncation, down to nothing.
    for (std::size_t n = 0; n < good.size(); ++n) {
        EXPECT_EQ(target.LoadState({good.begin(), good.begin() + std::ptrdiff_t(n)}), kInvalidArgument) << n;
        EXPECT_EQ(target.SaveState(), before) << "after " << n << " bytes";
    }
    // A bypass word that was never written by us.
    for (std::uint8_t word : {2, 0xFF}) {
        std::vector<std::uint8_t> bad = good;
        // This is the low byte of the bypass word at the very end. All that precedes it is valid,
        // so the wrapper must check the tail before it keeps anything it has read.
        bad[bad.size() - 4] = word;
        EXPECT_EQ(target.LoadState(bad), kInvalidArgument);
        EXPECT_EQ(target.SaveState(), before);
    }
    // Random bytes too short to hold a state.
    std::mt19937 rng(5);
    for (int trial = 0; trial < 20; ++trial) {
        // The remainder is at most one less than the size of a good state, so these are refused
        // for their length whatever bytes they hold.
        std::vector<std::uint8_t> garbage(std::size_t(rng() % good.size()));
        for (auto& b : garbage) b = std::uint8_t(rng());
        EXPECT_EQ(target.LoadState(garbage), kInvalidArgument);
        EXPECT_EQ(target.SaveState(), before);
    }
    EXPECT_EQ(target.component->setState(nullptr), kInvalidArgument);
    EndlessStream endless;
    EXPECT_EQ(target.component->setState(&endless), kInvalidArgument);
    // With reads of 65536 bytes, the read that crosses the cap may go over it by up to one such
    // piece, which is what the added 65536 allows.
    EXPECT_LE(std::int64_t(endless.reads) * 65536, IPlugVST3::kMaxStateBytes + 65536) << "reading stops at the cap";
    LyingStream lying;
    EXPECT_EQ(target.component->setState(&lying), kInvalidArgument);
    EXPECT_EQ(target.SaveState(), before);

    // A good state still loads after all the refusals, so none of them left the instance stuck.
    ASSERT_EQ(target.LoadState(good), kResultOk);
    EXPECT_EQ(target.SaveState(), good);
}

// The wrapper cannot rely on the plugin to check before it sets, so a failed restore has to put
// the earlier values back. Here level 0.9 is read whole from the first 8 bytes, the next value has
// just 4, and level must return to 0.1.
TEST(Vst3Wrapper, HalfDoneRestoreIsUndone) {
    // A restore that sets what it finds before it learns the data is short must not leave that behind.
    Probe p;
    p.controller->setParamNormalized(ProbePlugin::kLevel, 0.1);
    p.controller->setParamNormalized(ProbePlugin::kMode, 1.0);
    const std::vector<std::uint8_t> before = p.SaveState();
    p.plugin->partialRestore = true;
    std::vector<std::uint8_t> shortState(12, 0); // one value and half of the next
    const double level = 0.9;
    std::memcpy(shortState.data(), &level, 8);
    EXPECT_EQ(p.LoadState(shortState), kInvalidArgument);
    p.plugin->partialRestore = false;
    EXPECT_EQ(p.SaveState(), before);
    EXPECT_DOUBLE_EQ(p.plugin->GetParam(ProbePlugin::kLevel)->Value(), 0.1);
}

// A latency change is told to the host at once on the UI thread, but held for ServiceHostNotices
// when it comes from another thread or from within activation. The new value itself can be read
// immediately in all three cases.
TEST(Vst3Wrapper, LatencyChangeAsksTheHostToRestart) {
    Probe p;
    RecordingHandler handler;
    ASSERT_EQ(p.controller->setComponentHandler(&handler), kResultOk);
    // One reference is the test's own and the other is held by the wrapper until the handler is
    // replaced.
    EXPECT_EQ(handler.mRefs, 2u);
    EXPECT_EQ(p.processor->getLatencySamples(), 0u);
    // The new handler first hears that the values may differ from the declared defaults.
    EXPECT_TRUE(handler.restarts.empty());
    p.plugin->ServiceHostNotices();
    ASSERT_EQ(handler.restarts, std::vector<int32>{RestartFlags::kParamValuesChanged});
    // Cleared so that the counts below cover latency notices alone.
    handler.restarts.clear();

    p.plugin->SetLatency(256);
    EXPECT_EQ(p.processor->getLatencySamples(), 256u);
    ASSERT_EQ(handler.restarts.size(), 1u);
    EXPECT_EQ(handler.restarts[0], RestartFlags::kLatencyChanged);
    p.plugin->SetLatency(256);
    EXPECT_EQ(handler.restarts.size(), 1u) << "no change, no notice";

    // Off the UI thread the notice waits for the UI thread.
    std::thread([&] { p.plugin->SetLatency(1000); }).join();
    EXPECT_EQ(p.processor->getLatencySamples(), 1000u);
    EXPECT_EQ(handler.restarts.size(), 1u);
    p.plugin->ServiceHostNotices();
    ASSERT_EQ(handler.restarts.size(), 2u);
    EXPECT_EQ(handler.restarts[1], RestartFlags::kLatencyChanged);
    // A notice is used up when it is delivered, so a second tick has nothing to send.
    p.plugin->ServiceHostNotices();
    EXPECT_EQ(handler.restarts.size(), 2u);

    // Reported while the host activates the instance: the host is not called back inside its setActive.
    p.plugin->latencyOnReset = 480;
    ASSERT_EQ(p.Activate(), kResultOk);
    EXPECT_EQ(handler.restarts.size(), 2u);
    EXPECT_EQ(p.processor->getLatencySamples(), 480u);
    p.plugin->ServiceHostNotices();
    ASSERT_EQ(handler.restarts.size(), 3u);
    EXPECT_EQ(handler.restarts[2], RestartFlags::kLatencyChanged);

    // The handler was declared after the instance and is destroyed before it, so the instance must
    // let go of it here or it would release a dead object.
    ASSERT_EQ(p.controller->setComponentHandler(nullptr), kResultOk);
    EXPECT_EQ(handler.mRefs, 1u);
}

// The restart may be sent by a tick or by activation, whichever comes first, and must not be sent
// again by the other. The closing tick in both runs would expose a second one.
TEST(Vst3Wrapper, NewHandlerHearsOnceOfTheValuesAtTheNextTickOrActivation) {
    for (const bool isTickFirst : {true, false}) {
        SCOPED_TRACE(isTickFirst ? "tick first" : "activation first");
        Probe p;
        RecordingHandler handler;
        ASSERT_EQ(p.controller->setComponentHandler(&handler), kResultOk);
        EXPECT_TRUE(handler.restarts.empty()) << "not while the host sets the controller up";
        if (isTickFirst) p.plugin->ServiceHostNotices();
        ASSERT_EQ(p.Activate(), kResultOk);
        p.plugin->ServiceHostNotices();
        EXPECT_EQ(handler.restarts, std::vector<int32>{RestartFlags::kParamValuesChanged});
        ASSERT_EQ(p.controller->setComponentHandler(nullptr), kResultOk);
    }
}

// An edit is a bracket of begin, perform and end, recorded as b, p and e. Hosts use the bracket to
// group a gesture, so the order counts as much as the value.
TEST(Vst3Wrapper, EditsFromThePluginReachTheHandler) {
    Probe p;
    RecordingHandler handler;
    p.controller->setComponentHandler(&handler);
    p.plugin->BeginInformHostOfParamChangeFromUI(ProbePlugin::kLevel);
    p.plugin->SendParameterValueFromUI(ProbePlugin::kLevel, 0.4);
    p.plugin->EndInformHostOfParamChangeFromUI(ProbePlugin::kLevel);
    ASSERT_EQ(handler.edits.size(), 3u);
    EXPECT_EQ(handler.edits[0].kind, 'b');
    EXPECT_EQ(handler.edits[1].kind, 'p');
    EXPECT_DOUBLE_EQ(handler.edits[1].value, 0.4);
    EXPECT_EQ(handler.edits[2].kind, 'e');
    for (const auto& edit : handler.edits) EXPECT_EQ(edit.id, ParamID{ProbePlugin::kLevel});

    // Host callbacks are the UI thread's.
    std::thread([&] { p.plugin->SendParameterValueFromUI(ProbePlugin::kLevel, 0.6); }).join();
    EXPECT_EQ(handler.edits.size(), 3u);
    p.plugin->InformHostOfPresetChange();
    // No tick has run in this test, so the single restart comes straight from
    // InformHostOfPresetChange.
    ASSERT_EQ(handler.restarts.size(), 1u);
    EXPECT_EQ(handler.restarts[0], RestartFlags::kParamValuesChanged);
    EXPECT_EQ(p.component->terminate(), kResultOk);
    EXPECT_EQ(handler.mRefs, 1u) << "terminate lets go of the handler";
}

// A host context that lends its run loop, as Linux hosts do.
class RunLoopHost final : public IHostApplication, public IRunLoop {
public:
    // Both bases bring their own FUnknown, so the casts choose which sub-object the caller gets,
    // and FUnknown is always answered through IHostApplication to keep one identity. As the
    // interface rules demand, success adds a reference.
    tresult NUVEL_VST3_CALL queryInterface(const TUID iid, void** obj) override {
        *obj = nullptr;
        if (FUnknown::iid.Matches(iid) || IHostApplication::iid.Matches(iid))
            *obj = static_cast<IHostApplication*>(this);
        else if (IRunLoop::iid.Matches(iid))
            *obj = static_cast<IRunLoop*>(this);
        if (*obj == nullptr) return kNoInterface;
        ++refs;
        return kResultOk;
    }
    uint32 NUVEL_VST3_CALL addRef() override { return ++refs; }
    // Nothing is deleted at zero because the object lives on the test's stack; the count exists to
    // be checked at the end.
    uint32 NUVEL_VST3_CALL release() override { return --refs; }
    tresult NUVEL_VST3_CALL getName(char16* name) override {
        CopyToUtf16(name, 128, "Ardour");
        return kResultOk;
    }
    tresult NUVEL_VST3_CALL createInstance(char*, char*, void** obj) override {
        *obj = nullptr;
        return kNotImplemented;
    }
    tresult NUVEL_VST3_CALL registerEventHandler(IEventHandler*, FileDescriptor) override { return kResultTrue; }
    tresult NUVEL_VST3_CALL unregisterEventHandler(IEventHandler*) override { return kResultTrue; }
    // There is room for one handler, which the test then fires by hand in place of a real timer.
    tresult NUVEL_VST3_CALL registerTimer(ITimerHandler* handler, TimerInterval ms) override {
        timer = handler;
        intervalMs = ms;
        return kResultTrue;
    }
    tresult NUVEL_VST3_CALL unregisterTimer(ITimerHandler* handler) override {
        // Removing some other handler leaves the registered one alone, so a null timer afterwards
        // proves that the right pointer was passed.
        if (handler == timer) timer = nullptr;
        return kResultTrue;
    }
    // Starts at 1 for the test's own reference, the value it must return to.
    uint32 refs = 1;
    ITimerHandler* timer = nullptr;
    TimerInterval intervalMs = 0;
};

// The wrapper finds the run loop by querying the host context, registers a timer on it and does
// its UI-thread work in each onTimer call.
TEST(Vst3Wrapper, HostRunLoopDrivesTheIdleTick) {
    RunLoopHost host;
    {
        Probe p;
        // The cast is needed because this class reaches FUnknown by two paths, so a direct
        // conversion would be ambiguous.
        ASSERT_EQ(p.component->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
        // A host initializes the component and the controller separately, but both calls land on
        // the same object, so the second must succeed as well.
        EXPECT_EQ(p.controller->initialize(static_cast<IHostApplication*>(&host)), kResultOk) << "second call";
        EXPECT_EQ(p.plugin->GetHost(), kHostArdour);
        ASSERT_NE(host.timer, nullptr);
        EXPECT_EQ(host.intervalMs, 20u);

        RecordingHandler handler;
        p.controller->setComponentHandler(&handler);
        std::thread([&] { p.plugin->SetLatency(64); }).join();
        // The first tick joins both pending notices into one restart by combining their flags. The
        // second has none left and only adds to the idle count.
        host.timer->onTimer();
        host.timer->onTimer();
        EXPECT_EQ(p.plugin->idleTicks, 2);
        // The new handler's values notice and the latency change, in one restart.
        ASSERT_EQ(handler.restarts.size(), 1u);
        EXPECT_EQ(handler.restarts[0], RestartFlags::kParamValuesChanged | RestartFlags::kLatencyChanged);

        void* obj = nullptr;
        ASSERT_EQ(host.timer->queryInterface(ITimerHandler::iid.bytes, &obj), kResultOk);
        EXPECT_EQ(obj, host.timer);
        // Balances the reference that the query just added; the run loop's own registration stays
        // in place.
        host.timer->release();

        // Terminating takes the timer off the loop, so the host cannot call into an instance that
        // is about to go. It also drops the handler, which is destroyed before the instance.
        EXPECT_EQ(p.component->terminate(), kResultOk);
        EXPECT_EQ(host.timer, nullptr);
    }
    // Checked outside the inner scope, after the instance is destroyed, so references released in
    // its destructor count too.
    EXPECT_EQ(host.refs, 1u) << "every reference given back";
}

// An exception must not cross the binary interface into the host, so each entry turns it into a
// result code: kInternalError from process and kOutOfMemory from getState in these two cases.
TEST(Vst3Wrapper, ExceptionsBecomeErrorCodes) {
    Probe p;
    ASSERT_EQ(p.Activate(), kResultOk);
    p.plugin->throwInProcess = true;
    BusBuffers<float> in(2, 16), out(2, 16);
    ProcessData data = MakeProcessData(&in, &out, 16);
    EXPECT_EQ(p.processor->process(data), kInternalError);
    p.plugin->throwInProcess = false;
    // One failed block does not disable the instance; the next one is processed normally.
    EXPECT_EQ(p.processor->process(data), kResultOk);
    p.plugin->ServiceHostNotices(); // reports the audio thread's fault once, off the audio thread

    p.plugin->throwInSerialize = true;
    MemoryStream stream;
    EXPECT_EQ(p.component->getState(&stream), kOutOfMemory);
    // Serializing has to finish before the first byte is written, or the host would be left with a
    // truncated state in its stream.
    EXPECT_TRUE(stream.Bytes().empty());
    p.plugin->throwInSerialize = false;
}

// The wrapper passes the plugin's answer on: the fixture offers no view and the probe returns the
// one it was given.
TEST(Vst3Wrapper, CreateViewIsThePluginsChoice) {
    Fixture fx;
    EXPECT_EQ(fx.controller->createView("editor"), nullptr);
    EXPECT_EQ(fx.controller->createView(nullptr), nullptr);
    // Stubs for an abstract interface. The test compares the address and attaches nothing, so the
    // return values do not matter.
    struct View final : StackObject<IPlugView> {
        tresult NUVEL_VST3_CALL isPlatformTypeSupported(FIDString) override { return kResultFalse; }
        tresult NUVEL_VST3_CALL attached(void*, FIDString) override { return kResultFalse; }
        tresult NUVEL_VST3_CALL removed() override { return kResultOk; }
        tresult NUVEL_VST3_CALL onWheel(float) override { return kResultFalse; }
        tresult NUVEL_VST3_CALL onKeyDown(char16, int16, int16) override { return kResultFalse; }
        tresult NUVEL_VST3_CALL onKeyUp(char16, int16, int16) override { return kResultFalse; }
        tresult NUVEL_VST3_CALL getSize(ViewRect*) override { return kResultOk; }
        tresult NUVEL_VST3_CALL onSize(ViewRect*) override { return kResultOk; }
        tresult NUVEL_VST3_CALL onFocus(TBool) override { return kResultOk; }
        tresult NUVEL_VST3_CALL setFrame(IPlugFrame*) override { return kResultOk; }
        tresult NUVEL_VST3_CALL canResize() override { return kResultFalse; }
        tresult NUVEL_VST3_CALL checkSizeConstraint(ViewRect*) override { return kResultFalse; }
    } view;
    // Created after the view, so the instance is destroyed first and its pointer to the view stays
    // valid for its whole life.
    Probe p;
    p.plugin->viewToReturn = &view;
    EXPECT_EQ(p.controller->createView("editor"), &view);
}

} // namespace
} // namespace nuvel::vst3::testing
