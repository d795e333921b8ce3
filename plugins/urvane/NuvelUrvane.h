#pragma once
// URVANE - NUVEL: the vocal level rider. One UrvaneEngine, the Urvane macro, the rider's own meter frames.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> UrvaneEngine --> outputs
//                                                                           |
//                                                     rider frames ring ---+--> idle tick --> page
//
// The page's meter message carries the rider's frames in the MeterBlock layout, five floats a frame: fader dB,
// input RMS, output RMS, phrase level, above-floor (1 or 0).
//
// Latency: the engine's look-ahead length (480 samples at 48 kHz) while Lookahead is on and Track off, else 0;
// ComputeLatency gives it, the frame stores it at every reset and reports a change from the idle tick.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick on the user-interface thread.
#include <atomic>

#include "frame/EnginePlugin.h"
#include "plugins/urvane/UrvaneEngine.h"
#include "plugins/urvane/UrvaneParams.h"

namespace nuvel {

class NuvelUrvane : public EnginePlugin<UrvaneEngine, UrvaneSettings> {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvUr");
    // Rider In off and Mix 0 give the input on the look-ahead's delay (without the output trim).
    static constexpr char kPassThrough[] = "Rider In=Out | Mix=0 | Mix=0; Track=on";
    // The look-ahead length before the first reset: 10 ms at 48 kHz.
    static constexpr int kInitialLookaheadSamples = 480;

    // Parameter and preset counts, the channel layouts and the latency before the first reset, for the frame.
    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelUrvane(const InstanceInfo& info);
#else
    NuvelUrvane();
#endif
    ~NuvelUrvane() override;

    void ResetEngine() override;
    // The look-ahead length while Lookahead is on and Track off, else 0.
    int ComputeLatency() const noexcept override;
    // Sends the rider's newest frames to the page. UI thread.
    void OnPluginIdle() override;

private:
    UrvaneSettings ReadSettings() override { return urvane::readUrvaneSettings(MacroAccess(), mMacros); }

    std::atomic<int> mLookaheadSamples{kInitialLookaheadSamples};
};

} // namespace nuvel
