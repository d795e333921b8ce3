#include "plugins/tolven/NuvelTolven.h"

#include <array>
#include <vector>

#include "plugins/tolven/TolvenPresets.h"

namespace nuvel {

using namespace tolven;

PluginSetup NuvelTolven::Setup()
{
    // The ring beyond the latency: 0.063 s at most, measured to -120 dBFS over the factory presets and
    // random values; half as much again for the settings between them.
    return {.numParams = kNumParams, .numPresets = kNumFactoryPresets, .channelIO = "1-1 1-2 2-2",
            .ringSeconds = 0.1};
}

#if NUVEL_API_CLAP
NuvelTolven::NuvelTolven(const InstanceInfo& info) : DynamicsPlugin(info, kFamilyRow, Setup())
#else
NuvelTolven::NuvelTolven() : DynamicsPlugin(kFamilyRow, Setup())
#endif
{
    DeclareParams(*this);
    KeptParams(std::vector<int32_t>(kListenParams.begin(), kListenParams.end()));
    StartEngine();
    InitFactoryPresets(FactoryPresets());
}

NuvelTolven::~NuvelTolven() = default;

void NuvelTolven::OnPluginIdle()
{
    if (!IsEditorOpen())
        return;
    SendBandBlock();
    mFeed.SendSpectrum(*this);
}

// The dividers go as the parameters stand, before the spacing the settings apply; the page draws them from its
// own values.
void NuvelTolven::SendBandBlock()
{
    std::array<float, kBandBlockFloats> block{};
    for (int k = 0; k < kNumDividers; ++k)
        block[size_t(k)] = float(GetParam(kDiv1 + k)->Value());
    for (int band = 0; band < kNumBands; ++band)
        mFeed.PutBand(block.data() + kNumDividers + DynamicsFeed::kBandFloats * band, band,
                      GetParam(BandParam(band, kBandLine))->Value());
    SendFloats(kBandCtrlTag, kBandMsgTag, block.data(), kBandBlockFloats);
}

} // namespace nuvel
