#include "plugins/ruskan/NuvelRuskan.h"

#include "dsp/fx/WetPeakGuard.h"
#include "frame/MeterRecordSend.h"
#include "plugins/ruskan/RuskanPresets.h"

namespace nuvel {

using namespace ruskan;

PluginSetup NuvelRuskan::Setup()
{
    // The ring beyond the latency: 0.020 s at most, measured to -120 dBFS over the factory presets and
    // random values; half as much again for the settings between them.
    return {.numParams = kNumParams, .numPresets = kNumFactoryPresets, .channelIO = "1-2 2-2",
            .latencySamples = WetPeakGuard::LookAheadSamples(48000.0),
            .ringSeconds = 0.05};
}

#if NUVEL_API_CLAP
NuvelRuskan::NuvelRuskan(const InstanceInfo& info)
    : EnginePlugin(kMacroTable, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelRuskan::NuvelRuskan() : EnginePlugin(kMacroTable, kNumMacros, kFamilyRow, Setup())
#endif
{
    DeclareParams(*this, kParamRows);
    GetParam(kTone)->SetDisplayText(0.0, "Off");
    GetParam(kTone)->SetDisplayFunc(ToneDisplay);
    GetParam(kTone)->SetValueUnit("%");
    StartEngine();
    InitFactoryPresets(FactoryPresets());
}

NuvelRuskan::~NuvelRuskan() = default;

int NuvelRuskan::ComputeLatency() const noexcept
{
    if (GetParam(kTrack)->Value() >= 0.5)
        return 0;
    return WetPeakGuard::LookAheadSamples(GetSampleRate());
}

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelRuskan::ResetEngine()
{
    PrepareEngine();
}

// ---- Idle tick ------------------------------------------------------------------------------------------

void NuvelRuskan::OnPluginIdle() { SendMeterRecords(*this, mEngine.Meters()); }

} // namespace nuvel
