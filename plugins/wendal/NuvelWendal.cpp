/*
 * Connects parameters, engine and editor page for one plug-in instance. Settings reach the engine
 * either straight from the parameters, in the constructor and ResetEngine, or as the ready-made
 * mNextSettings that AdoptSettings applies. While the editor is open, each idle tick sends the
 * response curve if it changed and the spectrum if new samples arrived.
 */
#include "plugins/wendal/NuvelWendal.h"

#include <algorithm>
#include <cmath>

#include "dsp/filters/ResponseProbe.h"
#include "plugins/wendal/WendalPresets.h"

namespace nuvel {

using namespace wendal;

namespace {

// NaN fails the comparison as well and becomes 48000.
double RateOrDefault(double sampleRate) noexcept { return sampleRate > 0.0 ? sampleRate : 48000.0; }

constexpr int kCurveHeaderFloats = 3;

} // namespace

PluginSetup NuvelWendal::Setup()
{
    return {.numParams = kNumParams, .numPresets = kNumFactoryPresets, .channelIO = "1-1 1-2 2-2"};
}

#if NUVEL_API_CLAP
NuvelWendal::NuvelWendal(const InstanceInfo& info) : NuvelPlugin(info, kFamilyRow, Setup())
#else
NuvelWendal::NuvelWendal() : NuvelPlugin(kFamilyRow, Setup())
#endif
{
    // Declaring comes first: the settings read below need the parameters in place.
    DeclareParams(*this);
    KeptParams(ListenParams());
    mEngine.ApplySettings(readWendalSettings(Params()));
    GateWithEditor(mEngine.analyserEnabled);
    // Room for the whole curve message, so the assign and resize in SendCurve need no allocation.
    mPayload.reserve(kCurveHeaderFloats + kCurvePoints);
    SetMaxScriptLength(kMaxScriptLength);
    InitFactoryPresets(FactoryPresets());
}

NuvelWendal::~NuvelWendal() = default;

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelWendal::AdoptSettings(EngineStep step) noexcept
{
    // The settings go in before the reset or snap, so that either acts on the new values.
    mEngine.ApplySettings(mNextSettings);
    if (step == EngineStep::kReset)
        mEngine.Reset();
    else if (step == EngineStep::kTransportStart)
        mEngine.SnapToTargets();
}

void NuvelWendal::ResetEngine()
{
    const double rate = GetSampleRate();
    mEngine.ApplySettings(readWendalSettings(Params()));
    mEngine.Prepare(rate, PreparedCapacity());
    mSampleRate.store(rate, std::memory_order_relaxed);
}

int NuvelWendal::ComputeLatency() const noexcept
{
    // Works from the current parameter values, so the answer does not wait for the engine to adopt
    // them.
    const int phase = int(std::trunc(GetParam(kPhase)->Value()));
    const int quality = int(std::trunc(GetParam(kQuality)->Value()));
    return EqEngine::ComputeLatency(phase, quality, GetParam(kTrack)->Bool(), GetSampleRate());
}

// ---- Editor and idle tick -------------------------------------------------------------------------------

void NuvelWendal::OnUIOpen()
{
    NuvelPlugin::OnUIOpen();
    // A newly opened page has no curve yet, so the next idle tick must send one even if nothing
    // moved.
    mCurveMemory.Forget();
}

void NuvelWendal::OnPluginIdle()
{
    if (!IsEditorOpen())
        return;
    SendCurve();
    SendSpectrum();
}

void NuvelWendal::SendCurve()
{
    const double rate = RateOrDefault(GetSampleRate());
    if (!mCurveMemory.Changed(Params(), rate))
        return;
    mPayload.assign({float(kCurvePoints), kCurveLoHz, kCurveHiHz});
    mPayload.resize(kCurveHeaderFloats + kCurvePoints);
    // Taken after the resize, so it points into the final storage.
    float* curve = mPayload.data() + kCurveHeaderFloats;
    computeResponseCurve(readWendalSettings(Params()), rate, 0, nullptr, curve, kCurvePoints, kCurveLoHz, kCurveHiHz);
    std::replace_if(curve, curve + kCurvePoints, [](float db) { return !std::isfinite(db); }, kNotFiniteDb);
    SendFloats(kCurveCtrlTag, kCurveMsgTag, mPayload);
}

void NuvelWendal::SendSpectrum()
{
    // The rings fill while the Analyzer is off too, so switching it on shows a full window at once.
    const bool isDrained = mSpectrum.Drain([this](float& before, float& after) {
        EqEngine::AnalyserPair pair;
        if (!mEngine.PopAnalyserPair(pair))
            return false;
        before = pair.pre;
        after = pair.post;
        return true;
    }) > 0;
    // An Analyzer value of 0 stops the sending, not the draining above.
    if (!isDrained || int(std::trunc(GetParam(kAnalyzer)->Value())) == 0)
        return;
    mSpectrum.Send(*this, RateOrDefault(mSampleRate.load(std::memory_order_relaxed)), kSpectrumOctaves);
}

} // namespace nuvel
