#include "plugins/nostel/NuvelNostel.h"

#include <array>

#include "plugins/nostel/NostelPresets.h"

namespace nuvel {

using namespace nostel;

PluginSetup NuvelNostel::Setup()
{
    // The ring beyond the latency: 0.044 s at most, measured to -120 dBFS over the factory presets and
    // random values; half as much again for the settings between them.
    return {.numParams = kNumParams,
            .numPresets = kNumFactoryPresets,
            .channelIO = "1-1 1-2 2-2",
            .latencySamples = MultibandCompressor::LookAheadSamples(48000.0),
            .ringSeconds = 0.1};
}

#if NUVEL_API_CLAP
NuvelNostel::NuvelNostel(const InstanceInfo& info) : EnginePlugin(kMacroTable, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelNostel::NuvelNostel() : EnginePlugin(kMacroTable, kNumMacros, kFamilyRow, Setup())
#endif
{
    DeclareParams(*this, kParamRows);
    UseMeterFeed(mEngine.Meters());
    StartEngine();
    InitFactoryPresets(FactoryPresets());
}

NuvelNostel::~NuvelNostel() = default;

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelNostel::ResetEngine()
{
    PrepareEngine();
    mSampleRate.store(mEngine.SampleRate(), std::memory_order_relaxed);
}

double NuvelNostel::PublishedRate() const noexcept
{
    const double rate = mSampleRate.load(std::memory_order_relaxed);
    return rate > 0.0 ? rate : 48000.0;
}

int NuvelNostel::ComputeLatency() const noexcept
{
    if (GetParam(kLookahead)->Value() >= 0.5 && GetParam(kTrack)->Value() < 0.5)
        return MultibandCompressor::LookAheadSamples(PublishedRate());
    return 0;
}

// ---- Idle tick -------------------------------------------------------------------------------------------

void NuvelNostel::OnPluginIdle()
{
    SendBands();
    SendSpectrum();
}

// Every idle tick, the editor open or not (without a page the frame drops the message): the readout's largest
// reduction and level are those since the last read, so a page that opens starts from the newest audio rather than
// the loudest since it closed.
void NuvelNostel::SendBands()
{
    const SplitPair splits = EffectiveSplits(GetParam(kXoverLow)->Value(), GetParam(kXoverHigh)->Value(),
                                             PublishedRate());
    const auto bands = mEngine.ReadBands();
    std::array<float, kBandFloats> message;
    message[0] = float(splits.split1Hz);
    message[1] = float(splits.split2Hz);
    for (int k = 0; k < MultibandCompressor::kNumBands; ++k) {
        float* out = message.data() + 2 + 5 * k;
        out[0] = bands[size_t(k)].reductionDb;
        out[1] = bands[size_t(k)].lineDb;
        out[2] = bands[size_t(k)].longTermDb;
        out[3] = bands[size_t(k)].levelDb;
        out[4] = bands[size_t(k)].active != 0 ? 1.0f : 0.0f;
    }
    SendFloats(kBandsCtrlTag, kBandsMsgTag, message.data(), int(message.size()));
}

void NuvelNostel::SendSpectrum()
{
    // Drained even while the editor is closed, so an opening page starts from the newest audio.
    const int count = mSpectrum.Drain([this](float& input, float& output) {
        MultibandCompressor::AnalyzerPair pair;
        if (!mEngine.Analyzer().Pop(pair))
            return false;
        input = pair.input;
        output = pair.output;
        return true;
    });
    if (count > 0 && IsEditorOpen())
        mSpectrum.Send(*this, PublishedRate(), kSpectrumResolutionOctaves);
}

} // namespace nuvel
