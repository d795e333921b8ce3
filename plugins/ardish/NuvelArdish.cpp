#include "plugins/ardish/NuvelArdish.h"

#include <array>
#include <vector>

#include "plugins/ardish/ArdishPresets.h"

namespace nuvel {

using namespace ardish;

PluginSetup NuvelArdish::Setup()
{
    // The ring beyond the latency: 0.025 s at most, measured to -120 dBFS over the factory presets and
    // random values; half as much again for the settings between them.
    return {.numParams = kNumParams, .numPresets = kNumFactoryPresets, .channelIO = "1-1 1-2 2-2",
            .ringSeconds = 0.05};
}

#if NUVEL_API_CLAP
NuvelArdish::NuvelArdish(const InstanceInfo& info) : DynamicsPlugin(info, kFamilyRow, Setup())
#else
NuvelArdish::NuvelArdish() : DynamicsPlugin(kFamilyRow, Setup())
#endif
{
    DeclareParams(*this);
    KeptParams(std::vector<int32_t>(kListenParams.begin(), kListenParams.end()));
    mEngine.EnableLinearPhase();
    StartEngine();
    InitFactoryPresets(FactoryPresets());
}

NuvelArdish::~NuvelArdish() = default;

void NuvelArdish::OnPluginIdle()
{
    if (!IsEditorOpen())
        return;
    SendZoneBlock();
    mFeed.SendSpectrum(*this);
}

void NuvelArdish::SendZoneBlock()
{
    std::array<float, kZoneBlockFloats> block{};
    for (int zone = 0; zone < kNumZones; ++zone)
        mFeed.PutBand(block.data() + 2 + DynamicsFeed::kBandFloats * zone, zone,
                      GetParam(ZoneParam(zone, kZoneLine))->Value());
    SendFloats(kZoneCtrlTag, kZoneMsgTag, block.data(), kZoneBlockFloats);
}

} // namespace nuvel
