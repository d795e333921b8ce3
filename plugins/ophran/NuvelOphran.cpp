/*
 * Connects the noise engine to the plugin frame. Construction declares the parameters before the
 * engine starts and the presets load. Each engine reset stores the transform size in an atomic,
 * from which the latency query answers, and the idle tick compares the engine's published noise
 * state with what the page was last sent.
 */
#include "plugins/ophran/NuvelOphran.h"

#include <cmath>

#include "plugins/ophran/OphranPresets.h"

namespace nuvel {

using namespace ophran;

PluginSetup NuvelOphran::Setup()
{
    // The ring beyond the latency: 0.018 s at most, measured to -120 dBFS over the factory presets and
    // random values; half as much again for the settings between them.
    return {.numParams = kNumParams,
            .numPresets = kNumFactoryPresets,
            .channelIO = "1-1 1-2 2-2",
            .latencySamples = kInitialLatency,
            .ringSeconds = 0.05};
}

#if NUVEL_API_CLAP
NuvelOphran::NuvelOphran(const InstanceInfo& info) : EnginePlugin(kOphranMacros, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelOphran::NuvelOphran() : EnginePlugin(kOphranMacros, kNumMacros, kFamilyRow, Setup())
#endif
{
    DeclareParams(*this, kParamRows);
    UseMeterFeed(mEngine.Meters());
    StartEngine(kLinksCtrlTag);
    InitFactoryPresets(FactoryPresets());
}

NuvelOphran::~NuvelOphran() = default;

void NuvelOphran::ResetEngine()
{
    PrepareEngine();
    // Follows PrepareEngine because the size depends on the rate prepared there; this release
    // store pairs with the acquire load in ComputeLatency.
    mFftSize.store(mEngine.LatencySamples(), std::memory_order_release);
}

int NuvelOphran::ComputeLatency() const noexcept
{
    if (GetParam(kTrack)->Value() >= 0.5)
        return 0;
    return mFftSize.load(std::memory_order_acquire);
}

void NuvelOphran::OnUIOpen()
{
    NuvelPlugin::OnUIOpen();
    mSentLearned = -1.0f;
}

void NuvelOphran::OnPluginIdle() { SendNoiseMessage(); }

void NuvelOphran::SendNoiseMessage()
{
    const float learned = mEngine.IsLearned() ? 1.0f : 0.0f;
    const float levelDb = float(mEngine.NoiseLevelDb());
    // The comparison is with the last level sent, not the last one seen, so slow drift adds up:
    // after -30.0 dB, -30.4 is held back and -30.5 is sent.
    if (mSentLearned >= 0.0f && learned == mSentLearned && std::fabs(levelDb - mSentNoiseDb) < kNoiseResendDb)
        return;
    mSentLearned = learned;
    mSentNoiseDb = levelDb;
    const float message[2] = {learned, levelDb};
    SendFloats(kNoiseCtrlTag, kNoiseMsgTag, message, 2);
}

} // namespace nuvel
