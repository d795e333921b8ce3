#include "plugins/lormen/NuvelLormen.h"

#include "plugins/lormen/LormenPresets.h"

namespace nuvel {

using namespace lormen;

PluginSetup NuvelLormen::Setup()
{
    // The ring beyond the latency: 0.196 s at most, measured to -120 dBFS over the factory presets and
    // random values; half as much again for the settings between them.
    return {.numParams = kNumParams,
            .numPresets = kNumFactoryPresets,
            .channelIO = "1-1 1-2 2-2",
            .latencySamples = LormenEngine::kLatency,
            .ringSeconds = 0.3};
}

#if NUVEL_API_CLAP
NuvelLormen::NuvelLormen(const InstanceInfo& info)
    : EnginePlugin(kMacroTable, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelLormen::NuvelLormen() : EnginePlugin(kMacroTable, kNumMacros, kFamilyRow, Setup())
#endif
{
    DeclareParams(*this, kParamRows);
    UseMeterFeed(mEngine.Meters());
    StartEngine(kLinksCtrlTag);
    InitFactoryPresets(FactoryPresets());
}

NuvelLormen::~NuvelLormen() = default;

void NuvelLormen::ResetEngine()
{
    PrepareEngine();
}

int NuvelLormen::ComputeLatency() const noexcept
{
    return GetParam(kTrack)->Value() >= 0.5 ? 0 : LormenEngine::kLatency;
}

} // namespace nuvel
