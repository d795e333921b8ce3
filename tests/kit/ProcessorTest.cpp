/*
 * These tests drive a processor through ProcessBuffers, as a host would, and look at both the
 * host's buffers and what ProcessBlock recorded about each call. A small stateful process stands
 * in for a plug-in, so its output shows whether samples reach it in order and whether state
 * carries over from call to call. Blocks are sent only after PrepareProcessing has set a rate and
 * a block size, except where refusal is the point. The replaced global allocator counts only
 * between the two flag writes of the last test.
 */
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kit/IPlugProcessor.h"

// Counts heap allocations while a test asks for it (the kit promises none while processing). The replacement
// pair is malloc / free on both sides; GCC cannot see that through inlined allocators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Both globals have constant initial values, so they are ready even for allocations made while
// other static objects are constructed.
std::atomic<bool> gCountAllocations{false};
std::atomic<int> gAllocations{0};
} // namespace

// The array form forwards here, so an array allocation is counted once.
void* operator new(size_t size)
{
    if (gCountAllocations.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory and throw; asking for one
    // byte avoids that.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace nuvel {
namespace {

// A stateful two-channel process (a slow running sum mixed in) so sub-block splits would show; it checks what
// the kit promises about buffers and scribbles into scratch it does not own.
class CheckingProcessor : public IPlugProcessor {
public:
    explicit CheckingProcessor(const char* channelIO = "1-2 2-2")
        : IPlugProcessor(MakeConfig(channelIO))
    {
    }

    // Static because the base class needs the config before this object's own members exist.
    static PluginConfig MakeConfig(const char* channelIO)
    {
        PluginConfig config;
        config.channelIO = channelIO;
        return config;
    }

    // The order matters: the size is recorded first, so even an empty block leaves a trace;
    // unconnected inputs are checked before the loop at the end overwrites them. That way, scratch
    // left uncleared by the kit shows up as dirty on the following call.
    void ProcessBlock(sample** inputs, sample** outputs, int nFrames) override
    {
        blockSizes.push_back(nFrames);
        seenTempo = GetTempo();
        seenRunning = GetTransportIsRunning();
        for (int ch = 0; ch < NInChannels(); ++ch) {
            if (inputs[ch] == nullptr) {
                badPointer = true;
                return;
            }
            if (!IsChannelConnected(kInput, ch))
                for (int i = 0; i < nFrames; ++i)
                    if (inputs[ch][i] != 0.0)
                        dirtyInput = true;
        }
        for (int ch = 0; ch < NOutChannels(); ++ch)
            if (outputs[ch] == nullptr) {
                badPointer = true;
                return;
            }
        for (int i = 0; i < nFrames; ++i) {
            // Both inputs are read before any output of the same frame is written, so the result
            // also holds when a host uses one buffer for input and output.
            const double a = inputs[0][i];
            const double b = NInChannels() > 1 ? inputs[1][i] : 0.0;
            for (int ch = 0; ch < NOutChannels(); ++ch) {
                // Channel 0 sums the first input and the others the second. A sample lost,
                // repeated or reordered shifts all later output.
                state[ch] += 1e-3 * (ch == 0 ? a : b);
                outputs[ch][i] = 0.5 * a + 0.25 * b * (ch + 1) + state[ch];
            }
        }
        // Scratch of unconnected channels may be written by a plug-in (a mono copy, for example).
        for (int ch = 0; ch < NInChannels(); ++ch)
            if (!IsChannelConnected(kInput, ch))
                for (int i = 0; i < nFrames; ++i)
                    inputs[ch][i] = 123.0;
    }

    // push_back may allocate, so a test that counts allocations has to reserve room first.
    std::vector<int> blockSizes;
    double state[8] = {};
    bool badPointer = false;
    bool dirtyInput = false;
    double seenTempo = 0.0;
    bool seenRunning = false;
};

// The same seed gives the same samples, and each float widens to double without rounding, so both
// precisions can be fed identical input.
std::vector<float> Noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> out(static_cast<size_t>(n));
    for (float& v : out)
        v = dist(rng);
    return out;
}

TEST(IPlugProcessor, UnconnectedChannelsGetValidZeroedBuffers)
{
    struct Row {
        const char* what;
        int numInputs;
        bool nullSecondInput;
        int numOutputs;
        bool nullSecondOutput;
        int connectedIn;
        int connectedOut;
    };
    // The last two columns count the channels the host really backs with a pointer: a null entry
    // within the host's count is unconnected just like a missing one.
    const Row rows[] = {
        {"mono in, stereo out", 1, false, 2, false, 1, 2},
        {"no inputs at all", 0, false, 2, false, 0, 2},
        {"stereo in, mono out", 2, false, 1, false, 2, 1},
        {"second input pointer null", 2, true, 2, false, 1, 2},
        {"second output pointer null", 2, false, 2, true, 2, 1},
    };
    const int frames = 37;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CheckingProcessor processor;
        ASSERT_TRUE(processor.PrepareProcessing(48000.0, 64));
        std::vector<double> in0(frames, 0.5), in1(frames, -0.5), out0(frames, 9.0), out1(frames, 9.0);
        double* inputs[2] = {in0.data(), row.nullSecondInput ? nullptr : in1.data()};
        double* outputs[2] = {out0.data(), row.nullSecondOutput ? nullptr : out1.data()};
        // One block would not do: the scribbling happens at the end of a call, so only the second
        // and third can reveal stale scratch.
        for (int block = 0; block < 3; ++block)
            ASSERT_TRUE(processor.ProcessBuffers(row.numInputs ? inputs : nullptr, row.numInputs, outputs,
                                                 row.numOutputs, frames));
        EXPECT_FALSE(processor.badPointer);
        EXPECT_FALSE(processor.dirtyInput); // zeroed again although the previous block scribbled into them
        EXPECT_EQ(processor.NInChansConnected(), row.connectedIn);
        EXPECT_EQ(processor.NOutChansConnected(), row.connectedOut);
        EXPECT_EQ(processor.IsChannelConnected(kInput, 1), row.connectedIn == 2);
        // The outputs start at 9.0, a value the process cannot reach here. With stereo input, the
        // first sample of the third block is 0.125 plus a sum of 75 x 0.0005, or 0.1625.
        EXPECT_NE(out0[0], 9.0);
    }
}

// The 32-bit host path gives exactly the float of what the 64-bit path gives, for every block size, including
// blocks longer than the prepared size.
TEST(IPlugProcessor, FloatPathEqualsDoublePath)
{
    const int maxBlock = 512;
    // 511 and 512 sit at the edge of the prepared size; 1300 exceeds it and needs more than one
    // sub-block.
    for (int frames : {1, 3, 64, 511, 512, 1300}) {
        SCOPED_TRACE(frames);
        // Both processors live through all three blocks, so a difference in carried state would
        // show as well.
        CheckingProcessor p64, p32;
        ASSERT_TRUE(p64.PrepareProcessing(44100.0, maxBlock));
        ASSERT_TRUE(p32.PrepareProcessing(44100.0, maxBlock));
        for (int block = 0; block < 3; ++block) {
            std::vector<float> fin0 = Noise(frames, 1 + block), fin1 = Noise(frames, 100 + block);
            std::vector<double> din0(fin0.begin(), fin0.end()), din1(fin1.begin(), fin1.end());
            std::vector<double> dout0(frames), dout1(frames);
            std::vector<float> fout0(frames), fout1(frames);
            double* dIn[2] = {din0.data(), din1.data()};
            double* dOut[2] = {dout0.data(), dout1.data()};
            float* fIn[2] = {fin0.data(), fin1.data()};
            float* fOut[2] = {fout0.data(), fout1.data()};
            ASSERT_TRUE(p64.ProcessBuffers(dIn, 2, dOut, 2, frames));
            ASSERT_TRUE(p32.ProcessBuffers(fIn, 2, fOut, 2, frames));
            for (int i = 0; i < frames; ++i) {
                // Exact equality is fair because the process computes in double on both paths,
                // leaving one rounding to float at the end.
                ASSERT_EQ(fout0[size_t(i)], float(dout0[size_t(i)])) << i;
                ASSERT_EQ(fout1[size_t(i)], float(dout1[size_t(i)])) << i;
            }
        }
        EXPECT_FALSE(p32.badPointer);
    }
}

TEST(IPlugProcessor, LongBlocksAreProcessedAsSubBlocks)
{
    const int frames = 200;
    std::vector<float> noise = Noise(frames, 7);
    std::vector<double> in(noise.begin(), noise.end());
    // The second output of both runs lands in the same scratch vector and is not compared.
    std::vector<double> outSplit(frames), outWhole(frames), scratch(frames);
    CheckingProcessor split, whole;
    ASSERT_TRUE(split.PrepareProcessing(48000.0, 64));
    ASSERT_TRUE(whole.PrepareProcessing(48000.0, 4096));
    double* inputs[1] = {in.data()};
    double* splitOut[2] = {outSplit.data(), scratch.data()};
    double* wholeOut[2] = {outWhole.data(), scratch.data()};
    ASSERT_TRUE(split.ProcessBuffers(inputs, 1, splitOut, 2, frames));
    ASSERT_TRUE(whole.ProcessBuffers(inputs, 1, wholeOut, 2, frames));
    // 200 frames at a prepared size of 64 make 3 x 64 = 192, then a rest of 8.
    EXPECT_EQ(split.blockSizes, (std::vector<int>{64, 64, 64, 8}));
    EXPECT_EQ(whole.blockSizes, (std::vector<int>{200}));
    EXPECT_EQ(outSplit, outWhole);
}

TEST(IPlugProcessor, RefusesWhatItCannotProcess)
{
    CheckingProcessor processor;
    std::vector<double> out0(16, 1.0), out1(16, 1.0);
    double* outputs[2] = {out0.data(), out1.data()};
    EXPECT_FALSE(processor.ProcessBuffers(nullptr, 0, outputs, 2, 16)); // not prepared
    // A refused call still clears the host's outputs, so the 1.0 they held is not played as sound.
    EXPECT_EQ(out0, std::vector<double>(16, 0.0));
    EXPECT_TRUE(processor.blockSizes.empty());

    EXPECT_FALSE(processor.PrepareProcessing(0.0, 64));
    // NaN compares false with everything, so a plain "rate <= 0" test would let it through.
    EXPECT_FALSE(processor.PrepareProcessing(std::nan(""), 64));
    EXPECT_FALSE(processor.PrepareProcessing(48000.0, 0));
    EXPECT_FALSE(processor.IsPrepared());
    ASSERT_TRUE(processor.PrepareProcessing(48000.0, 64));
    EXPECT_EQ(processor.GetSampleRate(), 48000.0);
    EXPECT_EQ(processor.GetBlockSize(), 64);

    EXPECT_FALSE(processor.ProcessBuffers(nullptr, 0, outputs, 2, -1));
    EXPECT_TRUE(processor.blockSizes.empty());
    EXPECT_TRUE(processor.ProcessBuffers(nullptr, 0, outputs, 2, 0)); // a parameter flush: an empty block
    EXPECT_EQ(processor.blockSizes, (std::vector<int>{0}));
}

TEST(IPlugProcessor, ExtraHostOutputsAreZeroed)
{
    CheckingProcessor processor("2-2");
    ASSERT_TRUE(processor.PrepareProcessing(48000.0, 32));
    std::vector<double> in(32, 0.25), out0(32), out1(32), out2(32, 5.0);
    double* inputs[2] = {in.data(), in.data()};
    double* outputs[3] = {out0.data(), out1.data(), out2.data()};
    ASSERT_TRUE(processor.ProcessBuffers(inputs, 2, outputs, 3, 32));
    // The third output lies beyond the 2-2 layout: it is silenced but not counted as connected.
    EXPECT_EQ(out2, std::vector<double>(32, 0.0));
    EXPECT_EQ(processor.NOutChansConnected(), 2);
}

TEST(IPlugProcessor, HostStateReachesProcessBlock)
{
    CheckingProcessor processor;
    ASSERT_TRUE(processor.PrepareProcessing(96000.0, 32));
    ITimeInfo time;
    time.tempo = 97.5;
    time.transportIsRunning = true;
    processor.SetTimeInfo(time);
    processor.SetBypassed(true);
    processor.SetLatency(128);
    std::vector<double> buf(32), out(32);
    // The first entry serves as input and output at once, so this block is processed in place.
    double* io[2] = {buf.data(), out.data()};
    ASSERT_TRUE(processor.ProcessBuffers(io, 1, io, 2, 32));
    EXPECT_EQ(processor.seenTempo, 97.5);
    EXPECT_TRUE(processor.seenRunning);
    EXPECT_TRUE(processor.GetBypassed());
    EXPECT_EQ(processor.GetLatency(), 128);
    // A negative latency is stored as zero.
    processor.SetLatency(-5);
    EXPECT_EQ(processor.GetLatency(), 0);
}

TEST(IPlugProcessor, ProcessingNeverAllocates)
{
    CheckingProcessor processor;
    processor.blockSizes.reserve(64);
    ASSERT_TRUE(processor.PrepareProcessing(48000.0, 256));
    std::vector<double> din(700, 0.1), dout0(700), dout1(700);
    std::vector<float> fin(700, 0.1f), fout0(700), fout1(700);
    double* dIn[1] = {din.data()};
    double* dOut[2] = {dout0.data(), dout1.data()};
    float* fIn[1] = {fin.data()};
    // The null second output makes the kit supply a buffer of its own, which must already exist by
    // now.
    float* fOut[2] = {fout0.data(), nullptr};
    gAllocations = 0;
    gCountAllocations = true;
    // No test macros between the flag writes, since their own allocations could be counted.
    processor.ProcessBuffers(dIn, 1, dOut, 2, 700);
    processor.ProcessBuffers(fIn, 1, fOut, 2, 700);
    processor.ProcessBuffers(dIn, 1, dOut, 2, 13);
    gCountAllocations = false;
    EXPECT_EQ(gAllocations.load(), 0);
    // Proves that the calls really ran, as their results are not checked: 700 frames at 256 give
    // 256 + 256 + 188, three blocks for each precision, and 13 frames add one.
    EXPECT_EQ(processor.blockSizes.size(), 7u);
}

} // namespace
} // namespace nuvel
