#include "plugins/kethra/NuvelKethra.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "plugins/kethra/KethraPresets.h"

namespace nuvel {

using namespace kethra;

PluginSetup NuvelKethra::Setup()
{
    return {.numParams = kNumParams,
            .numPresets = kNumFactoryPresets,
            .channelIO = "1-1 1-2 2-2",
            .latencySamples = KethraEngine::kFirLatency};
}

#if NUVEL_API_CLAP
NuvelKethra::NuvelKethra(const InstanceInfo& info) : NuvelPlugin(info, kFamilyRow, Setup())
#else
NuvelKethra::NuvelKethra() : NuvelPlugin(kFamilyRow, Setup())
#endif
{
    DeclareParams(*this, kParamRows);
    UseMacroEngine(mMacros);
    mEngine.SetParams(ReadSettings());
    mEngine.SetMeterEnabled(false);
    InitFactoryPresets(FactoryPresets());
}

NuvelKethra::~NuvelKethra() = default;

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelKethra::AdoptSettings(EngineStep step) noexcept
{
    mEngine.SetParams(mNextSettings);
    if (step == EngineStep::kReset)
        mEngine.Reset();
    else if (step == EngineStep::kTransportStart)
        mEngine.SnapAll();
}

void NuvelKethra::ProcessEngine(const sample* const* inputs, sample* const* outputs, int numChannels,
                                int numFrames) noexcept
{
    // Meter records are made only for an open page.
    mEngine.SetMeterEnabled(IsEditorOpen());
    mEngine.Process(inputs, outputs, numChannels, numFrames);
}

void NuvelKethra::ResetEngine()
{
    mEngine.SetParams(ReadSettings());
    mEngine.Prepare(GetSampleRate(), PreparedCapacity());
    mPublishedLookAhead.store(mEngine.LookAheadSamples(), std::memory_order_release);
}

int NuvelKethra::ComputeLatency() const noexcept
{
    if (GetParam(kTrack)->Value() >= 0.5)
        return KethraEngine::kIirLatency;
    if (GetParam(kLimit)->Value() >= 0.5)
        return KethraEngine::kFirLatency + mPublishedLookAhead.load(std::memory_order_acquire);
    return KethraEngine::kFirLatency;
}

// ---- Idle tick ------------------------------------------------------------------------------------------

void NuvelKethra::OnPluginIdle() { SendMeterMessage(); }

void NuvelKethra::SendMeterMessage()
{
    // The newest kMeterBatchFrames records, oldest first, in a ring over the batch.
    MeterBatch frames;
    int count = 0;
    KethraMeterRecord record;
    while (mEngine.MeterRing().Pop(record)) {
        MeterFrame& f = frames[size_t(count % kMeterBatchFrames)];
        f.gainReductionDb = record.clipperReductionDb + record.limiterReductionDb;
        f.inputRmsDb = record.inputRmsDb;
        f.outputRmsDb = record.outputRmsDb;
        f.inputPeakDb = record.inputRmsDb + 3.0f;
        f.outputPeakDb = record.outputPeak > 1e-6f ? 20.0f * std::log10(record.outputPeak) : -120.0f;
        ++count;
    }
    if (count == 0 || !IsEditorOpen())
        return;
    const int numFrames = std::min(count, kMeterBatchFrames);
    if (count > kMeterBatchFrames)
        std::rotate(frames.begin(), frames.begin() + count % kMeterBatchFrames, frames.end());
    std::array<uint8_t, kMeterBlockMaxBytes> block;
    const size_t size = WriteMeterBlock(block.data(), kMeterFrameMs, TransportWasRunning(), frames.data(), numFrames);
    SendControlMsgFromDelegate(kMeterCtrlTag, kMeterMsgTag, int(size), block.data());
}

} // namespace nuvel
