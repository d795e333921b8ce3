#include "plugins/eskari/NuvelEskari.h"

#include "plugins/eskari/EskariPresets.h"

namespace nuvel {

using namespace eskari;

namespace {

double RateOrDefault(double sampleRate) noexcept { return sampleRate > 0.0 ? sampleRate : 48000.0; }

} // namespace

PluginSetup NuvelEskari::Setup()
{
    // The ring beyond the latency: 0.125 s at most, measured to -120 dBFS over the factory presets and
    // random values; half as much again for the settings between them.
    return {.numParams = kNumParams,
            .numPresets = kNumFactoryPresets,
            .channelIO = "1-1 1-2 2-2",
            .latencySamples = EskariEngine::kLatency,
            .ringSeconds = 0.2};
}

#if NUVEL_API_CLAP
NuvelEskari::NuvelEskari(const InstanceInfo& info) : EnginePlugin(kEskariMacros, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelEskari::NuvelEskari() : EnginePlugin(kEskariMacros, kNumMacros, kFamilyRow, Setup())
#endif
{
    DeclareParams(*this, kParamRows);
    StartEngine();
    GateWithEditor(mEngine.feedOn);
    InitFactoryPresets(FactoryPresets());
}

NuvelEskari::~NuvelEskari() = default;

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelEskari::ResetEngine()
{
    const double rate = GetSampleRate();
    PrepareEngine();
    mSampleRate.store(rate, std::memory_order_relaxed);
}

int NuvelEskari::ComputeLatency() const noexcept
{
    return GetParam(kTrack)->Value() >= 0.5 ? 0 : EskariEngine::kLatency;
}

// ---- Editor and idle tick -------------------------------------------------------------------------------

void NuvelEskari::OnUIOpen()
{
    NuvelPlugin::OnUIOpen();
    mCurveMemory.Forget();
}

void NuvelEskari::OnPluginIdle()
{
    if (!IsEditorOpen())
        return;
    SendCurve();
    SendSpectrum();
}

void NuvelEskari::SendCurve()
{
    // The macro knobs are among the values compared: a macro move redraws before its targets are written.
    const double rate = RateOrDefault(GetSampleRate());
    if (!mCurveMemory.Changed(Params(), rate))
        return;
    mResponse[0] = float(kResponsePoints);
    mResponse[1] = 20.0f;
    mResponse[2] = 20000.0f;
    computeEskariCurve(ReadSettings(), rate, mResponse + 3, kResponsePoints, 20.0, 20000.0);
    SendFloats(kResponseCtrlTag, kResponseMsgTag, mResponse, 3 + kResponsePoints);
}

void NuvelEskari::SendSpectrum()
{
    const bool isDrained = mSpectrum.DrainOne([this](float& x) { return mEngine.analyserRing.Pop(x); }) > 0;
    if (isDrained)
        mSpectrum.Send(*this, RateOrDefault(mSampleRate.load(std::memory_order_relaxed)), kSpectrumOctaves);
}

} // namespace nuvel
