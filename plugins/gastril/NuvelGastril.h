#pragma once
// GASTRIL - NUVEL: the vocal delay. One DelayEngine, the REPEAT EVERY, REPEATS and LOUDNESS macros over its
// parameters, the meter records of the page's word picture and the repeats the current settings predict.
//
//   host block --> the frame's driver (dry path, snapshot at the host's tempo, channels) --> DelayEngine
//                                                                                            |
//              meter records {input, output, wet left, wet right dB} per 4 ms <-------------+
//              --> idle tick: drained always, the newest 128 sent while the page is open
//   idle tick: the 21 parameters, the rate and the tempo changed (or the page opened, or a state came)
//              --> DelayEngine::PredictRepeats --> RepeatsBlock [n, delay ms, tempo, (ms, dB, side) x n]
//
// Latency 0. A mono input is processed as a stereo pair of identical channels into a stereo output (the frame's
// routing).
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick and the editor hooks on the user-interface thread. The tempo and the rate cross as atomic values; the
// repeat prediction reads the parameters, never the engine.
#include <array>
#include <atomic>

#include "plugins/gastril/DelayEngine.h"
#include "frame/EnginePlugin.h"
#include "plugins/gastril/GastrilParams.h"

namespace nuvel {

class NuvelGastril : public TempoEnginePlugin<DelayEngine, DelaySettings, &DelayEngine::ApplySettings,
                                              &DelayEngine::Settle> {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvGa");
    // In off passes the input untouched.
    static constexpr char kPassThrough[] = "In=off";
    // The repeats message: control tag 1, message tag 2, at most this many repeats.
    static constexpr int kRepeatsCtrlTag = 1;
    static constexpr int kRepeatsMsgTag = 2;
    static constexpr int kMaxRepeats = 48;

    // Parameter and preset counts and the channel layouts, for the frame.
    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelGastril(const InstanceInfo& info);
#else
    NuvelGastril();
#endif
    ~NuvelGastril() override;

    void ResetEngine() override;
    void OnPluginIdle() override;
    void OnUIOpen() override;
    void OnRestoreState() override;
    int ComputeLatency() const noexcept override { return 0; }
    // The repeats' ring; infinite where the feedback holds.
    int ComputeTail() noexcept override
    {
        return TailFromSeconds(DelayEngine::TailSeconds(ReadSettings(), GetSampleRate()));
    }

private:
    DelaySettings ReadSettingsAt(double tempoBpm) override
    {
        return gastril::readGastrilSettings(MacroAccess(), mMacros, tempoBpm);
    }
    // The repeats message when the parameters, the rate or the tempo moved, or when it is owed. UI thread.
    void SendRepeatsIfChanged();

    std::atomic<double> mSampleRate{48000.0};
    // The repeats message is owed: set at the start, when the page opens and when a state came.
    std::atomic<bool> mRepeatsOwed{true};
    // What the last repeats message was computed from: the parameters, the rate and the tempo. UI thread.
    std::array<double, gastril::kNumParams + 2> mRepeatsInputs{};
};

} // namespace nuvel
