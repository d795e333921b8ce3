#pragma once
// IRVOLT - NUVEL: the vocal reverb. One ReverbEngine, the DISTANCE, IRVOLT and BRIGHT macros over its
// parameters, and the meter records of the page's word picture.
//
//   host block --> the frame's driver (dry path, snapshot at the host's tempo, channels) --> ReverbEngine
//                                                                                             |
//                               meter records {input, output, wet, duck dB} per 4 ms <--------+
//                               --> idle tick: drained always, the newest 128 sent while the page is open
//
// Latency 0. A mono input is processed as a stereo pair of identical channels into a stereo output (the frame's
// routing).
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick and the editor hooks on the user-interface thread. The tempo crosses as an atomic value.
#include "plugins/irvolt/ReverbEngine.h"
#include "frame/EnginePlugin.h"
#include "plugins/irvolt/IrvoltParams.h"

namespace nuvel {

class NuvelIrvolt : public TempoEnginePlugin<ReverbEngine, ReverbSettings, &ReverbEngine::ApplySettings,
                                             &ReverbEngine::Settle> {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvIr");
    // In off passes the input untouched.
    static constexpr char kPassThrough[] = "In=off";

    // Parameter and preset counts and the channel layouts, for the frame.
    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelIrvolt(const InstanceInfo& info);
#else
    NuvelIrvolt();
#endif
    ~NuvelIrvolt() override;

    void ResetEngine() override;
    void OnPluginIdle() override;
    int ComputeLatency() const noexcept override { return 0; }
    // The reverb's ring, from its decay.
    int ComputeTail() noexcept override
    {
        return TailFromSeconds(ReverbEngine::TailSeconds(ReadSettings(), GetSampleRate()));
    }
    // Computing the tail takes the tank's design; the idle tick does it only when the settings, the rate or the
    // host's tempo (a synced pre-delay) moved.
    int IdleTail() noexcept override
    {
        return mIdleTail.Get(SettingsStamp::Take(*this, MacroAccess(), mMacros), GetSampleRate(), LastTempoBpm(),
                             [this] { return ComputeTail(); });
    }

private:
    ReverbSettings ReadSettingsAt(double tempoBpm) override
    {
        return irvolt::readIrvoltSettings(MacroAccess(), mMacros, tempoBpm);
    }

    KeptValue<int> mIdleTail; // UI thread
};

} // namespace nuvel
