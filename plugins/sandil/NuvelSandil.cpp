/*
 * Joins the engine to the host and the page: it declares the parameters and reports the latency,
 * and each idle tick sends up to two messages. A reset prepares the engine first and then
 * publishes the host rate in mHostRate, the atomic from which the latency, the status and the
 * envelope feed take their rate. The status goes out when its bytes change, the envelopes when the
 * feed has a new picture.
 */
#include "plugins/sandil/NuvelSandil.h"

#include <cstring>

#include "plugins/sandil/SandilPresets.h"

namespace nuvel {

using namespace sandil;

namespace {
// Stands in the status's latency element, where no real value is negative, so the next comparison
// must differ. One such element is enough, as the whole array is compared.
constexpr float kNoStatus = -1.0f;
} // namespace

PluginSetup NuvelSandil::Setup()
{
    // The ring beyond the latency: 0.001 s at most, measured to -120 dBFS over the factory presets and
    // random values; half as much again for the settings between them.
    return {.numParams = kNumParams,
            .numPresets = kNumFactoryPresets,
            .channelIO = "1-1 1-2 2-2",
            .latencySamples = analysisLatency(0, false, 48000.0, 1),
            .ringSeconds = 0.01};
}

#if NUVEL_API_CLAP
NuvelSandil::NuvelSandil(const InstanceInfo& info) : EnginePlugin(kSandilMacros, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelSandil::NuvelSandil() : EnginePlugin(kSandilMacros, kNumMacros, kFamilyRow, Setup())
#endif
{
    // The array has no initializer, so without this the first comparison would read indeterminate
    // floats.
    mLastStatus.fill(kNoStatus);
    DeclareParams(*this, kParamRows);
    StartEngine();
    InitFactoryPresets(FactoryPresets());
}

NuvelSandil::~NuvelSandil() = default;

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelSandil::ResetEngine()
{
    const double rate = GetSampleRate();
    PrepareEngine();
    // A rate that is not positive is stored as 48000, which leaves 0 to mean that no reset has
    // happened yet.
    mHostRate.exchange(rate > 0.0 ? rate : 48000.0, std::memory_order_acq_rel);
}

int NuvelSandil::ComputeLatency() const noexcept
{
    const double prepared = mHostRate.load(std::memory_order_acquire);
    const double rate = prepared > 0.0 ? prepared : 48000.0;
    const bool isTrackOn = GetParam(kTrack)->Value() >= 0.5;
    return analysisLatency(int32_t(GetParam(kQuality)->Value()), isTrackOn, rate,
                           int32_t(GetParam(kInputType)->Value()));
}

// ---- Page and idle tick -------------------------------------------------------------------------------

void NuvelSandil::OnUIOpen()
{
    NuvelPlugin::OnUIOpen();
    mLastStatus[0] = kNoStatus; // an opening page always gets a status
}

void NuvelSandil::OnPluginIdle()
{
    try {
        SendStatus();
        SendEnvelopes();
    } catch (...) {
        // Out of memory while making a page message: the page misses it.
    }
}

NuvelSandil::Status NuvelSandil::CurrentStatus()
{
    const double hostRate = mHostRate.load(std::memory_order_acquire);
    const double rate = hostRate > 0.0 ? hostRate : (GetSampleRate() > 0.0 ? GetSampleRate() : 48000.0);
    const bool isTrackOn = GetParam(kTrack)->Value() >= 0.5;
    // Track overrides Studio, the same rule by which the engine's WantedSlot picks its slot.
    const bool isStudio = !isTrackOn && int32_t(GetParam(kQuality)->Value()) == 1;
    const double formant = mMacros.ComputeTargetValue(MacroAccess(), kFormant);
    return {float(ComputeLatency()),
            float(rate),
            isTrackOn ? 1.0f : 0.0f,
            isStudio ? 1.0f : 0.0f,
            float(effectiveFormant(formant, int32_t(GetParam(kCharacter)->Value()))),
            float(GetParam(kPitch)->Value())};
}

void NuvelSandil::SendStatus()
{
    const Status status = CurrentStatus();
    if (std::memcmp(status.data(), mLastStatus.data(), sizeof(Status)) == 0)
        return;
    mLastStatus = status;
    SendFloats(kStatusCtrlTag, kStatusMsgTag, status.data(), int(status.size()));
}

void NuvelSandil::SendEnvelopes()
{
    const double rate = envelopeAnalysisRate(mHostRate.load(std::memory_order_acquire));
    // The feed starts at rate 0, so the first tick prepares it. Going from 48 to 96 kHz keeps the
    // picture, since both give 48000 here.
    if (rate != mEnvelopes.FeedRate())
        mEnvelopes.Prepare(rate);
    // Runs with the editor closed too, which keeps the engine's ring drained.
    if (!mEnvelopes.Update(mEngine, kIdleMs, IsEditorOpen()))
        return;
    const auto& message = mEnvelopes.Message();
    SendFloats(kEnvelopeCtrlTag, kEnvelopeMsgTag, message.data(), int(message.size()));
}

} // namespace nuvel
