#pragma once
// The processor base: sample rate, block size, channels and their connection, latency, bypass, host time,
// and the buffers ProcessBlock sees.
//
// Buffers: ProcessBlock always receives one valid pointer per declared channel (the largest input and
// output counts of the channel I/O text), each holding nFrames samples:
//   - a connected channel is the host's buffer (64-bit hosts) or a converted copy (32-bit hosts), one copy for an
//     input and the output of the same index when both are connected (so ProcessBlock may be given the same
//     buffer as input and output, as a 64-bit host that processes in place gives it);
//   - an unconnected input is zeroed scratch; an unconnected output is scratch whose content is dropped.
// ProcessBlock writes every sample of every output: a connected output holds whatever its host buffer or its
// copy held before, not silence.
// All scratch is sized by PrepareProcessing for the block size; processing allocates nothing and takes no
// lock. A host block longer than the prepared block size (or than kMaxScratchFrames) is processed as
// consecutive sub-blocks.
#include <atomic>
#include <climits>
#include <cstdint>
#include <vector>

#include "kit/KitTypes.h"
#include "kit/PluginConfig.h"

namespace nuvel {

class IPlugProcessor {
public:
    // Scratch never holds more frames per channel than this, whatever block size the host announces.
    static constexpr int kMaxScratchFrames = 1 << 16;

    explicit IPlugProcessor(const PluginConfig& config);
    virtual ~IPlugProcessor() = default;
    IPlugProcessor(const IPlugProcessor&) = delete;
    IPlugProcessor& operator=(const IPlugProcessor&) = delete;

    // ---- Hooks ----
    // Audio thread; must not allocate or lock. The default copies each input to the output of the same index
    // and zeroes the other outputs.
    virtual void ProcessBlock(sample** inputs, sample** outputs, int nFrames);
    // Called at the end of PrepareProcessing, on the thread the host prepares from; may allocate.
    virtual void OnReset() {}
    // The host activated (true) or deactivated (false) processing. Host's thread.
    virtual void OnActivate(bool active) {}

    // ---- State for plug-in code ----
    double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
    int GetBlockSize() const { return mBlockSize.load(std::memory_order_relaxed); }
    int MaxNChannels(ERoute route) const { return route == kInput ? mNumInputs : mNumOutputs; }
    int NInChannels() const { return mNumInputs; }
    int NOutChannels() const { return mNumOutputs; }
    // Connection as last set by the API layer (SetChannelConnections or the last ProcessBuffers call).
    bool IsChannelConnected(ERoute route, int channel) const;
    int NInChansConnected() const { return mInputsConnected.load(std::memory_order_relaxed); }
    int NOutChansConnected() const { return mOutputsConnected.load(std::memory_order_relaxed); }
    const std::vector<ChannelIOConfig>& GetChannelIOConfigs() const { return mChannelIO; }
    // True when the channel I/O text lists this layout.
    bool LegalIO(int numInputs, int numOutputs) const;

    int GetLatency() const { return mLatency.load(std::memory_order_relaxed); }
    // Stores the latency. The API base overrides it to also tell the host; call IPlugProcessor::SetLatency
    // to store without notice (for example from OnReset). Any thread; no allocation.
    virtual void SetLatency(int latencySamples);

    // What still sounds after the input ends, in samples beyond the latency; kTailInfinite where it never dies
    // out (a feedback that holds or grows). The API base overrides SetTailSize to also tell the host; call
    // IPlugProcessor::SetTailSize to store without notice. Any thread; no allocation.
    static constexpr int kTailInfinite = INT_MAX;
    int GetTailSize() const { return mTailSize.load(std::memory_order_relaxed); }
    bool GetTailIsInfinite() const { return GetTailSize() == kTailInfinite; }
    virtual void SetTailSize(int tailSamples);

    bool GetBypassed() const { return mBypassed.load(std::memory_order_relaxed); }
    // The host renders offline (VST 3 offline process mode, CLAP offline render mode), as the API layer last
    // heard. Any thread.
    bool IsRenderingOffline() const { return mRenderingOffline.load(std::memory_order_relaxed); }

    // Host time of the current block. Audio thread (valid inside ProcessBlock).
    const ITimeInfo& GetTimeInfo() const { return mTimeInfo; }
    double GetTempo() const { return mTimeInfo.tempo; }
    bool GetTransportIsRunning() const { return mTimeInfo.transportIsRunning; }
    double GetSamplePos() const { return mTimeInfo.samplePos; }
    double GetPPQPos() const { return mTimeInfo.ppqPos; }

    // ---- Entry points for the API layer ----
    // Stores rate and block size, sizes every buffer for blockSize frames, then calls OnReset. Not on the
    // audio thread while it processes; allocates. A rate of 0 or less, or a block size below 1, is refused
    // (false, nothing changed).
    bool PrepareProcessing(double sampleRate, int blockSize);
    bool IsPrepared() const { return mPrepared.load(std::memory_order_acquire); }

    // Processes one host block. inputs/outputs hold numInputs/numOutputs host channel pointers (either array
    // may be null when its count is 0; a null channel pointer counts as unconnected). Host channels beyond
    // the declared ones are ignored (extra outputs are zeroed). Connection is taken from these counts.
    // Audio thread; no allocation, no lock. Returns false, with connected outputs zeroed, before the first
    // PrepareProcessing or for nFrames < 0.
    bool ProcessBuffers(double* const* inputs, int numInputs, double* const* outputs, int numOutputs, int nFrames);
    // The same for 32-bit hosts: inputs are converted into preallocated scratch, outputs converted back.
    bool ProcessBuffers(float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int nFrames);

    // The host's bus arrangement outside processing: the first numInputs / numOutputs declared channels
    // are connected. Host's thread.
    void SetChannelConnections(int numInputs, int numOutputs);
    void SetBypassed(bool bypassed) { mBypassed.store(bypassed, std::memory_order_relaxed); }
    // Any thread; no allocation.
    void SetRenderingOffline(bool offline) { mRenderingOffline.store(offline, std::memory_order_relaxed); }
    // Audio thread, before ProcessBuffers.
    void SetTimeInfo(const ITimeInfo& timeInfo) { mTimeInfo = timeInfo; }

private:
    template <class T>
    bool ProcessHostBuffers(T* const* inputs, int numInputs, T* const* outputs, int numOutputs, int nFrames);
    template <class T>
    void ConnectFromHost(T* const* inputs, int numInputs, T* const* outputs, int numOutputs);

    std::vector<ChannelIOConfig> mChannelIO;
    int mNumInputs = 0;
    int mNumOutputs = 0;

    std::atomic<double> mSampleRate{0.0};
    std::atomic<int> mBlockSize{0};
    std::atomic<int> mLatency{0};
    std::atomic<int> mTailSize{0};
    std::atomic<bool> mBypassed{false};
    std::atomic<bool> mRenderingOffline{false};
    std::atomic<bool> mPrepared{false};
    std::atomic<int> mInputsConnected{0};
    std::atomic<int> mOutputsConnected{0};
    std::atomic<uint64_t> mInputMask{0}; // bit c: declared channel c is connected
    std::atomic<uint64_t> mOutputMask{0};
    ITimeInfo mTimeInfo;

    // One block of scratch per declared channel, and the pointer lists ProcessBlock gets.
    int mScratchFrames = 0;
    std::vector<sample> mInputScratch;
    std::vector<sample> mOutputScratch;
    std::vector<sample*> mInputPtrs;
    std::vector<sample*> mOutputPtrs;
};

} // namespace nuvel
