#include "plugins/mirdas/NuvelMirdas.h"

#include <cmath>

#include "plugins/mirdas/MirdasPresets.h"

namespace nuvel {

using namespace mirdas;

namespace {

double RateOrDefault(double sampleRate) noexcept { return sampleRate > 0.0 ? sampleRate : 48000.0; }

} // namespace

PluginSetup NuvelMirdas::Setup()
{
    // The ring beyond the latency: 0.040 s at most, measured to -120 dBFS over the factory presets and
    // random values; half as much again for the settings between them.
    return {.numParams = kNumParams, .numPresets = kNumFactoryPresets, .channelIO = "1-1 1-2 2-2", .latencySamples = 0,
            .ringSeconds = 0.1};
}

#if NUVEL_API_CLAP
NuvelMirdas::NuvelMirdas(const InstanceInfo& info) : EnginePlugin(kMirdasMacros, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelMirdas::NuvelMirdas() : EnginePlugin(kMirdasMacros, kNumMacros, kFamilyRow, Setup())
#endif
{
    DeclareParams(*this, kParamRows);
    UseMeterFeed(mEngine.meters);
    for (int i = 0; i < kResponsePoints; ++i)
        mResponseHz[size_t(i)] = kResponseLowHz * std::pow(1000.0, double(i) / (kResponsePoints - 1));
    StartEngine();
    InitFactoryPresets(FactoryPresets());
}

NuvelMirdas::~NuvelMirdas() = default;

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelMirdas::ResetEngine()
{
    const double rate = RateOrDefault(GetSampleRate());
    mEngine.ApplySettings(ReadSettings());
    mEngine.Prepare(rate);
    mSampleRate.store(rate, std::memory_order_release);
}

// ---- Editor and idle tick -------------------------------------------------------------------------------

void NuvelMirdas::OnUIOpen()
{
    NuvelPlugin::OnUIOpen();
    mResponseMemory.Forget();
}

void NuvelMirdas::OnPluginIdle()
{
    SendResponse();
    SendSpectrum();
}

void NuvelMirdas::SendResponse()
{
    if (!IsEditorOpen())
        return;
    const double rate = RateOrDefault(mSampleRate.load(std::memory_order_acquire));
    const double liveDb[2] = {mEngine.dipGainDb[0].load(std::memory_order_relaxed),
                              mEngine.dipGainDb[1].load(std::memory_order_relaxed)};
    // Every call remembers the values and the rate; the dips are remembered only when drawn, so a slow drift
    // redraws once it adds up.
    const bool isChanged = mResponseMemory.Changed(Params(), rate);
    const bool hasDipMoved = std::fabs(liveDb[0] - mSentDipDb[0]) > kDipResendDb ||
                             std::fabs(liveDb[1] - mSentDipDb[1]) > kDipResendDb;
    if (!isChanged && !hasDipMoved)
        return;
    mSentDipDb[0] = liveDb[0];
    mSentDipDb[1] = liveDb[1];

    const VocalStripSettings settings = ReadSettings();
    const bool isLive = settings.dipsFollow && settings.isIn;
    const double d1 = isLive ? liveDb[0] : VocalStrip::StaticDipDb(settings, 0);
    const double d2 = isLive ? liveDb[1] : VocalStrip::StaticDipDb(settings, 1);
    StripSection sections[VocalStrip::kNumSections];
    VocalStrip::DesignCurve(settings, d1, d2, rate, sections);
    mResponse[0] = float(kResponsePoints);
    mResponse[1] = kResponseLowHz;
    mResponse[2] = kResponseHighHz;
    VocalStrip::ResponseDb(sections, rate, mResponseHz.data(), mResponse.data() + 3, kResponsePoints);
    SendFloats(kResponseCtrlTag, kResponseMsgTag, mResponse.data(), int(mResponse.size()));
}

void NuvelMirdas::SendSpectrum()
{
    // The ring is emptied on every tick, so an editor that opens shows the newest input, not what waited.
    const bool isDrained = mSpectrum.DrainOne([this](float& x) { return mEngine.spectrumRing.Pop(x); }) > 0;
    if (isDrained && IsEditorOpen())
        mSpectrum.Send(*this, RateOrDefault(mSampleRate.load(std::memory_order_acquire)), kSpectrumOctaves);
}

} // namespace nuvel
