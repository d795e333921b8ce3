/*
 * Connects the parameters, the cut engine and Find to the plug-in frame. On the audio side
 * settings are adopted from a snapshot and blocks passed to the engine; on the user-interface side
 * the idle tick runs Find, whose writes come back through SetFromPlugin as ordinary edits.
 * Restores leave their host notices and the Find start to atomic flags, which
 * UpdateReportedLatency takes up on the user-interface thread.
 */
#include "plugins/hembra/NuvelHembra.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "plugins/hembra/HembraPresets.h"

namespace nuvel {

using namespace hembra;

PluginSetup NuvelHembra::Setup()
{
    // The ring beyond the latency: 0.017 s at most, measured to -120 dBFS over the factory presets and
    // random values; half as much again for the settings between them.
    return {.numParams = kNumParams,
            .numPresets = kNumFactoryPresets,
            .channelIO = "1-1 1-2 2-2",
            .latencySamples = HembraEngine::LatencySamples(48000.0),
            .ringSeconds = 0.05};
}

#if NUVEL_API_CLAP
NuvelHembra::NuvelHembra(const InstanceInfo& info) : NuvelPlugin(info, kFamilyRow, Setup())
#else
NuvelHembra::NuvelHembra() : NuvelPlugin(kFamilyRow, Setup())
#endif
{
    hembra::DeclareParams(*this);
    KeptParams({kFind, kListen});
    mEngine.ApplySettings(readHembraSettings(Params()));
    UseMeterFeed(mEngine.Meter());
    InitFactoryPresets(FactoryPresets());
}

NuvelHembra::~NuvelHembra() = default;

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelHembra::AdoptSettings(EngineStep step) noexcept
{
    // Settings go in first so that Reset and SnapSmoothers act on the new values; other steps get
    // the settings alone.
    mEngine.ApplySettings(mNextSettings);
    if (step == EngineStep::kReset)
        mEngine.Reset();
    else if (step == EngineStep::kTransportStart)
        mEngine.SnapSmoothers();
}

void NuvelHembra::ProcessEngine(const sample* const* inputs, sample* const* outputs, int numChannels,
                                int numFrames) noexcept
{
    mEngine.Process(inputs, outputs, numChannels, numFrames);
}

void NuvelHembra::ResetEngine()
{
    const double rate = GetSampleRate() > 0.0 ? GetSampleRate() : 48000.0;
    mEngine.ApplySettings(readHembraSettings(Params()));
    mEngine.Prepare(rate, PreparedCapacity());
    // Published only after Prepare, so RateHz keeps giving the earlier rate until the engine has
    // been prepared for the new one.
    mPreparedRateHz.store(rate, std::memory_order_release);
}

double NuvelHembra::RateHz() const noexcept
{
    const double rate = mPreparedRateHz.load(std::memory_order_acquire);
    return rate > 0.0 ? rate : 48000.0;
}

int NuvelHembra::ComputeLatency() const noexcept
{
    // At 96 kHz this gives 288 samples, against 144 from Setup, which has no instance to ask for a
    // rate and assumes 48 kHz.
    return GetParam(kTrack)->Value() >= 0.5 ? 0 : HembraEngine::LatencySamples(RateHz());
}

// ---- Restore steps ----------------------------------------------------------------------------------------

int NuvelHembra::UnserializeState(const IByteChunk& chunk, int startPos)
{
    // Cleared before the base call so that a mark from an earlier project restore cannot hide a
    // preset load now.
    mIsRestored.store(false, std::memory_order_release);
    const int position = NuvelPlugin::UnserializeState(chunk, startPos);
    int32_t kind = kPresetNone;
    std::string name;
    {
        std::lock_guard<std::mutex> lock(currentPreset.mutex);
        kind = currentPreset.kind;
        name = currentPreset.name;
    }
    // A factory preset's state carries no named values, so only a preset load gets here unmarked.
    if (position >= 0 && !mIsRestored.load(std::memory_order_acquire) && kind == kPresetFactory &&
        name == kFindForMePreset)
        mIsFindArmed.store(true, std::memory_order_release);
    return position;
}

void NuvelHembra::OnStateRestored()
{
    // A project never comes back searching; the host hears of it from the user-interface thread.
    GetParam(kFind)->Set(0.0);
    // Raised after the value is set, so the thread that takes the flag also sees that write before
    // it tells the host.
    mIsFindOffUntold.store(true, std::memory_order_release);
    mIsRestored.store(true, std::memory_order_release);
}

void NuvelHembra::UpdateReportedLatency()
{
    NuvelPlugin::UpdateReportedLatency();
    if (!IsOnUIThread())
        return;
    // exchange takes and clears the request in one step, so it is served once and one raised
    // meanwhile waits for the next call. The restore's notice goes out before the Find start
    // below, so the host hears the two in that order.
    if (mIsFindOffUntold.exchange(false, std::memory_order_acq_rel))
        NotifyHostParamChange(kFind, GetParam(kFind)->GetNormalized());
    if (mIsFindArmed.exchange(false, std::memory_order_acq_rel)) {
        // With Find already on, writing 1 would change nothing, so the search is restarted
        // directly.
        if (GetParam(kFind)->Value() >= 0.5)
            mFinder.Restart();
        else
            SetFromPlugin(kFind, 1.0);
    }
}

// ---- Find ------------------------------------------------------------------------------------------------

double NuvelHembra::Value(int index) const { return GetParam(index)->Value(); }

void NuvelHembra::SetFromPlugin(int index, double value)
{
    const IParam& param = *GetParam(index);
    const double step = param.GetStep();
    // Rounding comes before the clamp because it can step past a limit. With a step of 0.1,
    // 1234.56 becomes 1234.6; a step of 0 skips the division.
    if (step > 0.0)
        value = std::round(value / step) * step;
    value = std::clamp(value, param.GetMin(), param.GetMax());
    SetParamAsGesture(index, param.ToNormalized(value));
}

// ---- Idle tick --------------------------------------------------------------------------------------------

void NuvelHembra::OnPluginIdle()
{
    const double nowSeconds = double(NowNanoseconds()) * 1e-9;
    if (mFinder.Run(*this, mEngine, nowSeconds, IsEditorOpen(), RateHz())) {
        const SpectrumBlock& block = mFinder.SpectrumMessage();
        SendFloats(SpectrumBlock::kCtrlTag, SpectrumBlock::kMsgTag, block.Data(), block.NumFloats());
    }
    SendStateBlock();
}

void NuvelHembra::SendStateBlock()
{
    // Filled even with the editor closed: reading the engine restarts its peaks, so a page that
    // opens later does not get peaks gathered over all the time before.
    mFinder.FillStateBlock(mStateMessage.data(), GetParam(kFind)->Value() >= 0.5, mEngine);
    if (IsEditorOpen())
        SendFloats(kStateCtrlTag, kStateMsgTag, mStateMessage.data(), int(mStateMessage.size()));
}

} // namespace nuvel
