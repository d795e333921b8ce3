#pragma once
// SANDIL - NUVEL: the formant and pitch shifter. One FormantEngine (two VoiceShifter slots, Fast and Studio), the
// Sandil macro on Formant, and two page feeds: the status and the before/after envelope picture.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> FormantEngine --> outputs
//                                                                          |
//                        envelope ring (about 48 kHz pairs) --> idle tick: EnvelopeFeed --> envelope message
//                        parameters, latency, rate -----------> idle tick: status message (when it changed)
//
// Latency: 480 samples at 48 kHz with Fast or Track (240 for Voice High), 1408 with Studio; the frame reports a
// change from the idle tick.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick and the editor hooks on the user-interface thread. No exception leaves a hook.
#include <array>
#include <atomic>

#include "frame/EnginePlugin.h"
#include "plugins/sandil/FormantEngine.h"
#include "plugins/sandil/SandilEnvelope.h"
#include "plugins/sandil/SandilParams.h"

namespace nuvel {

class NuvelSandil
    : public EnginePlugin<FormantEngine, FormantSettings, &FormantEngine::ApplySettings, &FormantEngine::SoftUpdate> {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvSa");
    // Where the input passes unchanged but for the latency, for the test hosts' impulse check.
    static constexpr char kPassThrough[] = "Formant In=Out | Formant In=Out; Quality=Studio";
    static constexpr int kEnvelopeCtrlTag = 1;
    static constexpr int kEnvelopeMsgTag = 2;
    static constexpr int kStatusCtrlTag = 2;
    static constexpr int kStatusMsgTag = 3;
    static constexpr double kIdleMs = 20.0;
    // The status message: latency, sample rate, Track, Studio in use, effective formant shift, Pitch.
    using Status = std::array<float, 6>;

    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelSandil(const InstanceInfo& info);
#else
    NuvelSandil();
#endif
    ~NuvelSandil() override;

    void OnUIOpen() override;
    void ResetEngine() override;
    void OnPluginIdle() override;
    int ComputeLatency() const noexcept override;

    // The status the page would be sent now. UI thread.
    Status CurrentStatus();
    const FormantEngine& Engine() const noexcept { return mEngine; }
    const EnvelopeFeed& Envelopes() const noexcept { return mEnvelopes; }

private:
    FormantSettings ReadSettings() override { return sandil::readSandilSettings(MacroAccess(), mMacros); }
    void SendStatus();
    void SendEnvelopes();

    // The host's rate at the last reset, for the envelope feed and the status; 0 before the first.
    std::atomic<double> mHostRate{0.0};
    EnvelopeFeed mEnvelopes; // UI thread
    Status mLastStatus;      // UI thread
};

} // namespace nuvel
