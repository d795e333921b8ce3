/*
 * Turns host audio blocks into ProcessBlock calls. The constructor fixes the channel counts from
 * the configured layouts, and PrepareProcessing sizes the scratch; until that has succeeded,
 * ProcessBuffers only silences outputs. Each ProcessBuffers call records which channels the host
 * connected, then walks the block in pieces that fit the scratch: it sets one pointer per declared
 * channel, calls ProcessBlock and, for 32-bit hosts, converts the results back. Scratch and
 * pointer lists are plain members used without a lock, while connection, rate, latency and tail
 * are atomics that other threads may read.
 */
#include "kit/IPlugProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

namespace nuvel {
namespace {

// Mask with the lowest count bits set: 2 gives binary 11. Counts of 64 and up are answered apart,
// because shifting a 64-bit value by 64 is undefined.
uint64_t FirstChannels(int count)
{
    if (count <= 0)
        return 0;
    return count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
}

} // namespace

IPlugProcessor::IPlugProcessor(const PluginConfig& config)
{
    // Text that does not parse leaves no layouts, hence zero channels, and LegalIO then refuses
    // every layout.
    if (!ParseChannelIO(config.channelIO, mChannelIO))
        mChannelIO.clear();
    // Each side takes its own maximum, so layouts of 1 in / 2 out and 2 in / 1 out declare 2
    // inputs and 2 outputs, a pair that LegalIO still refuses.
    for (const ChannelIOConfig& io : mChannelIO) {
        mNumInputs = std::max(mNumInputs, io.numInputs);
        mNumOutputs = std::max(mNumOutputs, io.numOutputs);
    }
    mLatency.store(std::max(0, config.latencySamples), std::memory_order_relaxed);
    // Sized once here, as the channel counts never change afterwards; processing only overwrites
    // the entries.
    mInputPtrs.assign(size_t(mNumInputs), nullptr);
    mOutputPtrs.assign(size_t(mNumOutputs), nullptr);
    // Every declared channel counts as connected until the host says otherwise.
    SetChannelConnections(mNumInputs, mNumOutputs);
}

void IPlugProcessor::ProcessBlock(sample** inputs, sample** outputs, int nFrames)
{
    const int numThrough = std::min(mNumInputs, mNumOutputs);
    for (int ch = 0; ch < mNumOutputs; ++ch) {
        // With 1 input and 2 outputs, output 0 gets the input and output 1 gets silence.
        if (ch < numThrough)
            std::copy(inputs[ch], inputs[ch] + nFrames, outputs[ch]);
        else
            std::fill(outputs[ch], outputs[ch] + nFrames, 0.0);
    }
}

bool IPlugProcessor::IsChannelConnected(ERoute route, int channel) const
{
    if (channel < 0 || channel >= MaxNChannels(route))
        return false;
    const uint64_t mask = (route == kInput ? mInputMask : mOutputMask).load(std::memory_order_relaxed);
    return (mask >> channel) & 1;
}

bool IPlugProcessor::LegalIO(int numInputs, int numOutputs) const
{
    // Only an exact pair matches; a layout smaller than a listed one is not accepted by itself.
    return std::find(mChannelIO.begin(), mChannelIO.end(), ChannelIOConfig{numInputs, numOutputs}) != mChannelIO.end();
}

void IPlugProcessor::SetLatency(int latencySamples)
{
    mLatency.store(std::max(0, latencySamples), std::memory_order_relaxed);
}

void IPlugProcessor::SetTailSize(int tailSamples)
{
    // kTailInfinite is the largest int and passes through unchanged, so GetTailIsInfinite still
    // recognises it.
    mTailSize.store(std::max(0, tailSamples), std::memory_order_relaxed);
}

void IPlugProcessor::SetChannelConnections(int numInputs, int numOutputs)
{
    // Asking for 5 inputs where 2 are declared connects 2, giving mask binary 11 and count 2.
    const int in = std::clamp(numInputs, 0, mNumInputs);
    const int out = std::clamp(numOutputs, 0, mNumOutputs);
    mInputMask.store(FirstChannels(in), std::memory_order_relaxed);
    mOutputMask.store(FirstChannels(out), std::memory_order_relaxed);
    mInputsConnected.store(in, std::memory_order_relaxed);
    mOutputsConnected.store(out, std::memory_order_relaxed);
}

bool IPlugProcessor::PrepareProcessing(double sampleRate, int blockSize)
{
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too; isfinite then stops infinity.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || blockSize < 1)
        return false;
    // A block size of 100000 gets 65536 frames of scratch, while GetBlockSize still reports
    // 100000.
    const int frames = std::min(blockSize, kMaxScratchFrames);
    // Both allocations go into locals first. If either fails, the members are untouched and an
    // instance prepared earlier keeps its old buffers, rate and size.
    std::vector<sample> inputScratch, outputScratch;
    try {
        inputScratch.assign(size_t(mNumInputs) * size_t(frames), 0.0);
        outputScratch.assign(size_t(mNumOutputs) * size_t(frames), 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    mInputScratch.swap(inputScratch);
    mOutputScratch.swap(outputScratch);
    mScratchFrames = frames;
    mSampleRate.store(sampleRate, std::memory_order_relaxed);
    mBlockSize.store(blockSize, std::memory_order_relaxed);
    // The release store pairs with the acquire load in IsPrepared: a thread that sees true from
    // the first preparation also sees the scratch and mScratchFrames written above.
    mPrepared.store(true, std::memory_order_release);
    // Runs last so that the hook sees the new rate, block size and buffers.
    OnReset();
    return true;
}

// Rebuilds masks and counts from the pointers of this call, replacing what SetChannelConnections
// set. Unlike there, gaps are possible: a null channel 0 beside a valid channel 1 gives mask
// binary 10 and count 1. The arrays are indexed only below the host's own counts.
template <class T>
void IPlugProcessor::ConnectFromHost(T* const* inputs, int numInputs, T* const* outputs, int numOutputs)
{
    // Counted as they are found: std::popcount is a library call in a build for the baseline processor.
    uint64_t inMask = 0, outMask = 0;
    int numInConnected = 0, numOutConnected = 0;
    for (int ch = 0; ch < std::min(numInputs, mNumInputs); ++ch)
        if (inputs[ch] != nullptr) {
            inMask |= uint64_t(1) << ch;
            ++numInConnected;
        }
    for (int ch = 0; ch < std::min(numOutputs, mNumOutputs); ++ch)
        if (outputs[ch] != nullptr) {
            outMask |= uint64_t(1) << ch;
            ++numOutConnected;
        }
    mInputMask.store(inMask, std::memory_order_relaxed);
    mOutputMask.store(outMask, std::memory_order_relaxed);
    mInputsConnected.store(numInConnected, std::memory_order_relaxed);
    mOutputsConnected.store(numOutConnected, std::memory_order_relaxed);
}

template <class T>
bool IPlugProcessor::ProcessHostBuffers(T* const* inputs, int numInputs, T* const* outputs, int numOutputs,
                                        int nFrames)
{
    if (inputs == nullptr)
        numInputs = 0;
    if (outputs == nullptr)
        numOutputs = 0;
    numInputs = std::max(0, numInputs);
    numOutputs = std::max(0, numOutputs);

    // Without preparation there is no scratch to work in, so the host's outputs are silenced
    // rather than left with old content. A negative length writes nothing.
    if (!IsPrepared() || nFrames < 0) {
        if (nFrames > 0)
            for (int ch = 0; ch < numOutputs; ++ch)
                if (outputs[ch] != nullptr)
                    std::fill(outputs[ch], outputs[ch] + nFrames, T(0));
        return false;
    }

    ConnectFromHost(inputs, numInputs, outputs, numOutputs);
    const uint64_t inMask = mInputMask.load(std::memory_order_relaxed);
    const uint64_t outMask = mOutputMask.load(std::memory_order_relaxed);
    // The branches on this are if constexpr because a float pointer could not be stored in the
    // sample pointer lists; for float hosts those lines are not compiled at all.
    constexpr bool kHostIsDouble = std::is_same_v<T, double>;

    int done = 0;
    // With 512 frames of scratch, 1200 frames run as 512, 512 and 176. The test comes last, so a
    // block of 0 frames still calls ProcessBlock once with n = 0.
    do {
        const int n = std::min(nFrames - done, mScratchFrames);
        // Inputs go first: the output loop below reuses the pointers set here.
        for (int ch = 0; ch < mNumInputs; ++ch) {
            sample* scratch = mInputScratch.data() + size_t(ch) * size_t(mScratchFrames);
            const bool connected = (inMask >> ch) & 1;
            if constexpr (kHostIsDouble) {
                if (connected) {
                    mInputPtrs[size_t(ch)] = inputs[ch] + done;
                    continue;
                }
            }
            // Unconnected input scratch is cleared on every pass, since ProcessBlock gets writable
            // pointers and may have changed it.
            if (connected)
                for (int i = 0; i < n; ++i)
                    scratch[i] = sample(inputs[ch][done + i]);
            else
                std::fill(scratch, scratch + n, 0.0);
            mInputPtrs[size_t(ch)] = scratch;
        }
        for (int ch = 0; ch < mNumOutputs; ++ch) {
            sample* scratch = mOutputScratch.data() + size_t(ch) * size_t(mScratchFrames);
            const bool connected = (outMask >> ch) & 1;
            if constexpr (kHostIsDouble) {
                if (connected) {
                    mOutputPtrs[size_t(ch)] = outputs[ch] + done;
                    continue;
                }
            }
            // A connected output shares its connected input's copy, processed in place as a 64-bit host's shared
            // buffer is: in a chain of plug-ins every block finds each instance's scratch out of the cache, and one
            // copy per channel is half the lines to fetch. ProcessBlock writes every output sample, as it must into
            // a 64-bit host's own buffer, so a connected output's copy is not cleared first.
            if (connected && ch < mNumInputs && ((inMask >> ch) & 1)) {
                mOutputPtrs[size_t(ch)] = mInputPtrs[size_t(ch)];
                continue;
            }
            if (!connected)
                std::fill(scratch, scratch + n, 0.0);
            mOutputPtrs[size_t(ch)] = scratch;
        }
        ProcessBlock(mInputPtrs.data(), mOutputPtrs.data(), n);
        if constexpr (!kHostIsDouble) {
            // Only connected outputs are written back, as the others may have no host pointer. The
            // source may be the input's scratch, so it is read through mOutputPtrs.
            for (int ch = 0; ch < mNumOutputs; ++ch)
                if ((outMask >> ch) & 1) {
                    const sample* processed = mOutputPtrs[size_t(ch)];
                    for (int i = 0; i < n; ++i)
                        outputs[ch][done + i] = T(processed[i]);
                }
        }
        done += n;
    } while (done < nFrames);

    // Host channels past the declared ones: with 2 declared and 4 given, channels 2 and 3 are
    // silenced. This waits until all sub-blocks are done, as such a buffer might share memory with
    // an input still to be read.
    for (int ch = mNumOutputs; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            std::fill(outputs[ch], outputs[ch] + nFrames, T(0));
    return true;
}

bool IPlugProcessor::ProcessBuffers(double* const* inputs, int numInputs, double* const* outputs, int numOutputs,
                                    int nFrames)
{
    return ProcessHostBuffers(inputs, numInputs, outputs, numOutputs, nFrames);
}

bool IPlugProcessor::ProcessBuffers(float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                    int nFrames)
{
    return ProcessHostBuffers(inputs, numInputs, outputs, numOutputs, nFrames);
}

} // namespace nuvel
