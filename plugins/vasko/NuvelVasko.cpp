/*
 * Connects the equaliser engine to the plug-in frame on the audio side and to the page on the
 * user-interface side. For audio, SnapshotSettings rebuilds the settings when their sources have
 * moved and AdoptSettings hands them to the engine. The idle tick first switches on a macro band
 * whose frequency was moved, then feeds the page while the editor is open. The curve, band error
 * and live feeds remember what they sent and skip repeats; opening the editor clears that memory.
 */
#include "plugins/vasko/NuvelVasko.h"

#include <algorithm>
#include <cmath>

#include "plugins/vasko/VaskoPresets.h"

namespace nuvel {

using namespace vasko;

namespace {

// Needed because mSampleRate holds 0 until the first ResetEngine.
double RateOrDefault(double sampleRate) noexcept { return sampleRate > 0.0 ? sampleRate : 48000.0; }

// Analyser resolution in octaves for the Resolution list.
constexpr double kResolutionOctaves[] = {1.0 / 3.0, 1.0 / 6.0, 1.0 / 12.0, 1.0 / 24.0, 1.0 / 48.0};

} // namespace

PluginSetup NuvelVasko::Setup()
{
    return {.numParams = kNumParams, .numPresets = kNumFactoryPresets, .channelIO = "1-2 2-2"};
}

#if NUVEL_API_CLAP
NuvelVasko::NuvelVasko(const InstanceInfo& info) : NuvelPlugin(info, kFamilyRow, Setup())
#else
NuvelVasko::NuvelVasko() : NuvelPlugin(kFamilyRow, Setup())
#endif
{
    // Declared first, because ReadSettings below reads the parameters.
    DeclareParams(*this);
    UseMacroEngine(mMacros);
    mEngine.ApplySettings(ReadSettings());
    GateWithEditor(mEngine.analyserEnabled);
    mPayload.reserve(kPayloadReserveFloats);
    SetMaxScriptLength(kMaxScriptLength);
    InitFactoryPresets(FactoryPresets());
}

NuvelVasko::~NuvelVasko() = default;

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelVasko::SnapshotSettings() noexcept
{
    // Every host block asks for a snapshot, and nearly always nothing it is built from has moved since the last.
    if (!mKept.IsStale(SettingsStamp::Take(*this, MacroAccess(), mMacros)))
        return;
    // Only stored here; the engine gets it in AdoptSettings.
    mNextSettings = ReadSettings();
}

void NuvelVasko::AdoptSettings(EngineStep step) noexcept
{
    // New settings go in before the reset or snap, so that those act on the new values rather than
    // the previous ones.
    if (mKept.IsToBeAdopted(step == EngineStep::kRun))
        mEngine.ApplySettings(mNextSettings);
    if (step == EngineStep::kReset)
        mEngine.Reset();
    else if (step == EngineStep::kTransportStart)
        mEngine.SnapToTargets();
}

void NuvelVasko::ResetEngine()
{
    const double rate = GetSampleRate();
    // The settings below go to the engine directly and leave mNextSettings as it was, so the
    // record of what that was built from is dropped.
    mKept.Forget();
    mEngine.ApplySettings(ReadSettings());
    mEngine.Prepare(rate, std::max(GetBlockSize(), kMinPreparedFrames));
    // Hands the rate to SendSpectrum on the user-interface thread. Relaxed order is enough, as no
    // other data depends on it.
    mSampleRate.store(rate, std::memory_order_relaxed);
}

int NuvelVasko::ComputeLatency() const noexcept
{
    const int phase = int(std::trunc(GetParam(kPhase)->Value()));
    const int quality = int(std::trunc(GetParam(kQuality)->Value()));
    return EqEngine::ComputeLatency(phase, quality, GetParam(kTrack)->Bool(), GetSampleRate());
}

// ---- Parameters and editor ----------------------------------------------------------------------------

void NuvelVasko::OnParamChange(int paramIdx, EParamSource source, int sampleOffset)
{
    NuvelPlugin::OnParamChange(paramIdx, source, sampleOffset);
    // A reset or preset brings its own On values; without this return, a preset with the band off
    // would have it switched on at the next idle tick.
    if (source == kReset || source == kPresetRecall)
        return;
    // Only a flag is raised here, since this can run on any thread; the idle tick changes the
    // parameter.
    if (paramIdx == BandParam(kBodyBand, kBandFreq))
        mBodyFreqMoved.store(true, std::memory_order_release);
    else if (paramIdx == BandParam(kAirBand, kBandFreq))
        mAirFreqMoved.store(true, std::memory_order_release);
}

void NuvelVasko::OnUIOpen()
{
    NuvelPlugin::OnUIOpen();
    mCurveMemory.Forget();
    mLiveSent = false;
    mBandErrorsSent = false;
}

// ---- Idle tick ------------------------------------------------------------------------------------------

void NuvelVasko::OnPluginIdle()
{
    // Moving "Body at" or "Air from" makes the macro band use that frequency: its On switch follows.
    SwitchMacroBandOn(mBodyFreqMoved, BandParam(kBodyBand, kBandOn));
    SwitchMacroBandOn(mAirFreqMoved, BandParam(kAirBand, kBandOn));
    // The band switches above come before this check, so they also follow a frequency moved with
    // the editor closed.
    if (!IsEditorOpen())
        return;
    SendCurve();
    SendBandErrors();
    SendLiveCurve();
    SendSpectrum();
}

void NuvelVasko::SwitchMacroBandOn(std::atomic<bool>& isMoved, int onParam)
{
    // The exchange takes and clears the flag in one step, so a move arriving later raises it again
    // for the next tick. The flag is cleared even when the band is already on, and then no gesture
    // is made.
    if (isMoved.exchange(false, std::memory_order_acq_rel) && GetParam(onParam)->Value() < 0.5)
        SetParamAsGesture(onParam, 1.0);
}

// ---- Page feeds -----------------------------------------------------------------------------------------

void NuvelVasko::SendCurve()
{
    const double rate = RateOrDefault(GetSampleRate());
    if (!mCurveMemory.Changed(Params(), rate))
        return;
    // The live block can depend on the settings too, so a changed curve forces it out again even
    // if the meters stand still.
    mLiveSent = false;
    BuildCurveBlock(ReadSettings(), rate, mPayload);
    SendFloats(kCurveCtrlTag, kCurveMsgTag, mPayload);
}

void NuvelVasko::SendBandErrors()
{
    float errorsDb[kNumEqBands];
    ComputeBandErrors(ReadSettings(), GetSampleRate(), mProbe, mBandErrorCache, errorsDb);
    if (mBandErrorsSent && std::equal(std::begin(errorsDb), std::end(errorsDb), std::begin(mLastBandErrors)))
        return;
    std::copy(std::begin(errorsDb), std::end(errorsDb), std::begin(mLastBandErrors));
    mBandErrorsSent = true;
    SendFloats(kBandErrorsCtrlTag, kBandErrorsMsgTag, errorsDb, kNumEqBands);
}

void NuvelVasko::SendLiveCurve()
{
    // Band gains fill the first half and dynamic gains the second: with 24 bands, band index 3
    // uses slots 3 and 27.
    float live[kLiveValues];
    for (int b = 0; b < kNumEqBands; ++b) {
        live[b] = mEngine.bandGainMeters[b].load(std::memory_order_relaxed);
        live[kNumEqBands + b] = mEngine.bandDynamicMeters[b].load(std::memory_order_relaxed);
    }
    bool isMoved = !mLiveSent;
    // The comparison is with the values last sent, not last seen, so a slow drift adds up until it
    // passes the threshold.
    for (int i = 0; i < kLiveValues && !isMoved; ++i)
        isMoved = std::fabs(live[i] - mLastLive[i]) > kLiveResendDelta;
    if (!isMoved)
        return;
    std::copy(std::begin(live), std::end(live), std::begin(mLastLive));
    mLiveSent = true;
    const float* dynamicGains = live + kNumEqBands;
    // The parameters are read only when a dynamic gain is active; otherwise default settings stand
    // in.
    const EqSettings settings = IsLiveActive(dynamicGains) ? ReadSettings() : EqSettings{};
    BuildLiveBlock(live, dynamicGains, settings, GetSampleRate(), mPayload);
    SendFloats(kLiveCtrlTag, kLiveMsgTag, mPayload);
}

void NuvelVasko::SendSpectrum()
{
    // The ring is drained before the checks below, so pairs do not pile up while the analyser is
    // off or frozen. Returning false reports that the ring is empty.
    const bool isDrained = mSpectrum.Drain([this](float& pre, float& post) {
        EqEngine::AnalyserPair pair;
        if (!mEngine.PopAnalyserPair(pair))
            return false;
        pre = pair.pre;
        post = pair.post;
        return true;
    }) > 0;
    if (!isDrained || int(std::trunc(GetParam(kAnalyzer)->Value())) == 0 || GetParam(kAnalyzerFreeze)->Bool())
        return;
    // Keeps the index inside the five resolutions; 2 picks a twelfth of an octave.
    const int resolution = std::clamp(int(std::trunc(GetParam(kAnalyzerRes)->Value())), 0, 4);
    mSpectrum.Send(*this, RateOrDefault(mSampleRate.load(std::memory_order_relaxed)), kResolutionOctaves[resolution]);
}

} // namespace nuvel
