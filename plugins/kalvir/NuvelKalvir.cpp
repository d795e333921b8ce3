#include "plugins/kalvir/NuvelKalvir.h"

#include "plugins/kalvir/KalvirPresets.h"

namespace nuvel {

using namespace kalvir;

PluginSetup NuvelKalvir::Setup()
{
    // The ring beyond the latency: 0.002 s at most, measured to -120 dBFS over the factory presets and
    // random values; half as much again for the settings between them.
    return {.numParams = kNumParams,
            .numPresets = kNumFactoryPresets,
            .channelIO = "1-1 1-2 2-2",
            .latencySamples = kInitialLookAhead,
            .ringSeconds = 0.01};
}

#if NUVEL_API_CLAP
NuvelKalvir::NuvelKalvir(const InstanceInfo& info) : EnginePlugin(kKalvirMacros, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelKalvir::NuvelKalvir() : EnginePlugin(kKalvirMacros, kNumMacros, kFamilyRow, Setup())
#endif
{
    DeclareParams(*this);
    UseMeterFeed(mEngine.Meters());
    StartEngine();
    InitFactoryPresets(FactoryPresets());
}

NuvelKalvir::~NuvelKalvir() = default;

void NuvelKalvir::ResetEngine()
{
    PrepareEngine();
    mLookAheadSamples.store(mEngine.LookAheadSamples(), std::memory_order_release);
}

int NuvelKalvir::ComputeLatency() const noexcept
{
    if (GetParam(kTrack)->Value() >= 0.5)
        return 0;
    return mLookAheadSamples.load(std::memory_order_acquire);
}

} // namespace nuvel
