// The audio frame: reset rules, the settings snapshot and the parameter write window, mono as two channels, the
// transport-start edge and the dry path. Time is the fake clock; nothing sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "frame/DryDelay.h"
#include "tests/nuvelplugin/TestSupport.h"

namespace nuvel::test {
namespace {

struct Step {
    enum Kind { kPrepare, kBlock } kind;
    int64_t atMs;
    double rateHz = 48000.0;
    int frames = 512; // block size to prepare for, or frames of the block
    bool offline = false; // the host's render mode from this step on
};

Step Prepare(int64_t atMs, int blockSize = 512, double rateHz = 48000.0)
{
    return {Step::kPrepare, atMs, rateHz, blockSize};
}
Step Block(int64_t atMs, int frames = 64) { return {Step::kBlock, atMs, 48000.0, frames}; }
Step Offline(Step step)
{
    step.offline = true;
    return step;
}

struct ResetCase {
    const char* what;
    std::vector<Step> steps;
    int resetEngineCalls; // full resets (ResetEngine)
    int engineResets;     // resets the blocks performed
    int capacity;
};

TEST(AudioFrame, ResetMatrix)
{
    const ResetCase cases[] = {
        {"the first block after construction resets the engine", {Prepare(0), Block(10)}, 1, 1, 8192},
        {"a reset before any audio always prepares", {Prepare(0), Prepare(5), Block(10)}, 2, 1, 8192},
        {"a quick reset is skipped; a block 100 ms after the last does not reset",
         {Prepare(0), Block(10), Prepare(60), Block(110)}, 1, 1, 8192},
        {"a quick reset is skipped; a block 250 ms after the last resets",
         {Prepare(0), Block(10), Prepare(60), Block(260)}, 1, 2, 8192},
        {"the skip is taken by the next block: a later gap alone resets nothing",
         {Prepare(0), Block(10), Prepare(60), Block(110), Block(400)}, 1, 1, 8192},
        {"a reset 200 ms after audio prepares", {Prepare(0), Block(10), Prepare(210), Block(220)}, 2, 2, 8192},
        {"a block size above the capacity prepares", {Prepare(0), Block(10), Prepare(20, 16384), Block(30)}, 2, 2,
         16384},
        {"a block size within the capacity is skipped", {Prepare(0), Block(10), Prepare(20, 8192), Block(30)}, 1, 1,
         8192},
        {"a new sample rate prepares", {Prepare(0), Block(10), Prepare(20, 512, 44100.0), Block(30)}, 2, 2, 8192},
        {"a block of no frames takes no reset request", {Prepare(0), Block(10, 0)}, 1, 0, 8192},
        {"a block of one frame is audio: a quick reset after it is skipped",
         {Prepare(0), Block(10, 1), Prepare(60), Block(110)}, 1, 1, 8192},
        {"the request waits for a block with frames", {Prepare(0), Block(10, 0), Block(20)}, 1, 1, 8192},
        {"a block of no frames keeps the time of the last block and the skip",
         {Prepare(0), Block(10), Prepare(50), Block(100, 0), Block(300)}, 1, 2, 8192},
        // Offline the times are the audio's: from a block to the next one, the first one's length.
        {"offline, a quick reset is skipped and a pause on the wall clock does not catch it up",
         {Offline(Prepare(0)), Offline(Block(10)), Offline(Prepare(60)), Offline(Block(900))}, 1, 1, 8192},
        {"offline, a reset 200 ms of audio after a block's start prepares",
         {Offline(Prepare(0, 9600)), Offline(Block(10, 9600)), Offline(Prepare(11, 9600)), Offline(Block(12))}, 2, 2,
         9600},
        {"offline, a reset 199 ms of audio after a block's start is skipped",
         {Offline(Prepare(0, 9600)), Offline(Block(10, 9552)), Offline(Prepare(11, 9600)), Offline(Block(12))}, 1, 1,
         9600},
        {"the first offline block after real time resets the engine",
         {Prepare(0), Block(10), Offline(Block(11)), Offline(Block(12)), Block(13), Offline(Block(14))}, 1, 3, 8192},
        {"a quick reset that switches to offline prepares",
         {Prepare(0), Block(10), Offline(Prepare(20)), Offline(Block(30))}, 2, 2, 8192},
        {"a quick reset that switches back to real time prepares",
         {Offline(Prepare(0)), Offline(Block(10)), Prepare(20), Block(30)}, 2, 2, 8192},
        {"back in real time the wall clock counts again",
         {Offline(Prepare(0)), Offline(Block(10)), Block(11), Prepare(20), Block(300)}, 1, 2, 8192},
    };
    const int64_t base = gClockNs.load();
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugin = MakePlugin();
        for (const Step& step : c.steps) {
            gClockNs = base + step.atMs * 1000000;
            plugin->SetRenderingOffline(step.offline);
            if (step.kind == Step::kPrepare)
                ASSERT_TRUE(plugin->PrepareProcessing(step.rateHz, step.frames));
            else
                RunBlock(*plugin, step.frames);
        }
        EXPECT_EQ(plugin->numResetEngineCalls, c.resetEngineCalls);
        EXPECT_EQ(plugin->numEngineResets, c.engineResets);
        EXPECT_EQ(plugin->PreparedCapacity(), c.capacity);
    }
    gClockNs = base + 1000000000;
}

TEST(AudioFrame, SnapshotBuiltDuringARestoreIsDiscarded)
{
    auto source = MakePlugin();
    source->GetParam(kGain)->Set(6.0);
    IByteChunk state;
    ASSERT_TRUE(source->SerializeState(state));

    auto plugin = MakePlugin();
    ASSERT_TRUE(plugin->PrepareProcessing(48000.0, 64));
    RunBlock(*plugin, 64);
    ASSERT_EQ(plugin->numAdopted, 1);
    ASSERT_EQ(plugin->settings.gainDb, 0.0);

    bool isFirst = true;
    plugin->duringSnapshot = [&] {
        if (isFirst) {
            EXPECT_GE(plugin->UnserializeState(state, 0), 0);
        }
        isFirst = false;
    };
    RunBlock(*plugin, 64);
    EXPECT_EQ(plugin->numAdopted, 1) << "a snapshot across a write window is used";
    EXPECT_EQ(plugin->settings.gainDb, 0.0);

    RunBlock(*plugin, 64);
    EXPECT_EQ(plugin->numAdopted, 2);
    EXPECT_EQ(plugin->settings.gainDb, 6.0);

    // A block while the plug-in's own restore hook runs is not given the half-restored settings either.
    plugin->duringSnapshot = nullptr;
    source->GetParam(kGain)->Set(-4.0);
    state.Clear();
    ASSERT_TRUE(source->SerializeState(state));
    plugin->onStateRestored = [&] { RunBlock(*plugin, 64); };
    ASSERT_GE(plugin->UnserializeState(state, 0), 0);
    EXPECT_EQ(plugin->numAdopted, 2);
    RunBlock(*plugin, 64);
    EXPECT_EQ(plugin->settings.gainDb, -4.0);
}

TEST(AudioFrame, OpenWindowKeepsSettingsAndTheResetRequest)
{
    auto plugin = MakePlugin();
    ASSERT_TRUE(plugin->PrepareProcessing(48000.0, 64));
    {
        WriteWindow window(plugin->SeqLock());
        plugin->GetParam(kGain)->Set(3.0);
        RunBlock(*plugin, 64);
        EXPECT_EQ(plugin->numAdopted, 0);
        EXPECT_EQ(plugin->numEngineResets, 0) << "the reset request is taken only with a snapshot";
    }
    RunBlock(*plugin, 64);
    EXPECT_EQ(plugin->numAdopted, 1);
    EXPECT_EQ(plugin->numEngineResets, 1);
    EXPECT_EQ(plugin->settings.gainDb, 3.0);
}

TEST(AudioFrame, ConcurrentRestoresNeverGiveAMixedSnapshot)
{
    // Two states that differ in two parameters; the engine must only ever see one state's pair, never a mix.
    std::vector<IByteChunk> states(2);
    const TestPlugin::Settings pairs[2] = {{5.0, 1}, {-5.0, 2}};
    for (int k = 0; k < 2; ++k) {
        auto source = MakePlugin();
        source->GetParam(kGain)->Set(pairs[k].gainDb);
        source->GetParam(kMode)->Set(pairs[k].mode);
        ASSERT_TRUE(source->SerializeState(states[size_t(k)]));
    }
    auto plugin = MakePlugin();
    plugin->OnIdle();
    ASSERT_TRUE(plugin->PrepareProcessing(48000.0, 64));
    std::atomic<int> numMixed{0};
    std::atomic<int> numAdopted{0};
    plugin->onAdopted = [&](const TestPlugin::Settings& s) {
        const bool isKnown = (s.gainDb == 0.0 && s.mode == 0) || (s.gainDb == 5.0 && s.mode == 1) ||
                             (s.gainDb == -5.0 && s.mode == 2);
        numMixed += isKnown ? 0 : 1;
        ++numAdopted;
    };
    std::atomic<bool> isDone{false};
    std::thread audio([&] {
        std::vector<double> left(64), right(64);
        double* io[2] = {left.data(), right.data()};
        while (!isDone.load())
            plugin->ProcessBuffers(io, 2, io, 2, 64);
    });
    // Until the audio thread has adopted a few hundred snapshots between and around the restores.
    for (int k = 0; k < 1000000 && numAdopted.load() < 300; ++k) {
        plugin->UnserializeState(states[size_t(k % 2)], 0);
        if (k % 4 == 0)
            std::this_thread::yield();
    }
    isDone = true;
    audio.join();
    EXPECT_EQ(numMixed.load(), 0);
    EXPECT_GE(numAdopted.load(), 300);
}

TEST(AudioFrame, TransportStartEdge)
{
    auto plugin = MakePlugin();
    ASSERT_TRUE(plugin->PrepareProcessing(48000.0, 64));
    ITimeInfo time;
    struct Row {
        bool isRunning;
        int transportStarts;
    };
    // The first block also takes the construction's reset request, which wins over a start edge.
    const Row rows[] = {{true, 0}, {true, 0}, {false, 0}, {true, 1}, {true, 1}, {false, 1}, {true, 2}};
    for (const Row& row : rows) {
        time.transportIsRunning = row.isRunning;
        plugin->SetTimeInfo(time);
        RunBlock(*plugin, 64);
        EXPECT_EQ(plugin->numTransportStarts, row.transportStarts);
    }
    EXPECT_EQ(plugin->numEngineResets, 1);
}

// Which channels the engine runs, and from which buffers, for each layout a host connects. The host's input
// buffers are only ever read; a channel the layout lacks is the frame's own buffer.
TEST(AudioFrame, ChannelRoutingMatrix)
{
    struct Row {
        const char* layouts;
        int numIn;
        int numOut;
        int engineChannels; // 0: the engine is not called
    };
    const Row rows[] = {
        {"1-2 2-2", 1, 2, 2},     {"1-2 2-2", 2, 2, 2}, {"1-2 2-2", 2, 1, 2}, {"1-2 2-2", 0, 2, 2},
        {"1-2 2-2", 1, 0, 0},     {"1-2 2-2", 0, 0, 0}, {"1-1 1-2 2-2", 1, 1, 2}, {"1-1", 1, 1, 2},
        {"2-2", 2, 2, 2},         {"8-8", 8, 8, 8},
    };
    const int frames = 96;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.layouts << ": " << row.numIn << " in, " << row.numOut << " out");
        TestPluginSetup setup;
        setup.channelIO = row.layouts;
        auto plugin = MakePlugin(setup);
        ASSERT_TRUE(plugin->PrepareProcessing(48000.0, frames));
        HostBlock block(row.numIn, row.numOut, frames);
        for (int ch = 0; ch < row.numIn; ++ch)
            for (int i = 0; i < frames; ++i)
                block.in[size_t(ch)][size_t(i)] = 0.01 * (i + 1) + ch;
        for (auto& out : block.out)
            std::fill(out.begin(), out.end(), 7.0);
        const auto inputBefore = block.in;
        ASSERT_TRUE(block.Run(*plugin));

