#include "plugins/farnic/NuvelFarnic.h"

#include <array>

#include "plugins/farnic/FarnicPresets.h"

namespace nuvel {

using namespace farnic;

PluginSetup NuvelFarnic::Setup()
{
    return {.numParams = kNumParams, .numPresets = kNumFactoryPresets, .channelIO = "1-1 1-2 2-2"};
}

#if NUVEL_API_CLAP
NuvelFarnic::NuvelFarnic(const InstanceInfo& info) : NuvelPlugin(info, kFamilyRow, Setup())
#else
NuvelFarnic::NuvelFarnic() : NuvelPlugin(kFamilyRow, Setup())
#endif
{
    DeclareParams(*this, kParamRows);
    UseMeterFeed(mEngine.Meters());
    GateWithEditor(mEngine.PublishMetersFlag());
    mEngine.ApplySettings(ReadSettings());
    InitFactoryPresets(FactoryPresets());
}

NuvelFarnic::~NuvelFarnic() = default;

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelFarnic::AdoptSettings(EngineStep step) noexcept
{
    mEngine.ApplySettings(mNextSettings);
    if (step == EngineStep::kReset)
        mEngine.Reset();
    else if (step == EngineStep::kTransportStart)
        mEngine.SoftReset();
}

void NuvelFarnic::ResetEngine()
{
    mEngine.ApplySettings(ReadSettings());
    mEngine.Prepare(GetSampleRate(), PreparedCapacity());
    mSampleRate.store(GetSampleRate(), std::memory_order_relaxed);
}

double NuvelFarnic::PublishedRate() const noexcept
{
    const double rate = mSampleRate.load(std::memory_order_relaxed);
    return rate > 0.0 ? rate : 48000.0;
}

int NuvelFarnic::ComputeLatency() const noexcept { return mEngine.LatencyFor(ReadSettings(), PublishedRate()); }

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
        float* out = message.data() + 2 + 5 * b;
        const float levelDb = mEngine.BandLevel(b).levelDb;
        out[0] = -mEngine.TakeBandReduction(b);
        // The line where the engine has it: Auto Level moves every line by its loudness offset.
        out[1] = float(GetParam(upperLines[b])->Value()) + mEngine.LineOffsetDb();
        out[2] = levelDb;
        out[3] = levelDb;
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
    if (count > 0)
        mSpectrum.Send(*this, PublishedRate(), kSpectrumResolutionOctaves);
}

} // namespace nuvel
