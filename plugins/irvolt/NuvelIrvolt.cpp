/*
 * Connects the reverb engine to the plug-in frame. The constructor declares the parameters, starts
 * the engine and then loads the presets; after that the frame's callbacks prepare the engine on a
 * reset and send its meter records on the idle tick.
 */
#include "plugins/irvolt/NuvelIrvolt.h"

#include "frame/MeterRecordSend.h"
#include "plugins/irvolt/IrvoltPresets.h"

namespace nuvel {

using namespace irvolt;

PluginSetup NuvelIrvolt::Setup()
{
    // Each layout reads inputs-outputs: one channel in to two out, or two to two.
    return {.numParams = kNumParams, .numPresets = kNumFactoryPresets, .channelIO = "1-2 2-2"};
}

#if NUVEL_API_CLAP
NuvelIrvolt::NuvelIrvolt(const InstanceInfo& info)
    : TempoEnginePlugin(kMacroTable, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelIrvolt::NuvelIrvolt() : TempoEnginePlugin(kMacroTable, kNumMacros, kFamilyRow, Setup())
#endif
{
    DeclareParams(*this, kParamRows);
    DeclareCutTexts(*GetParam(kLowCut), *GetParam(kHighCut));
    StartEngine();
    InitFactoryPresets(FactoryPresets());
}

NuvelIrvolt::~NuvelIrvolt() = default;

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelIrvolt::ResetEngine() { PrepareEngine(); }

// ---- Idle tick ------------------------------------------------------------------------------------------

void NuvelIrvolt::OnPluginIdle() { SendMeterRecords(*this, mEngine.Meters()); }

} // namespace nuvel