        EXPECT_EQ(block.in, inputBefore) << "the host's input is never written";
        EXPECT_EQ(plugin->numEngineCalls > 0, row.engineChannels > 0);
        if (row.engineChannels == 0) {
            for (const auto& out : block.out)
                EXPECT_EQ(out, std::vector<double>(size_t(frames), 0.0)) << "an output without an engine is silent";
            continue;
        }
        EXPECT_EQ(plugin->engineChannels, row.engineChannels);
        const std::vector<double> silence(size_t(frames), 0.0);
        const std::vector<double>& left = row.numIn > 0 ? block.in[0] : silence;
        const std::vector<double>& right = row.numIn > 1 ? block.in[1] : left;
        EXPECT_EQ(plugin->engineIn[0], left);
        EXPECT_EQ(plugin->engineIn[1], right) << "one input reaches the engine as two equal channels";
        if (row.numIn == 1) {
            EXPECT_NE(plugin->engineInPtrs[1], block.in[0].data()) << "the second channel is the frame's copy";
        }
        if (row.numIn == 2) {
            EXPECT_EQ(plugin->engineInPtrs[1], block.in[1].data()) << "stereo input is passed unchanged";
        }
        for (int ch = 0; ch < row.numOut; ++ch)
            EXPECT_EQ(block.out[size_t(ch)], ch == 0 ? left : (ch == 1 ? right : block.in[size_t(ch)])) << "output " << ch;
    }
}

