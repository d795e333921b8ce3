#include "plugins/irvolt/NuvelIrvolt.h"

#include <algorithm>

#include "frame/MeterRecordSend.h"

#include "plugins/irvolt/IrvoltPresets.h"

namespace nuvel {

using namespace irvolt;

PluginSetup NuvelIrvolt::Setup()
{
    return {.numParams = kNumParams, .numPresets = kNumFactoryPresets, .channelIO = "1-2 2-2"};
}

#if NUVEL_API_CLAP
NuvelIrvolt::NuvelIrvolt(const InstanceInfo& info) : NuvelPlugin(info, kFamilyRow, Setup())
#else
NuvelIrvolt::NuvelIrvolt() : NuvelPlugin(kFamilyRow, Setup())
#endif
{
    DeclareParams(*this, kParamRows);
    DeclareCutTexts(*GetParam(kLowCut), *GetParam(kHighCut));
    UseMacroEngine(mMacros);
    mEngine.ApplySettings(ReadSettings(kDefaultTempoBpm));
    InitFactoryPresets(FactoryPresets());
}

NuvelIrvolt::~NuvelIrvolt() = default;

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelIrvolt::SnapshotSettings() noexcept
{
    const double hostTempo = GetTempo();
    const double tempo = hostTempo > 0.0 ? hostTempo : kDefaultTempoBpm;
    mTempoBpm.store(tempo, std::memory_order_relaxed);
    mNextSettings = ReadSettings(tempo);
}

void NuvelIrvolt::AdoptSettings(EngineStep step) noexcept
{
    mEngine.ApplySettings(mNextSettings);
    if (step == EngineStep::kReset)
        mEngine.Reset();
    else if (step == EngineStep::kTransportStart)
        mEngine.Settle();
}

void NuvelIrvolt::ResetEngine()
{
    const double rate = GetSampleRate();
    mEngine.ApplySettings(ReadSettings(LastTempoBpm()));
    mEngine.Prepare(rate, std::max(GetBlockSize(), kMinPreparedFrames));
    mSampleRate.store(rate, std::memory_order_relaxed);
}

// ---- Idle tick ------------------------------------------------------------------------------------------

void NuvelIrvolt::OnPluginIdle() { SendMeterRecords(*this, mEngine.Meters()); }

} // namespace nuvel
