#pragma once
// OBRALE - NUVEL: the distortion pedal for vocals. One ObraleEngine, the OBRALE, BITE and STYLE macros, and the
// page feeds: meter records and the transfer curve the page's picture draws.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> ObraleEngine --> outputs
//                                                                          |
//                                                  meter ring (4 ms) ------+--> idle tick: meters, curve --> page
//
// Latency: 81 samples on the 16x path, 10 with Track; ComputeLatency gives it, the frame stores it at every reset
// and reports a change from the idle tick.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick and the editor hooks on the user-interface thread.
#include <array>

#include "frame/FeedMemory.h"
#include "frame/EnginePlugin.h"
#include "plugins/obrale/ObraleEngine.h"
#include "plugins/obrale/ObraleParams.h"

namespace nuvel {

class NuvelObrale : public EnginePlugin<ObraleEngine, PedalParams, &ObraleEngine::SetParams, &ObraleEngine::SnapAll> {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvOb");
    // Where the host check finds the input unchanged at the reported latency (kit/PassThrough.h).
    static constexpr char kPassThrough[] = "Pedal In=Out | Mix=0";
    static constexpr int kCurveCtrlTag = 3;
    static constexpr int kCurveMsgTag = 3;
    static constexpr int kCurvePoints = 512;
    // The newest records one idle tick sends; older ones of the same tick are dropped.
    static constexpr int kMaxMeterRecords = 128;

    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelObrale(const InstanceInfo& info);
#else
    NuvelObrale();
#endif
    ~NuvelObrale() override;

    void OnUIOpen() override;
    void ResetEngine() override;
    void OnPluginIdle() override;
    int ComputeLatency() const noexcept override;

protected:
    void ProcessEngine(const sample* const* inputs, sample* const* outputs, int numChannels,
                       int numFrames) noexcept override;

private:
    PedalParams ReadSettings() override { return obrale::readObraleSettings(MacroAccess(), mMacros); }

    // The page feeds, in the order the idle tick runs them. UI thread.
    void SendMeterRecords();
    void SendCurve();

    FeedMemory mCurveMemory{obrale::kNumParams};
    // The meter message: [frame ms, count, count records of four floats].
    std::array<float, 2 + 4 * kMaxMeterRecords> mMeterPayload{};
    std::array<MeterRecord, kMaxMeterRecords> mMeterRecords{};
    std::array<float, 2 + kCurvePoints> mCurvePayload{};
};

} // namespace nuvel