// A host block longer than the prepared capacity reaches the engine in pieces no longer than it, each piece reading
// its own stretch of the input, and the mono copy never borrows a buffer the host gave.
TEST(AudioFrame, LongBlocksArePiecesOfThePreparedCapacity)
{
    for (const int numIn : {1, 2}) {
        SCOPED_TRACE(numIn);
        auto plugin = MakePlugin();
        plugin->OnIdle(); // the macro engine's first snapshot, which would discard the block's
        ASSERT_TRUE(plugin->PrepareProcessing(48000.0, 512));
        ASSERT_EQ(plugin->PreparedCapacity(), 8192);
        plugin->SetChannelConnections(numIn, 2);
        const int frames = 20000;
        std::vector<double> in(frames), secondIn(frames, 0.0), left(frames, 7.0), right(frames, 7.0);
        for (int i = 0; i < frames; ++i) {
            in[size_t(i)] = std::sin(0.01 * i);
            if (numIn == 2)
                secondIn[size_t(i)] = std::cos(0.013 * i);
        }
        const std::vector<double> inputBefore = in, secondBefore = secondIn;
        const std::vector<double>& expectedRight = numIn == 1 ? in : secondIn;
        sample* ins[2] = {in.data(), secondIn.data()};
        sample* outs[2] = {left.data(), right.data()};
        plugin->ProcessBlock(ins, outs, frames);
        EXPECT_EQ(plugin->numEngineCalls, 3) << "8192 + 8192 + 3616";
        EXPECT_EQ(plugin->numAdopted, 1) << "one snapshot per host block";
        EXPECT_EQ(plugin->engineIn[0], in);
        EXPECT_EQ(plugin->engineIn[1], expectedRight);
        EXPECT_EQ(left, in);
        EXPECT_EQ(right, expectedRight);
        EXPECT_EQ(in, inputBefore);
        EXPECT_EQ(secondIn, secondBefore) << "the host's second input is not the copy's buffer";
    }
}

