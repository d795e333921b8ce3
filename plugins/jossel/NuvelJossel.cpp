#include "plugins/jossel/NuvelJossel.h"

#include "plugins/jossel/JosselPresets.h"

namespace nuvel {

using namespace jossel;

PluginSetup NuvelJossel::Setup()
{
    // The ring beyond the latency: 0.211 s at most, measured to -120 dBFS over the factory presets and
    // random values; half as much again for the settings between them.
    return {.numParams = kNumParams,
            .numPresets = kNumFactoryPresets,
            .channelIO = "1-1 1-2 2-2",
            .latencySamples = FetCompressor::kLatency,
            .ringSeconds = 0.35};
}

#if NUVEL_API_CLAP
NuvelJossel::NuvelJossel(const InstanceInfo& info)
    : EnginePlugin(kMacroTable, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelJossel::NuvelJossel() : EnginePlugin(kMacroTable, kNumMacros, kFamilyRow, Setup())
#endif
{
    jossel::DeclareParams(*this);
    UseMeterFeed(mEngine.Meters());
    GateWithEditor(mEngine.MetersEnabled());
    StartEngine(kLinksCtrlTag);
    InitFactoryPresets(FactoryPresets());
}

NuvelJossel::~NuvelJossel() = default;

void NuvelJossel::ResetEngine()
{
    PrepareEngine();
}

int NuvelJossel::ComputeLatency() const noexcept
{
    return GetParam(kTrack)->Value() >= 0.5 ? 0 : FetCompressor::kLatency;
}

} // namespace nuvel
