#pragma once
// TOLVEN - NUVEL: a four-band compressor for vocals, the voice divided at three dividers into low, low-mid,
// high-mid and high bands, each held down (or lifted) above its own line; the Tolven amount scales all four
// ranges. One DynamicsEngine driven as every multiband plug-in drives it (dsp/dynamics/DynamicsPlugin.h); no macros and
// no linear-phase path.
//
// Latency: the look-ahead (5 ms) with Look Ahead on and Track off, else 0.
//
// Page feeds while the editor is open: the band block (19 floats on control tag 1, message tag 2: the dividers
// where the engine really divides, then per band its cut, level, line and an unused slot) and the input
// spectrum; the meter frames always.
#include "dsp/dynamics/DynamicsPlugin.h"
#include "plugins/tolven/TolvenParams.h"

namespace nuvel {

class NuvelTolven : public DynamicsPlugin {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvTo");
    // In off passes the input on the engine's delay, with and without the look-ahead, in both splits.
    static constexpr char kPassThrough[] = "In=off | In=off; Look Ahead=Off | In=off; Split=Classic";
    static constexpr int kBandCtrlTag = 1;
    static constexpr int kBandMsgTag = 2;
    static constexpr int kBandBlockFloats = tolven::kNumDividers + tolven::kNumBands * DynamicsFeed::kBandFloats;

    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelTolven(const InstanceInfo& info);
#else
    NuvelTolven();
#endif
    ~NuvelTolven() override;

    void OnPluginIdle() override;

protected:
    DynamicsSettings ReadSettings() const noexcept override { return tolven::readTolvenSettings(Params()); }

private:
    void SendBandBlock();
};

} // namespace nuvel
