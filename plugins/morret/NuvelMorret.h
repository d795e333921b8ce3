#pragma once
// MORRET - NUVEL: the pitch corrector. One RetuneEngine (two chains, Fast and Studio, dsp/voice), the Morret,
// Human and Tuning macros, and two page feeds: the pitch trace and the key YORVEL found.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> RetuneEngine --> outputs
//                                                                          |
//                                      pitch-trace ring ----------> idle tick: pitch message --> page
//   key.json (YORVEL) --(poll, 0.25 s)--> MorretKeyLink ----------> idle tick: "keyfile" message --> page
//   page: tag 5 ack, tag 6 closed offer, tag 7 send again --> MorretKeyLink --> saved state (extra text)
//
// Latency: 480 samples at 48 kHz with Fast or Track (240 for Voice High), 1408 with Studio; the frame reports a
// change from the idle tick (the CLAP build tells an active host only, and an inactive one reads it when it
// activates the plug-in).
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick, the page's messages and the editor hooks on the user-interface thread; the extra state on any host
// thread. No exception leaves a hook.
#include <array>
#include <atomic>
#include <vector>

#include "plugins/morret/RetuneEngine.h"
#include "frame/EnginePlugin.h"
#include "plugins/morret/MorretKeyLink.h"
#include "plugins/morret/MorretParams.h"

namespace nuvel {

class NuvelMorret : public EnginePlugin<RetuneEngine, RetuneSettings, &RetuneEngine::applySettings,
                                        &RetuneEngine::resync, &RetuneEngine::process, &RetuneEngine::reset> {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvMo");
    // Where the input passes unchanged but for the latency, for the test hosts' impulse check.
    static constexpr char kPassThrough[] = "Morret In=Out | Morret In=Out; Quality=Studio";
    static constexpr int kPitchCtrlTag = 1;
    static constexpr int kPitchMsgTag = 2;
    // The pitch message: record count, then per record time (s), F0 (Hz), target note, confidence, ratio.
    static constexpr int kMaxTraceRecords = 256;
    static constexpr int kTraceValues = 5;
    // The "keyfile" message goes as the page's JSON message.
    static constexpr int kJsonMsgTag = -1;

    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelMorret(const InstanceInfo& info);
#else
    NuvelMorret();
#endif
    ~NuvelMorret() override;

    void OnUIOpen() override;
    bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override;
    void ResetEngine() override;
    void OnPluginIdle() override;
    int ComputeLatency() const noexcept override;
    std::string SerializeExtraState() override { return mKeyLink.SerializeExtra(); }
    void UnserializeExtraState(const std::string& text) override { mKeyLink.UnserializeExtra(text); }

    const morret::MorretKeyLink& KeyLink() const noexcept { return mKeyLink; }

private:
    RetuneSettings ReadSettings() override { return morret::readMorretSettings(MacroAccess(), mMacros); }
    void PollKeyLink();
    void SendPitchTrace();

    // The rate the engine was prepared for; 0 before the first reset.
    std::atomic<double> mSampleRate{0.0};
    // UI thread: the newest trace records and the message made of them.
    std::array<PitchTraceRecord, kMaxTraceRecords> mTraceRecords{};
    std::vector<float> mTraceMessage;
    morret::MorretKeyLink mKeyLink;
};

} // namespace nuvel
