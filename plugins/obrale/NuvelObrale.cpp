#include "plugins/obrale/NuvelObrale.h"

#include <algorithm>

#include "plugins/obrale/ObralePresets.h"

namespace nuvel {

using namespace obrale;

PluginSetup NuvelObrale::Setup()
{
    // The ring beyond the latency: 0.345 s at most, measured to -120 dBFS over the factory presets and
    // random values; half as much again for the settings between them.
    return {.numParams = kNumParams,
            .numPresets = kNumFactoryPresets,
            .channelIO = "1-1 1-2 2-2",
            .latencySamples = ObraleEngine::kFirLatency,
            .ringSeconds = 0.5};
}

#if NUVEL_API_CLAP
NuvelObrale::NuvelObrale(const InstanceInfo& info) : EnginePlugin(kMacroTable, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelObrale::NuvelObrale() : EnginePlugin(kMacroTable, kNumMacros, kFamilyRow, Setup())
#endif
{
    DeclareObraleParams(*this);
    StartEngine();
    InitFactoryPresets(FactoryPresets());
}

NuvelObrale::~NuvelObrale() = default;

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelObrale::ProcessEngine(const sample* const* inputs, sample* const* outputs, int numChannels,
                                int numFrames) noexcept
{
    // Meter records are made only while a page can show them.
    mEngine.SetMetering(IsEditorOpen());
    mEngine.Process(inputs, outputs, numChannels, numFrames);
}

void NuvelObrale::ResetEngine()
{
    PrepareEngine();
}

int NuvelObrale::ComputeLatency() const noexcept
{
    return GetParam(kTrack)->Value() >= 0.5 ? ObraleEngine::kIirLatency : ObraleEngine::kFirLatency;
}

// ---- Editor and idle tick -------------------------------------------------------------------------------

void NuvelObrale::OnUIOpen()
{
    NuvelPlugin::OnUIOpen();
    mCurveMemory.Forget();
}

void NuvelObrale::OnPluginIdle()
{
    SendMeterRecords();
    SendCurve();
}

void NuvelObrale::SendMeterRecords()
{
    // The newest kMaxMeterRecords, kept in a circle while the ring drains.
    int taken = 0;
    MeterRecord record;
    while (mEngine.MeterRing().Pop(record))
        mMeterRecords[size_t(taken++ % kMaxMeterRecords)] = record;
    if (taken == 0)
        return;
    const int count = std::min(taken, kMaxMeterRecords);
    mMeterPayload[0] = kMeterFrameMs;
    mMeterPayload[1] = float(count);
    for (int i = 0; i < count; ++i) {
        const MeterRecord& r = mMeterRecords[size_t((taken - count + i) % kMaxMeterRecords)];
        float* out = mMeterPayload.data() + 2 + 4 * i;
        out[0] = r.inputRmsDb;
        out[1] = r.outputRmsDb;
        out[2] = r.inputPeak;
        out[3] = r.clipDb;
    }
    SendFloats(kMeterCtrlTag, kMeterMsgTag, mMeterPayload.data(), 2 + 4 * count);
}

void NuvelObrale::SendCurve()
{
    if (!mCurveMemory.Changed(Params()))
        return;
    mCurvePayload[0] = float(kCurvePoints);
    mCurvePayload[1] = 1.0f;
    transferCurve(ReadSettings(), 1.0, mCurvePayload.data() + 2, kCurvePoints);
    SendFloats(kCurveCtrlTag, kCurveMsgTag, mCurvePayload.data(), int(mCurvePayload.size()));
}

} // namespace nuvel
