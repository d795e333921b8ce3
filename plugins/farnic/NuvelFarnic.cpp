#include "plugins/farnic/NuvelFarnic.h"

#include <array>

#include "plugins/farnic/FarnicPresets.h"

namespace nuvel {

using namespace farnic;

PluginSetup NuvelFarnic::Setup()
{
    // The ring beyond the latency: 0.139 s at most, measured to -120 dBFS over the factory presets and
    // random values; half as much again for the settings between them.
    return {.numParams = kNumParams, .numPresets = kNumFactoryPresets, .channelIO = "1-1 1-2 2-2",
            .ringSeconds = 0.25};
}

#if NUVEL_API_CLAP
NuvelFarnic::NuvelFarnic(const InstanceInfo& info) : DynamicsPlugin(info, kFamilyRow, Setup())
#else
NuvelFarnic::NuvelFarnic() : DynamicsPlugin(kFamilyRow, Setup())
#endif
{
    DeclareParams(*this, kParamRows);
    StartEngine();
    InitFactoryPresets(FactoryPresets());
}

NuvelFarnic::~NuvelFarnic() = default;

void NuvelFarnic::ResetEngine()
{
    DynamicsPlugin::ResetEngine();
    mSampleRate.store(GetSampleRate(), std::memory_order_relaxed);
}

// ---- Idle tick -------------------------------------------------------------------------------------------

void NuvelFarnic::OnPluginIdle()
{
    // The engine publishes nothing while the editor is closed: nothing to read or drain.
    if (!IsEditorOpen())
        return;
    SendBands();
    SendSpectrum();
}

void NuvelFarnic::SendBands()
{
    const double s1 = GetParam(kXoverLow)->Value();
    const int upperLines[kNumBands] = {kLowDown, kMidDown, kHighDown};
    const float active = GetParam(kIn)->Value() >= 0.5 && GetParam(kDepth)->Value() > 0.0 ? 1.0f : 0.0f;
    std::array<float, kBandFloats> message;
    message[0] = float(s1);
    message[1] = float(farnicUpperSplitHz(s1, GetParam(kXoverHigh)->Value()));
    for (int b = 0; b < kNumBands; ++b) {
        // Cut, level, and the Upper Line parameter.
        float band[DynamicsFeed::kBandFloats];
        mFeed.PutBand(band, b, GetParam(upperLines[b])->Value());
        float* out = message.data() + 2 + 5 * b;
        out[0] = band[0];
        out[1] = band[2];
        out[2] = band[1];
        out[3] = band[1];
        out[4] = active;
    }
    SendFloats(kBandsCtrlTag, kBandsMsgTag, message.data(), int(message.size()));
}

void NuvelFarnic::SendSpectrum()
{
    const int count = mSpectrum.Drain([this](float& input, float& output) {
        DynamicsEngine::AnalyzerPair pair;
        if (!mEngine.Analyzer().Pop(pair))
            return false;
        input = pair.input;
        output = pair.output;
        return true;
    });
    const double rate = mSampleRate.load(std::memory_order_relaxed);
    if (count > 0)
        mSpectrum.Send(*this, rate > 0.0 ? rate : 48000.0, kSpectrumResolutionOctaves);
}

} // namespace nuvel