// The engine does not run while bypassed, and the first block after a bypass starts it from a reset, also where
// the host's blocks are a single frame long (while bypassed, or as the first block after it).
TEST(AudioFrame, TheFirstBlockAfterABypassResetsTheEngine)
{
    const struct {
        int bypassedFrames, firstFramesAfter;
    } rows[] = {{64, 64}, {1, 64}, {64, 1}, {1, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.bypassedFrames << " then " << row.firstFramesAfter);
        auto plugin = MakePlugin();
        ASSERT_TRUE(plugin->PrepareProcessing(48000.0, 64));
        RunBlock(*plugin, 64);
        ASSERT_EQ(plugin->numEngineResets, 1);
        plugin->SetBypassed(true);
        for (int i = 0; i < 4; ++i)
            RunBlock(*plugin, row.bypassedFrames);
        const int adoptedWhileBypassed = plugin->numAdopted;
        plugin->SetBypassed(false);
        RunBlock(*plugin, row.firstFramesAfter);
        EXPECT_EQ(plugin->numEngineResets, 2);
        EXPECT_EQ(adoptedWhileBypassed, 1) << "the bypassed blocks did not run the engine";
    }
}

// One connected output still has two channels processed; the second goes to the frame's own buffer, not to the
// buffer of an output the host did not connect.
TEST(AudioFrame, AnUnconnectedOutputIsNotBorrowed)
{
    auto plugin = MakePlugin();
    ASSERT_TRUE(plugin->PrepareProcessing(48000.0, 64));
    plugin->SetChannelConnections(2, 1);
    std::vector<double> left(64, 0.25), right(64, -0.25), outL(64, 7.0), outR(64, 7.0);
    sample* ins[2] = {left.data(), right.data()};
    sample* outs[2] = {outL.data(), outR.data()};
    plugin->ProcessBlock(ins, outs, 64);
    EXPECT_EQ(plugin->engineChannels, 2);
    EXPECT_EQ(plugin->engineIn[1], right);
    EXPECT_EQ(outL, left);
    EXPECT_EQ(outR, std::vector<double>(64, 7.0));
}

