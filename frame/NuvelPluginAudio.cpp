// The driver: when the instance is prepared, when the engine is reset, what the engine reads and writes.
//
//   host block --> dry path --(bypass: delayed input out, done)
//              --> transport edge, gap rule --> SnapshotSettings (sequence counter) --> AdoptSettings(step)
//              --> channels --> pieces of at most PreparedCapacity() --> ProcessEngine --> |y| < 1e-30 -> 0
//
// Reset requests: raised at construction, by every full OnReset and by a gap of 200 ms or more after a skipped
// reset; taken only by a block of at least one frame that adopts a settings snapshot, so a plug-in's first real
// block always starts from a reset engine. Some VST 3 hosts reset an instance while it plays (on transport or
// routing changes); a reset that changes neither the rate nor the capacity within 200 ms of audio is skipped so
// the sound does not drop out, and the skipped reset is caught up after the next pause of 200 ms or more.
// In real time these are wall-clock times. While the host renders offline they are the audio's own: the time from
// one block to the next is the first block's length, whatever the machine took, so the same calls give the same
// output. A switch to offline rendering is the start of a render and resets the engine (a reset call that
// changes the mode is never skipped): the render does not depend on what ran in real time before it.
//
// Channels: C engine channels from I connected inputs and O connected outputs. I = 1: the input and a copy of it
// in the frame's scratch (C = 2, or 0 without an output); else O = 1: C = 2; else C = O. A channel the host did
// not connect (or the layout lacks) reads the frame's silence and writes into the frame's spare outputs, so the
// engine always has a valid buffer, the host's input buffers are only ever read, and no output of the host is
// borrowed as scratch. C = 0: the outputs are cleared and the engine is not
// called (an engine would divide its meters by zero channels). A host block longer than the prepared capacity
// is processed in pieces, never with a buffer grown on the audio thread.
#include "frame/NuvelPlugin.h"

#include <algorithm>
#include <cmath>

