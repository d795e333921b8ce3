/*
 * Plays a looping source through a plug-in in blocks of fixed size. Open must succeed before
 * Start, which reads the rate from the source and sets the clock; until Start succeeds, Pump and
 * PlayBlock do nothing and report success. Pump decides how many blocks are due and calls
 * PlayBlock for each, while a paced caller uses PlayBlock directly and leaves the schedule alone.
 * Each block is read interleaved, split into the main input bus and then processed.
 */
#include "tools/nuvel-host/BridgeAudio.h"

#include <algorithm>

#include "platform/Platform.h"
#include "tools/nuvel-host/TestVoice.h"

namespace nuvel::host {

namespace {

// Behind by more than this many blocks, the host drops them.
constexpr int kMaxBlocksBehind = 4;

std::unique_ptr<AudioSource> OpenSource(const std::string& source, std::string& error)
{
    if (source == kTestVoiceSource) return std::make_unique<MemorySource>(MakeTestVoice(), kTestVoiceSampleRateHz);
    auto reader = WavReader::Open(platform::PathFromUtf8(source), error);
    // A file without frames or channels is refused here, since it could never fill a block.
    if (reader && (reader->NumFrames() <= 0 || reader->NumChannels() <= 0)) {
        error = "no audio in " + source;
        return nullptr;
    }
    return reader;
}

} // namespace

bool BridgeAudio::Open(const std::string& source, std::string& error)
{
    mReader = OpenSource(source, error);
    if (!mReader) return false;
    mSource = source;
    mInterleaved.assign(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(mReader->NumChannels()), 0.0);
    mChannel.assign(kBlockFrames, 0.0);
    return true;
}

bool BridgeAudio::Start(PluginInstance& plugin, std::string& error)
{
    if (!StartProcessing(plugin, mReader->SampleRateHz(), kBlockFrames, error)) return false;
    // Only borrowed: the instance must outlive the calls to Pump and PlayBlock.
    mPlugin = &plugin;
    mBuffers = std::make_unique<AudioBuffers>(plugin.InputBuses(), plugin.OutputBuses(), kBlockFrames);
    mSampleRateHz = mReader->SampleRateHz();
    // At 48 kHz, 512 frames last about 10.67 ms.
    mBlockPeriod = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kBlockFrames / mSampleRateHz));
    mNextDue = Clock::now();
    return true;
}

// The next block of the source into the main input bus; at the source's end it starts again.
bool BridgeAudio::ReadBlock(std::string& error)
{
    const int numChannels = mReader->NumChannels();
    int64_t got = 0;
    bool isRestarted = false;
    // A block may span the loop point, even several times: a source of 200 frames fills 512 as
    // 200, 200 and 112.
    while (got < kBlockFrames) {
        const int64_t n = mReader->Read(mInterleaved.data() + got * numChannels, kBlockFrames - got);
        if (n > 0) {
            got += n;
            isRestarted = false;
            continue;
        }
        // Two empty reads with a reopening between them mean the source gives nothing, and without
        // this test the loop would never end. Any frames read reset the flag.
        if (isRestarted) {
            error = "nothing can be read from " + mSource;
            return false;
        }
        isRestarted = true;
        mReader = OpenSource(mSource, error);
        // mInterleaved was sized in Open for the old channel count, so a file replaced by one with
        // another count cannot go on.
        if (!mReader || mReader->NumChannels() != numChannels) {
            if (mReader) error = mSource + " changed while it played";
            return false;
        }
    }
    const int numIn = mBuffers->NumBuses(true) > 0 ? mBuffers->NumChannels(true, 0) : 0;
    mBuffers->ClearInputs(kBlockFrames);
    for (int ch = 0; ch < numIn; ++ch) {
        // Inputs beyond the source's channels repeat its last one, so a mono source feeds them
        // all.
        const int from = std::min(ch, numChannels - 1);
        for (int i = 0; i < kBlockFrames; ++i) mChannel[static_cast<size_t>(i)] = mInterleaved[static_cast<size_t>(i * numChannels + from)];
        mBuffers->SetInput(0, ch, mChannel.data(), kBlockFrames);
    }
    return true;
}

bool BridgeAudio::Pump(Clock::time_point now, std::string& error)
{
    if (!mPlugin) return true;
    // At 48 kHz the limit is about 42.7 ms. A host 30 ms behind plays three blocks to catch up;
    // one 50 ms behind plays a single block and counts on from now.
    if (now - mNextDue > kMaxBlocksBehind * mBlockPeriod) mNextDue = now;
    while (mNextDue <= now) {
        if (!PlayBlock(error)) return false;
        mNextDue += mBlockPeriod;
    }
    return true;
}

bool BridgeAudio::PlayBlock(std::string& error)
{
    if (!mPlugin) return true;
    // Handled between blocks, with the same block size, so mBuffers still fits after the restart.
    if (mPlugin->TakeLatencyChanged()) {
        mPlugin->Deactivate();
        if (!StartProcessing(*mPlugin, mReader->SampleRateHz(), kBlockFrames, error)) return false;
    }
    if (!ReadBlock(error)) return false;
    mBuffers->ClearOutputs();
    if (!mPlugin->Process(*mBuffers, kBlockFrames)) {
        error = "the plug-in's process call failed";
        return false;
    }
    return true;
}

} // namespace nuvel::host
