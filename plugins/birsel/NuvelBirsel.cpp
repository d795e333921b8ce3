#include "plugins/birsel/NuvelBirsel.h"

#include <algorithm>

#include "plugins/birsel/BirselPresets.h"

namespace nuvel {

using namespace birsel;

PluginSetup NuvelBirsel::Setup()
{
    // The ring beyond the latency: 0.026 s at most, measured to -120 dBFS over the factory presets and
    // random values; half as much again for the settings between them.
    return {.numParams = kNumParams,
            .numPresets = kNumFactoryPresets,
            .channelIO = "1-1 1-2 2-2",
            .latencySamples = ResonanceSuppressor::FftSize(1, 48000.0),
            .ringSeconds = 0.05};
}

#if NUVEL_API_CLAP
NuvelBirsel::NuvelBirsel(const InstanceInfo& info) : EnginePlugin(kBirselMacros, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelBirsel::NuvelBirsel() : EnginePlugin(kBirselMacros, kNumMacros, kFamilyRow, Setup())
#endif
{
    birsel::DeclareParams(*this);
    StartEngine();
    // Picture frames only while the editor is open.
    GateWithEditor(mEngine.DisplayEnabledFlag());
    InitFactoryPresets(FactoryPresets());
}

NuvelBirsel::~NuvelBirsel() = default;

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelBirsel::ResetEngine()
{
    const double rate = GetSampleRate() > 0.0 ? GetSampleRate() : 48000.0;
    mEngine.ApplySettings(ReadSettings());
    mEngine.Prepare(rate);
    mPreparedRateHz.store(rate, std::memory_order_release);
}

int NuvelBirsel::ComputeLatency() const noexcept
{
    if (GetParam(kTrack)->Value() >= 0.5)
        return 0;
    const double rate = mPreparedRateHz.load(std::memory_order_acquire);
    return ResonanceSuppressor::FftSize(int(GetParam(kQuality)->Value()), rate > 0.0 ? rate : 48000.0);
}

// ---- Idle tick --------------------------------------------------------------------------------------------

void NuvelBirsel::OnPluginIdle() { SendDisplayFrame(); }

void NuvelBirsel::SendDisplayFrame()
{
    // A FIFO left alone for a while delivers its newest frame; the older ones are dropped unread.
    float* frame = mDisplayMessage.data() + 3;
    bool isRead = false;
    while (mEngine.PopDisplayFrame(frame))
        isRead = true;
    // A frame made just before the editor closed is not sent to a closed page.
    if (!isRead || !IsEditorOpen())
        return;
    mDisplayMessage[0] = float(kDisplayBands);
    mDisplayMessage[1] = kDisplayLowHz;
    mDisplayMessage[2] = kDisplayHighHz;
    SendFloats(kDisplayCtrlTag, kDisplayMsgTag, mDisplayMessage.data(), kDisplayMessageFloats);
}

} // namespace nuvel
