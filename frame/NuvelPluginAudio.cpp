// The audio frame: when the instance is prepared, when the engine is reset, and what the engine reads.
//
// Reset requests: raised at construction, by every full OnReset and by a gap of 200 ms or more after a skipped
// reset; taken only by a block of at least one frame that adopts a settings snapshot, so a plug-in's first real
// block always starts from a reset engine. Some VST 3 hosts reset an instance while it plays (on transport or
// routing changes); a reset that changes neither the rate nor the capacity within 200 ms of audio is skipped so
// the sound does not drop out, and the skipped reset is caught up after the next pause of 200 ms or more.
#include "frame/NuvelPlugin.h"

#include <algorithm>

namespace nuvel {

void NuvelPlugin::OnReset()
{
    const double sampleRate = GetSampleRate();
    const int blockSize = GetBlockSize();
    if (GetAPI() == kAPIVST3 && mPreparedOnce && sampleRate == mPreparedSampleRate && blockSize <= mPreparedCapacity) {
        const int64_t lastBlockUs = mLastBlockUs.load(std::memory_order_relaxed);
        if (lastBlockUs > 0 && NowMicroseconds() - lastBlockUs < kResetGapUs) {
            mResetSkipped.store(true, std::memory_order_release);
            return;
        }
    }
    mPreparedOnce = true;
    mPreparedSampleRate = sampleRate;
    mPreparedCapacity = std::max(blockSize, kMinPreparedFrames);
    mResetSkipped.store(false, std::memory_order_release);
    mEngineResetRequested.store(true, std::memory_order_release);
    if (mScratch.size() < size_t(mPreparedCapacity))
        mScratch.resize(size_t(mPreparedCapacity), 0.0);
    mDryPath.Prepare(std::max(NInChannels(), NOutChannels()));
    ResetEngine();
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

void NuvelPlugin::BeginAudioBlock(int nFrames) noexcept
{
    const bool isRunning = GetTransportIsRunning();
    if (isRunning && !mTransportWasRunning.load(std::memory_order_relaxed))
        mTransportStarted = true;
    mTransportWasRunning.store(isRunning, std::memory_order_relaxed);

    // A block of no frames is no audio: it neither moves the time of the last block nor catches up a reset.
    if (nFrames <= 0)
        return;
    const int64_t nowUs = NowMicroseconds();
    if (mResetSkipped.exchange(false, std::memory_order_acq_rel) &&
        nowUs - mLastBlockUs.load(std::memory_order_relaxed) >= kResetGapUs)
        mEngineResetRequested.store(true, std::memory_order_release);
    mLastBlockUs.store(nowUs, std::memory_order_relaxed);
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

sample** NuvelPlugin::EngineInputs(sample** inputs, int nFrames) noexcept
{
    const int numDeclared = NInChannels();
    if (numDeclared == 0 || (numDeclared >= 2 && NInChansConnected() != 1))
        return inputs;
    mEngineInputs[0] = inputs[0];
    if (nFrames > 0 && size_t(nFrames) <= mScratch.size()) {
        std::copy(inputs[0], inputs[0] + nFrames, mScratch.data());
        mEngineInputs[1] = mScratch.data();
    } else {
        // Longer than the scratch holds (or no reset yet): both channels read the one input, which an engine
        // that only reads its inputs cannot tell from a copy.
        mEngineInputs[1] = inputs[0];
    }
    return mEngineInputs;
}

} // namespace nuvel
