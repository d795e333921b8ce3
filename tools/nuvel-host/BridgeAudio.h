#pragma once
// Live audio for `nuvel-host bridge`: a source played in a loop through the instance, block by block at the pace
// of real time (or, paced, as many blocks as the caller asks for), as a host's audio runs while its editor is open,
// so that the page's meters, analysers and readings show live data. The source is the generated test voice
// (TestVoice.h) or a WAV file (AudioFile.h), read as it plays and started again at its end.
//
// Runs on the bridge's one thread, which is the plug-in's user-interface and audio thread in this host. A latency
// change the plug-in asks for is applied as hosts do: deactivate, activate again.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tools/nuvel-host/AudioBuffers.h"
#include "tools/nuvel-host/AudioFile.h"
#include "tools/nuvel-host/PluginInstance.h"

namespace nuvel::host {

inline constexpr char kTestVoiceSource[] = "test-voice";

class BridgeAudio {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kBlockFrames = 512;

    // "test-voice" or a sound file. False with a reason when it cannot be read. Allocates.
    bool Open(const std::string& source, std::string& error);
    // Activates the instance at the source's rate; the first block is due at once.
    bool Start(PluginInstance& plugin, std::string& error);
    // Processes the blocks due by `now`; a host that fell behind by more than a few blocks skips them rather than
    // catching up in a burst. False with a reason when the plug-in failed.
    bool Pump(Clock::time_point now, std::string& error);
    Clock::time_point NextBlockDue() const noexcept { return mNextDue; }
    // Processes one block now, whatever the clock (the paced bridge). False with a reason when the plug-in failed.
    bool PlayBlock(std::string& error);
    double SampleRateHz() const noexcept { return mSampleRateHz; }

private:
    bool ReadBlock(std::string& error);

    std::string mSource;
    std::unique_ptr<AudioSource> mReader;
    PluginInstance* mPlugin = nullptr;
    std::unique_ptr<AudioBuffers> mBuffers;
    std::vector<double> mInterleaved;
    std::vector<double> mChannel;
    Clock::duration mBlockPeriod{};
    Clock::time_point mNextDue;
    double mSampleRateHz = 0;
};

} // namespace nuvel::host
