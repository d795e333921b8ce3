/*
 * Connects the clipper engine to the plug-in frame: parameters, presets, audio, latency and the
 * meter message to the page. Metering is switched on while the editor is open; the idle tick then
 * takes the engine's records from their ring and sends them as frames. The engine's look-ahead
 * travels through an atomic that ResetEngine writes and ComputeLatency reads.
 */
#include "plugins/kethra/NuvelKethra.h"

#include <array>
#include <cmath>

#include "plugins/kethra/KethraPresets.h"

namespace nuvel {

using namespace kethra;

PluginSetup NuvelKethra::Setup()
{
    // The ring beyond the latency: 0.299 s at most, measured to -120 dBFS over the factory presets and
    // random values; half as much again for the settings between them.
    return {.numParams = kNumParams,
            .numPresets = kNumFactoryPresets,
            .channelIO = "1-1 1-2 2-2",
            .latencySamples = KethraEngine::kFirLatency,
            .ringSeconds = 0.5};
}

#if NUVEL_API_CLAP
NuvelKethra::NuvelKethra(const InstanceInfo& info) : EnginePlugin(kKethraMacros, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelKethra::NuvelKethra() : EnginePlugin(kKethraMacros, kNumMacros, kFamilyRow, Setup())
#endif
{
    DeclareParams(*this, kParamRows);
    StartEngine();
    mEngine.SetMeterEnabled(false);
    InitFactoryPresets(FactoryPresets());
}

NuvelKethra::~NuvelKethra() = default;

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelKethra::ProcessEngine(const sample* const* inputs, sample* const* outputs, int numChannels,
                                int numFrames) noexcept
{
    // Meter records are made only for an open page.
    mEngine.SetMeterEnabled(IsEditorOpen());
    mEngine.Process(inputs, outputs, numChannels, numFrames);
}

void NuvelKethra::ResetEngine()
{
    PrepareEngine();
    // Read after PrepareEngine, since the look-ahead follows the prepared rate; the release store
    // pairs with the acquire load in ComputeLatency.
    mPublishedLookAhead.store(mEngine.LookAheadSamples(), std::memory_order_release);
}

int NuvelKethra::ComputeLatency() const noexcept
{
    // Track outranks Limit: with both on, the latency is the IIR path's alone. With Limit alone at
    // 48 kHz it is 81 + 72 = 153 samples.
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
    std::array<KethraMeterRecord, kMeterBatchFrames> records;
    // The ring is drained before the editor check, so records left from a page just closed don't
    // wait for the next one.
    const int count = DrainNewest(mEngine.MeterRing(), records);
    if (count == 0 || !IsEditorOpen())
        return;
    MeterBatch frames;
    for (int i = 0; i < count; ++i) {
        const KethraMeterRecord& r = records[size_t(i)];
        MeterFrame& f = frames[size_t(i)];
        f.gainReductionDb = r.clipperReductionDb + r.limiterReductionDb;
        f.inputRmsDb = r.inputRmsDb;
        f.outputRmsDb = r.outputRmsDb;
        // Not a measured peak: a sine's peak lies about 3 dB above its RMS.
        f.inputPeakDb = r.inputRmsDb + 3.0f;
        // The floor meets the curve, as 20 log10(1e-6) is -120.
        f.outputPeakDb = r.outputPeak > 1e-6f ? 20.0f * std::log10(r.outputPeak) : -120.0f;
    }
    std::array<uint8_t, kMeterBlockMaxBytes> block;
    const size_t size = WriteMeterBlock(block.data(), kMeterFrameMs, TransportWasRunning(), frames.data(), count);
    SendControlMsgFromDelegate(kMeterCtrlTag, kMeterMsgTag, int(size), block.data());
}

} // namespace nuvel
