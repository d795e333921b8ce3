/*
 * Ties the gate engine to the plug-in frame. The constructor declares the parameters before the
 * engine starts and the presets load, and a reset prepares the engine and then publishes its
 * look-ahead through an atomic for the latency query.
 */
#include "plugins/seldro/NuvelSeldro.h"

#include "plugins/seldro/SeldroPresets.h"

namespace nuvel {

using namespace seldro;

PluginSetup NuvelSeldro::Setup()
{
    return {.numParams = kNumParams,
            .numPresets = kNumFactoryPresets,
            .channelIO = "1-1 1-2 2-2",
            .latencySamples = kInitialLookaheadSamples};
}

#if NUVEL_API_CLAP
NuvelSeldro::NuvelSeldro(const InstanceInfo& info)
    : EnginePlugin(kMacroTable, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelSeldro::NuvelSeldro() : EnginePlugin(kMacroTable, kNumMacros, kFamilyRow, Setup())
#endif
{
    DeclareParams(*this);
    UseMeterFeed(mEngine.Meters());
    StartEngine();
    InitFactoryPresets(FactoryPresets());
}

NuvelSeldro::~NuvelSeldro() = default;

void NuvelSeldro::ResetEngine()
{
    PrepareEngine();
    // Read after PrepareEngine, as the length follows from the sample rate.
    mLookaheadSamples.store(mEngine.LookaheadSamples(), std::memory_order_release);
}

int NuvelSeldro::ComputeLatency() const noexcept
{
    return GetParam(kTrack)->Value() >= 0.5 ? 0 : mLookaheadSamples.load(std::memory_order_acquire);
}

} // namespace nuvel
