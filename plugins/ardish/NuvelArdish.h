#pragma once
// ARDISH - NUVEL: up to six dynamic zones of a vocal, each held down or opened up only while its level crosses
// its line. One DynamicsEngine with its linear-phase path, driven as every multiband plug-in drives it
// (dsp/dynamics/DynamicsPlugin.h); no macros.
//
// Latency: the look-ahead (5 ms, at most the engine's 1023 samples) with Look Ahead on, plus the linear-phase
// latency with Phase "Linear"; 0 with Track, which also turns "Linear" into "Classic".
//
// Page feeds while the editor is open: the zone block (26 floats on control tag 1, message tag 2) and the input
// spectrum; the meter frames always.
#include "dsp/dynamics/DynamicsPlugin.h"
#include "plugins/ardish/ArdishParams.h"

namespace nuvel {

class NuvelArdish : public DynamicsPlugin {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvAr");
    // In off passes the input on the engine's delay: with and without the look-ahead and the linear phase.
    static constexpr char kPassThrough[] =
        "In=off | In=off; Look Ahead=On | In=off; Phase=Linear | In=off; Look Ahead=On; Phase=Linear";
    // The zone block: two unused floats, then per zone its cut, level, line and an unused slot.
    static constexpr int kZoneCtrlTag = 1;
    static constexpr int kZoneMsgTag = 2;
    static constexpr int kZoneBlockFloats = 2 + ardish::kNumZones * DynamicsFeed::kBandFloats;

    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelArdish(const InstanceInfo& info);
#else
    NuvelArdish();
#endif
    ~NuvelArdish() override;

    void OnPluginIdle() override;

protected:
    DynamicsSettings ReadSettings() const noexcept override { return ardish::readArdishSettings(Params()); }

private:
    void SendZoneBlock();
};

} // namespace nuvel