// Before the first reset nothing is prepared: the outputs are cleared and the engine is left alone.
TEST(AudioFrame, NoEngineBeforeTheFirstReset)
{
    auto plugin = MakePlugin();
    std::vector<double> left(64, 0.5), right(64, 0.5), outL(64, 7.0), outR(64, 7.0);
    sample* ins[2] = {left.data(), right.data()};
    sample* outs[2] = {outL.data(), outR.data()};
    plugin->ProcessBlock(ins, outs, 64);
    EXPECT_EQ(plugin->numEngineCalls, 0);
    EXPECT_EQ(outL, std::vector<double>(64, 0.0));
    EXPECT_EQ(outR, std::vector<double>(64, 0.0));
}

TEST(AudioFrame, TinyOutputBecomesZeroUnlessTurnedOff)
{
    const std::vector<double> input = {1e-31, -5e-31, 2e-30, -1e-29, 0.25, 1e-300, -1.5e-30, 0.0};
    const std::vector<double> flushed = {0.0, 0.0, 2e-30, -1e-29, 0.25, 0.0, -1.5e-30, 0.0};
    for (const bool isOn : {true, false}) {
        SCOPED_TRACE(isOn ? "flush on" : "flush off");
        auto plugin = MakePlugin();
        plugin->FlushTinyOutput(isOn);
        ASSERT_TRUE(plugin->PrepareProcessing(48000.0, 64));
        HostBlock block(2, 2, int(input.size()));
        block.in[0] = input;
        block.in[1] = input;
        ASSERT_TRUE(block.Run(*plugin));
        for (const auto& out : block.out)
            EXPECT_EQ(out, isOn ? flushed : input);
    }
}

// The latency is stored at every reset and reported from the idle tick when the plug-in's computation changed.
TEST(AudioFrame, LatencyFollowsTheComputationOnTheIdleTick)
{
    auto plugin = MakePlugin();
    plugin->latency = 40;
    ASSERT_TRUE(plugin->PrepareProcessing(48000.0, 64));
    EXPECT_EQ(plugin->GetLatency(), 40) << "stored at the reset";
    plugin->latency = 96;
    EXPECT_EQ(plugin->GetLatency(), 40) << "nothing changes between ticks";
    plugin->OnIdle();
    EXPECT_EQ(plugin->GetLatency(), 96);
    plugin->latency = 0;
    plugin->OnIdle();
    EXPECT_EQ(plugin->GetLatency(), 0);
}

// ---- Dry path ----

