/*
 * Connects the level rider's engine to the plug-in frame: it declares the parameters, starts the
 * engine, reports latency and sends meter frames to the page. The look-ahead length goes from a
 * reset to ComputeLatency through an atomic, so the latency can be read from another thread. The
 * idle tick drains the engine's meter ring and packs the newest frames into one message.
 */
#include "plugins/urvane/NuvelUrvane.h"

#include <array>
#include <cstdint>

#include "plugins/urvane/UrvanePresets.h"

namespace nuvel {

using namespace urvane;

PluginSetup NuvelUrvane::Setup()
{
    return {.numParams = kNumParams,
            .numPresets = kNumFactoryPresets,
            .channelIO = "1-1 1-2 2-2",
            .latencySamples = kInitialLookaheadSamples};
}

#if NUVEL_API_CLAP
NuvelUrvane::NuvelUrvane(const InstanceInfo& info)
    : EnginePlugin(kMacroTable, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelUrvane::NuvelUrvane() : EnginePlugin(kMacroTable, kNumMacros, kFamilyRow, Setup())
#endif
{
    DeclareParams(*this, kParamRows);
    StartEngine();
    InitFactoryPresets(FactoryPresets());
}

NuvelUrvane::~NuvelUrvane() = default;

void NuvelUrvane::ResetEngine()
{
    // The engine must be prepared first, because its look-ahead length depends on the sample rate.
    PrepareEngine();
    mLookaheadSamples.store(mEngine.LookaheadSamples(), std::memory_order_release);
}

int NuvelUrvane::ComputeLatency() const noexcept
{
    // Track on wins over Lookahead, just as in the engine's own choice of the undelayed path.
    if (GetParam(kLookahead)->Value() >= 0.5 && GetParam(kTrack)->Value() < 0.5)
        return mLookaheadSamples.load(std::memory_order_acquire);
    return 0;
}

void NuvelUrvane::OnPluginIdle()
{
    std::array<UrvaneMeterFrame, kMeterBatchFrames> frames;
    const int count = DrainNewest(mEngine.Meters(), frames);
    // No new frames means no message, so the page isn't sent empty blocks.
    if (count == 0)
        return;
    MeterBatch page;
    for (int k = 0; k < count; ++k) {
        const std::array<float, 5> f = frames[size_t(k)].PageOrder();
        page[size_t(k)] = {f[0], f[1], f[2], f[3], f[4]};
    }
    std::array<uint8_t, kMeterBlockMaxBytes> block;
    const size_t size = WriteMeterBlock(block.data(), kMeterFrameMs, TransportWasRunning(), page.data(), count);
    SendControlMsgFromDelegate(kMeterCtrlTag, kMeterMsgTag, int(size), block.data());
}

} // namespace nuvel
