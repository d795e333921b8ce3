/*
 * Connects the compressor engine to the plugin frame, with a latency query that combines two
 * parameters with a length stored at the last engine reset.
 */
#include "plugins/parvel/NuvelParvel.h"

#include <algorithm>

#include "plugins/parvel/ParvelPresets.h"

namespace nuvel {

using namespace parvel;

PluginSetup NuvelParvel::Setup()
{
    return {.numParams = kNumParams, .numPresets = kNumFactoryPresets, .channelIO = "1-1 1-2 2-2"};
}

#if NUVEL_API_CLAP
NuvelParvel::NuvelParvel(const InstanceInfo& info)
    : EnginePlugin(kMacroTable, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelParvel::NuvelParvel() : EnginePlugin(kMacroTable, kNumMacros, kFamilyRow, Setup())
#endif
{
    DeclareParams(*this);
    UseMeterFeed(mEngine.Meters());
    StartEngine();
    InitFactoryPresets(FactoryPresets());
}

NuvelParvel::~NuvelParvel() = default;

void NuvelParvel::ResetEngine()
{
    PrepareEngine();
    // The length follows the sample rate, so it is read after PrepareEngine.
    mLookaheadSamples.store(mEngine.LookaheadSamples(), std::memory_order_release);
}

int NuvelParvel::ComputeLatency() const noexcept
{
    // Track wins over Lookahead, the same rule by which the engine decides whether its delayed
    // path is heard.
    if (GetParam(kLookahead)->Value() >= 0.5 && GetParam(kTrack)->Value() < 0.5)
        return mLookaheadSamples.load(std::memory_order_acquire);
    return 0;
}

} // namespace nuvel