std::vector<std::vector<double>> RunDry(DryDelay& dry, const std::vector<std::vector<double>>& input, int numOutputs,
                                        int blockFrames, int latency, bool isBypassed)
{
    const int total = int(input[0].size());
    std::vector<std::vector<double>> output(size_t(numOutputs), std::vector<double>(size_t(total), -1.0));
    for (int start = 0; start < total; start += blockFrames) {
        const int n = std::min(blockFrames, total - start);
        std::vector<const double*> in;
        std::vector<double*> out;
        for (const auto& ch : input)
            in.push_back(ch.data() + start);
        for (auto& ch : output)
            out.push_back(ch.data() + start);
        EXPECT_EQ(dry.Process(in.data(), int(in.size()), out.data(), numOutputs, n, latency, isBypassed), isBypassed);
    }
    return output;
}

TEST(DryDelay, BypassDelaysByTheLatencyExactly)
{
    struct Row {
        int latency;
        int expectedDelay;
    };
    // 34816 is the largest latency of the family; 65535 the largest a ring holds; more is clamped to it.
    const Row rows[] = {{0, 0}, {1, 1}, {100, 100}, {34816, 34816}, {65535, 65535}, {70000, 65535}, {-5, 0}};
    for (const Row& row : rows) {
        for (int blockFrames : {1, 64, 4096}) {
            if (blockFrames == 1 && row.expectedDelay > 1000)
                continue;
            SCOPED_TRACE(testing::Message() << "latency " << row.latency << ", blocks of " << blockFrames);
            DryDelay dry;
            dry.Prepare(2);
            // Long enough that a block of 4096 outgrows the ring of a short latency and is recorded in pieces.
            const int total = row.expectedDelay + 600;
            std::vector<std::vector<double>> input(2, std::vector<double>(size_t(total), 0.0));
            input[0][10] = 1.0;
            input[1][20] = -0.5;
            input[0][550] = 0.25;
            const auto output = RunDry(dry, input, 2, blockFrames, row.latency, true);
            for (int ch = 0; ch < 2; ++ch) {
                const int at = (ch == 0 ? 10 : 20) + row.expectedDelay;
                int numNonZero = 0;
                for (double v : output[size_t(ch)])
                    numNonZero += v != 0.0;
                const bool lateOneShows = ch == 0 && 550 + row.expectedDelay < total;
                EXPECT_EQ(numNonZero, lateOneShows ? 2 : 1);
                EXPECT_EQ(output[size_t(ch)][size_t(at)], ch == 0 ? 1.0 : -0.5);
                if (lateOneShows) {
                    EXPECT_EQ(output[0][size_t(550 + row.expectedDelay)], 0.25);
                }
            }
        }
    }
}

TEST(DryDelay, BypassPlaysWhatWasRecordedBefore)
{
    DryDelay dry;
    dry.Prepare(2);
    const int latency = 100;
    std::vector<std::vector<double>> ramp(1, std::vector<double>(600));
    for (int i = 0; i < 600; ++i)
        ramp[0][size_t(i)] = i + 1.0;
    std::vector<std::vector<double>> first(1, std::vector<double>(ramp[0].begin(), ramp[0].begin() + 300));
    std::vector<std::vector<double>> second(1, std::vector<double>(ramp[0].begin() + 300, ramp[0].end()));
    const auto untouched = RunDry(dry, first, 2, 64, latency, false);
    EXPECT_EQ(untouched[0], std::vector<double>(300, -1.0)) << "without bypass the outputs are the plug-in's";
    const auto bypassed = RunDry(dry, second, 2, 64, latency, true);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(bypassed[size_t(ch)][size_t(i)], ramp[0][size_t(300 + i - latency)]) << "channel " << ch;
}

