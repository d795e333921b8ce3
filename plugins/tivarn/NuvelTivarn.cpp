#include "plugins/tivarn/NuvelTivarn.h"

#include "dsp/fx/WetPeakGuard.h"
#include "frame/MeterRecordSend.h"
#include "plugins/tivarn/TivarnPresets.h"

namespace nuvel {

using namespace tivarn;

PluginSetup NuvelTivarn::Setup()
{
    // The ring beyond the latency: 0.048 s at most, measured to -120 dBFS over the factory presets and
    // random values; half as much again for the settings between them.
    return {.numParams = kNumParams, .numPresets = kNumFactoryPresets, .channelIO = "1-2 2-2",
            .latencySamples = WetPeakGuard::LookAheadSamples(48000.0),
            .ringSeconds = 0.1};
}

#if NUVEL_API_CLAP
NuvelTivarn::NuvelTivarn(const InstanceInfo& info)
    : EnginePlugin(kMacroTable, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelTivarn::NuvelTivarn() : EnginePlugin(kMacroTable, kNumMacros, kFamilyRow, Setup())
#endif
{
    DeclareParams(*this, kParamRows);
    GetParam(kDoubles)->SetDisplayText(-36.0, "Off");
    GetParam(kDoubles)->SetDisplayFunc(DoublesDisplay);
    GetParam(kDoubles)->SetValueUnit("dB");
    StartEngine();
    InitFactoryPresets(FactoryPresets());
}

NuvelTivarn::~NuvelTivarn() = default;

int NuvelTivarn::ComputeLatency() const noexcept
{
    if (GetParam(kTrack)->Value() >= 0.5)
        return 0;
    return WetPeakGuard::LookAheadSamples(GetSampleRate());
}

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelTivarn::ResetEngine()
{
    PrepareEngine();
}

// ---- Idle tick ------------------------------------------------------------------------------------------

void NuvelTivarn::OnPluginIdle() { SendMeterRecords(*this, mEngine.Meters()); }

} // namespace nuvel
