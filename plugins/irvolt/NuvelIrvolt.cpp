#include "plugins/irvolt/NuvelIrvolt.h"

#include <algorithm>
#include <array>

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
    GetParam(kLowCut)->SetDisplayText(20.0, "Off");
    GetParam(kHighCut)->SetDisplayText(20000.0, "Off");
    GetParam(kLowCut)->SetDisplayFunc(LowCutDisplay);
    GetParam(kHighCut)->SetDisplayFunc(HighCutDisplay);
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

int NuvelIrvolt::DrainMeters() noexcept
{
    // The newest kMaxMeterRecords records, in a ring over the payload's record slots.
    float* slots = mMeterPayload + 2;
    int64_t numRead = 0;
    ReverbEngine::MeterRing::Record record;
    while (mEngine.Meters().Pop(record)) {
        std::copy(record.begin(), record.end(), slots + (numRead % kMaxMeterRecords) * kMeterValues);
        ++numRead;
    }
    const int numKept = int(std::min<int64_t>(numRead, kMaxMeterRecords));
    if (numRead > kMaxMeterRecords) {
        // The oldest kept record sits right after the newest: turn the ring into time order.
        const int oldest = int(numRead % kMaxMeterRecords);
        std::rotate(slots, slots + oldest * kMeterValues, slots + kMaxMeterRecords * kMeterValues);
    }
    return numKept;
}

void NuvelIrvolt::OnPluginIdle()
{
    const int numRecords = DrainMeters();
    if (!IsEditorOpen() || numRecords == 0)
        return;
    mMeterPayload[0] = kMeterFrameMs;
    mMeterPayload[1] = float(numRecords);
    SendFloats(kMeterCtrlTag, kMeterMsgTag, mMeterPayload, 2 + numRecords * kMeterValues);
}

} // namespace nuvel