namespace nuvel {

int NuvelPlugin::EngineChannelCapacity() const noexcept
{
    return std::min(std::max(2, NOutChannels()), kMaxEngineChannels);
}

void NuvelPlugin::OnReset()
{
    const double sampleRate = GetSampleRate();
    const int blockSize = GetBlockSize();
    if (GetAPI() == kAPIVST3 && mPreparedOnce && sampleRate == mPreparedSampleRate && blockSize <= mPreparedCapacity) {
        const bool isOffline = IsRenderingOffline();
        if (mLastBlockUs.load(std::memory_order_relaxed) > 0 &&
            isOffline == mLastBlockOffline.load(std::memory_order_relaxed) &&
            SinceLastBlockUs(isOffline, NowMicroseconds()) < kResetGapUs) {
            mResetSkipped.store(true, std::memory_order_release);
            return;
        }
    }
    mPreparedOnce = true;
    mPreparedSampleRate = sampleRate;
    mPreparedCapacity = std::max(blockSize, kMinPreparedFrames);
    mResetSkipped.store(false, std::memory_order_release);
    mEngineResetRequested.store(true, std::memory_order_release);
    const size_t frames = size_t(mPreparedCapacity);
    const size_t numSpareOutputs = size_t(EngineChannelCapacity());
    if (mMonoCopy.size() < frames)
        mMonoCopy.assign(frames, 0.0);
    if (mSilence.size() < frames)
        mSilence.assign(frames, 0.0);
    if (mSpareOutputs.size() < frames * numSpareOutputs)
        mSpareOutputs.assign(frames * numSpareOutputs, 0.0);
    mDryPath.Prepare(std::max(NInChannels(), NOutChannels()));
    ResetEngine();
    SetLatency(ComputeLatency());
    IPlugProcessor::SetTailSize(ComputeTail()); // hosts read the tail after activating
}

bool NuvelPlugin::DryDelay(sample** inputs, sample** outputs, int nFrames) noexcept
{
    const int numInputs = std::min(NInChansConnected(), NInChannels());
    const bool isBypassed = GetBypassed();
    // The engine does not run while bypassed: what it held from before the bypass must not play when it ends.
    if (nFrames > 0) {
        if (mWasBypassed && !isBypassed)
            mEngineResetRequested.store(true, std::memory_order_release);
        mWasBypassed = isBypassed;
    }
    return mDryPath.Process(inputs, numInputs, outputs, NOutChannels(), nFrames, GetLatency(), isBypassed);
}

void NuvelPlugin::ProcessBlock(sample** inputs, sample** outputs, int nFrames)
{
    if (DryDelay(inputs, outputs, nFrames))
        return;
    BeginAudioBlock(nFrames);
    const bool isAdopted = mParamSeqLock.TryRead([this]() noexcept { SnapshotSettings(); });
    const EngineStep step = TakeEngineStep(isAdopted, nFrames);
    if (isAdopted)
        AdoptSettings(step);
    RunEngine(inputs, outputs, nFrames);
}

void NuvelPlugin::BeginAudioBlock(int nFrames) noexcept
{
    const bool isRunning = GetTransportIsRunning();
    if (isRunning && !mTransportWasRunning.load(std::memory_order_relaxed))
        mTransportStarted = true;
    mTransportWasRunning.store(isRunning, std::memory_order_relaxed);

    // A block of no frames is no audio: it neither moves the time of the last block nor catches up a reset.
    if (nFrames <= 0)
        return;
    const bool isOffline = IsRenderingOffline();
    const int64_t nowUs = NowMicroseconds();
    if (isOffline && !mLastBlockOffline.load(std::memory_order_relaxed))
        mEngineResetRequested.store(true, std::memory_order_release);
    if (mResetSkipped.exchange(false, std::memory_order_acq_rel) && SinceLastBlockUs(isOffline, nowUs) >= kResetGapUs)
        mEngineResetRequested.store(true, std::memory_order_release);
    const double rate = GetSampleRate();
    mLastBlockUs.store(nowUs, std::memory_order_relaxed);
    mLastBlockAudioUs.store(rate > 0.0 ? int64_t(double(nFrames) * 1e6 / rate) : 0, std::memory_order_relaxed);
    mLastBlockOffline.store(isOffline, std::memory_order_relaxed);
}

int64_t NuvelPlugin::SinceLastBlockUs(bool isOffline, int64_t nowUs) const noexcept
{
    return isOffline ? mLastBlockAudioUs.load(std::memory_order_relaxed)
                     : nowUs - mLastBlockUs.load(std::memory_order_relaxed);
}

NuvelPlugin::EngineStep NuvelPlugin::TakeEngineStep(bool isSnapshotAdopted, int nFrames) noexcept
{
    if (!isSnapshotAdopted || nFrames <= 0)
        return EngineStep::kRun;
    if (mEngineResetRequested.exchange(false, std::memory_order_acq_rel)) {
        mTransportStarted = false;
        return EngineStep::kReset;
    }
    if (mTransportStarted) {
        mTransportStarted = false;
        return EngineStep::kTransportStart;
    }
    return EngineStep::kRun;
}

void NuvelPlugin::RunEngine(sample** inputs, sample** outputs, int nFrames) noexcept
{
    if (nFrames <= 0)
        return;
    const int numDeclaredIn = NInChannels();
    const int numDeclaredOut = NOutChannels();
    const int numIn = NInChansConnected();
    const int numOut = NOutChansConnected();
    int numChannels = numOut;
    if (numIn == 1)
        numChannels = numOut > 0 ? 2 : 0;
    else if (numOut == 1)
        numChannels = 2;
    numChannels = std::min(numChannels, EngineChannelCapacity());
    // Before the first reset nothing is prepared, the engine included.
    if (mPreparedCapacity == 0)
        numChannels = 0;

    int monoSource = -1;
    if (numIn == 1)
        for (int ch = 0; ch < numDeclaredIn && monoSource < 0; ++ch)
            if (IsChannelConnected(kInput, ch))
                monoSource = ch;

    for (int done = 0; numChannels > 0 && done < nFrames;) {
        const int count = std::min(nFrames - done, mPreparedCapacity);
        for (int ch = 0; ch < numChannels; ++ch) {
            if (monoSource >= 0)
                mEngineIn[ch] = ch == 0 ? inputs[monoSource] + done : mMonoCopy.data();
            else
                mEngineIn[ch] = IsChannelConnected(kInput, ch) ? inputs[ch] + done : mSilence.data();
            mEngineOut[ch] = IsChannelConnected(kOutput, ch)
                                 ? outputs[ch] + done
                                 : mSpareOutputs.data() + size_t(ch) * size_t(mPreparedCapacity);
        }
        if (monoSource >= 0)
            std::copy(inputs[monoSource] + done, inputs[monoSource] + done + count, mMonoCopy.data());
        ProcessEngine(mEngineIn, mEngineOut, numChannels, count);
        if (mFlushesTinyOutput) {
            for (int ch = 0; ch < numChannels; ++ch) {
                sample* out = mEngineOut[ch];
                // A select, not a branch, so the loop runs on vectors.
                for (int i = 0; i < count; ++i)
                    out[i] = std::fabs(out[i]) < kTinyOutput ? 0.0 : out[i];
            }
        }
        done += count;
    }
    // Outputs no engine channel wrote carry silence, not what the host left in them.
    for (int ch = numChannels; ch < numDeclaredOut; ++ch)
        std::fill(outputs[ch], outputs[ch] + nFrames, 0.0);
}

void NuvelPlugin::ProcessEngine(const sample* const* inputs, sample* const* outputs, int numChannels,
                                int numFrames) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        if (inputs[ch] != outputs[ch])
            std::copy(inputs[ch], inputs[ch] + numFrames, outputs[ch]);
}

} // namespace nuvel
