#pragma once
// LUVIAN - NUVEL: tape saturation. One LuvianEngine, the Luvian and Roundness macros, and two page feeds: the
// meter records and the transfer curve of the current settings.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> LuvianEngine --> outputs
//                                                                           |
//                                      MeterRecord ring ----------> idle tick: meter message --> page
//                  parameters changed or the page opened ---------> idle tick: curve message --> page
//
// Latency: 81 samples, 10 with Track; the frame reports a change from the idle tick (the CLAP build tells an
// active host only, and an inactive one reads it when it activates the plug-in).
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick and the editor hooks on the user-interface thread.
#include <array>

#include "frame/EnginePlugin.h"
#include "plugins/luvian/LuvianEngine.h"
#include "plugins/luvian/LuvianParams.h"

namespace nuvel {

class NuvelLuvian
    : public EnginePlugin<LuvianEngine, LuvianSettings, &LuvianEngine::SetParams, &LuvianEngine::SnapAll> {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvLu");
    // Where the input passes unchanged but for the latency, for the test hosts' impulse check.
    static constexpr char kPassThrough[] = "Luvian In=Out | Mix=0";
    static constexpr int kCurveCtrlTag = 1;
    static constexpr int kCurveMsgTag = 2;
    // The curve message: point count, low and high input dB, then the output levels in dB.
    static constexpr int kCurvePoints = 256;
    static constexpr double kCurveLowDb = -48.0;
    static constexpr double kCurveHighDb = 0.0;

    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelLuvian(const InstanceInfo& info);
#else
    NuvelLuvian();
#endif
    ~NuvelLuvian() override;

    void OnUIOpen() override;
    void ResetEngine() override;
    void OnPluginIdle() override;
    int ComputeLatency() const noexcept override;

protected:
    void ProcessEngine(const sample* const* inputs, sample* const* outputs, int numChannels,
                       int numFrames) noexcept override;

private:
    LuvianSettings ReadSettings() override { return luvian::readLuvianSettings(MacroAccess(), mMacros); }
    void SendMeterMessage();
    void SendCurve();

    // UI thread: the parameter values the last curve was made from.
    std::array<double, luvian::kNumParams> mCurveParams{};
    bool mIsCurveSent = false;
};

} // namespace nuvel