// A latency that changes while the plug-in runs: the bypass that follows plays the input at the new latency.
// Recorded for a latency's worth at the new one, it is exact; a bypass right at the change plays every sample
// the ring kept exactly (at least kMinRingSamples back) and silence for older ones, never another sample.
TEST(DryDelay, BypassAfterALatencyChangeIsAlignedToTheNewLatency)
{
    struct Row {
        int before;
        int after;
    };
    // Within one ring size, up and down across sizes, and the family's extremes.
    const Row rows[] = {{0, 100}, {100, 0}, {100, 5000}, {5000, 100}, {0, 34816}, {34816, 1}, {3000, 2000}};
    for (const Row& row : rows) {
        // An odd count recorded before the change leaves the write position between two pairs of samples.
        for (const int kBefore : {40000, 40001})
        for (const bool recordsFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << "latency " << row.before << " -> " << row.after << " after " << kBefore
                                            << (recordsFirst ? ", recorded at the new latency first" : ""));
            const int settle = recordsFirst ? row.after : 0;
            const int bypassed = row.after + 300;
            std::vector<double> ramp(size_t(kBefore + settle + bypassed));
            for (size_t i = 0; i < ramp.size(); ++i)
                ramp[i] = double(i) + 1.0;
            auto part = [&](int from, int count) {
                return std::vector<std::vector<double>>(
                    2, std::vector<double>(ramp.begin() + from, ramp.begin() + from + count));
            };
            DryDelay dry;
            dry.Prepare(2);
            RunDry(dry, part(0, kBefore), 2, 64, row.before, false);
            if (settle > 0)
                RunDry(dry, part(kBefore, settle), 2, 64, row.after, false);
            const int start = kBefore + settle;
            const auto output = RunDry(dry, part(start, bypassed), 2, 64, row.after, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < bypassed; ++i) {
                    const int source = start + i - row.after;
                    const double expected = ramp[size_t(source)];
                    const double got = output[size_t(ch)][size_t(i)];
                    const bool isKept = recordsFirst || source >= kBefore - DryDelay::kMinRingSamples;
                    if (isKept)
                        ASSERT_EQ(got, expected) << "channel " << ch << ", sample " << i;
                    else
                        ASSERT_TRUE(got == expected || got == 0.0) << "channel " << ch << ", sample " << i
                                                                    << " plays " << got;
                }
        }
    }
}

TEST(DryDelay, InPlaceMonoFeedsBothOutputs)
{
    DryDelay dry;
    dry.Prepare(2);
    std::vector<double> left(256), right(256, 9.0), expected(256, 0.0);
    for (int i = 0; i < 256; ++i)
        left[size_t(i)] = i + 1.0;
    for (int i = 7; i < 256; ++i)
        expected[size_t(i)] = left[size_t(i - 7)];
    const double* in[1] = {left.data()};
    double* out[2] = {left.data(), right.data()};
    EXPECT_TRUE(dry.Process(in, 1, out, 2, 256, 7, true));
    EXPECT_EQ(left, expected);
    EXPECT_EQ(right, expected);
}

TEST(DryDelay, BeforeTheFirstResetBypassCopiesStraightThrough)
{
    auto plugin = MakePlugin();
    plugin->SetLatency(37, false);
    plugin->SetBypassed(true);
    std::vector<double> left(64), right(64), outL(64, -1.0), outR(64, -1.0);
    for (int i = 0; i < 64; ++i) {
        left[size_t(i)] = i;
        right[size_t(i)] = -i;
    }
    sample* in[2] = {left.data(), right.data()};
    sample* out[2] = {outL.data(), outR.data()};
    plugin->ProcessBlock(in, out, 64);
    EXPECT_EQ(outL, left);
    EXPECT_EQ(outR, right);
    EXPECT_EQ(plugin->numAdopted, 0) << "a bypassed block does not run the engine";
    // Without a connected input the bypass plays silence.
    plugin->SetChannelConnections(0, 2);
    std::fill(outL.begin(), outL.end(), -1.0);
    std::fill(outR.begin(), outR.end(), -1.0);
    plugin->ProcessBlock(in, out, 64);
    EXPECT_EQ(outL, std::vector<double>(64, 0.0));
    EXPECT_EQ(outR, std::vector<double>(64, 0.0));
    plugin->SetChannelConnections(2, 2);

    // After the reset the same bypass plays the input delayed by the reported latency.
    ASSERT_TRUE(plugin->PrepareProcessing(48000.0, 128));
    HostBlock block(2, 2, 128);
    block.in[0][3] = 1.0;
    block.in[1][5] = 1.0;
    ASSERT_TRUE(block.Run(*plugin));
    EXPECT_EQ(block.out[0][3 + 37], 1.0);
    EXPECT_EQ(block.out[1][5 + 37], 1.0);
    EXPECT_EQ(block.out[0][3], 0.0);
    EXPECT_EQ(plugin->numAdopted, 0);
}

} // namespace
} // namespace nuvel::test
