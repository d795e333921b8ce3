#include "plugins/nolvea/NuvelNolvea.h"

#include "plugins/nolvea/NolveaPresets.h"

namespace nuvel {

using namespace nolvea;

PluginSetup NuvelNolvea::Setup()
{
    // The ring beyond the latency: 0.003 s at most, measured to -120 dBFS over the factory presets and
    // random values; half as much again for the settings between them.
    return {.numParams = kNumParams,
            .numPresets = kNumFactoryPresets,
            .channelIO = "1-1 1-2 2-2",
            .latencySamples = NolveaEngine::kLatency,
            .ringSeconds = 0.01};
}

#if NUVEL_API_CLAP
NuvelNolvea::NuvelNolvea(const InstanceInfo& info) : NuvelPlugin(info, kFamilyRow, Setup())
#else
NuvelNolvea::NuvelNolvea() : NuvelPlugin(kFamilyRow, Setup())
#endif
{
    DeclareParams(*this, kParamRows);
    mEngine.SetParams(readNolveaSettings(Params()));
    UseMeterFeed(mEngine.Meters());
    SetMaxScriptLength(kMaxScriptLength);
    InitFactoryPresets(FactoryPresets());
}

NuvelNolvea::~NuvelNolvea() = default;

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelNolvea::AdoptSettings(EngineStep step) noexcept
{
    mEngine.SetParams(mNextSettings);
    if (step == EngineStep::kReset)
        mEngine.Reset();
    else if (step == EngineStep::kTransportStart)
        mEngine.SnapToTargets();
}

void NuvelNolvea::ResetEngine()
{
    const double rate = GetSampleRate();
    mEngine.SetParams(readNolveaSettings(Params()));
    mEngine.Prepare(rate, PreparedCapacity());
    mSampleRate.store(rate, std::memory_order_relaxed);
}

int NuvelNolvea::ComputeLatency() const noexcept
{
    return GetParam(kTrack)->Value() >= 0.5 ? 0 : NolveaEngine::kLatency;
}

// ---- Idle tick ------------------------------------------------------------------------------------------

void NuvelNolvea::OnPluginIdle()
{
    // The ring is drained on every tick so that it never fills; with no page to see them the spectra are neither
    // analysed nor sent.
    const bool isEditorOpen = IsEditorOpen();
    if (DrainSpectrum(isEditorOpen) == 0 || !isEditorOpen)
        return;
    const double rate = mSampleRate.load(std::memory_order_relaxed);
    mSpectrum.Send(*this, rate > 0.0 ? rate : 48000.0, kSpectrumResolutionOctaves);
}

int NuvelNolvea::DrainSpectrum(bool isKept) noexcept
{
    SpscRing<NolveaEngine::SpectrumPair>& ring = mEngine.Spectrum();
    NolveaEngine::SpectrumPair pair;
    if (!isKept) {
        int count = 0;
        while (ring.Pop(pair))
            ++count;
        return count;
    }
    return mSpectrum.Drain([&](float& dry, float& added) {
        if (!ring.Pop(pair))
            return false;
        dry = pair.dry;
        added = pair.added;
        return true;
    });
}

} // namespace nuvel
