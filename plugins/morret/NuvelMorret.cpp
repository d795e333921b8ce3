/*
 * Connects the retune engine to the plug-in frame and the page. A reset loads the settings and
 * prepares the engine, then publishes the rate it runs at, from which the latency is worked out.
 * The idle tick sends the page what the key link has to say and the newest pitch trace records;
 * page messages with the link's tags go back to the link, the others to the base class.
 */
#include "plugins/morret/NuvelMorret.h"

#include "plugins/morret/MorretPresets.h"

namespace nuvel {

using namespace morret;

PluginSetup NuvelMorret::Setup()
{
    // The ring beyond the latency: under 0.001 s, measured to -120 dBFS over the factory presets and random
    // values; a margin for the settings between them.
    return {.numParams = kNumParams,
            .numPresets = kNumFactoryPresets,
            .channelIO = "1-1 1-2 2-2",
            .latencySamples = analysisLatency(0, false, 48000.0, 1),
            .ringSeconds = 0.01};
}

#if NUVEL_API_CLAP
NuvelMorret::NuvelMorret(const InstanceInfo& info) : EnginePlugin(kMorretMacros, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelMorret::NuvelMorret() : EnginePlugin(kMorretMacros, kNumMacros, kFamilyRow, Setup())
#endif
{
    DeclareMorretParams(*this);
    StartEngine();
    // Room for the largest message, 1 + 5 * 256 = 1281 floats, so that filling it on the idle tick
    // need not allocate.
    mTraceMessage.reserve(1 + kTraceValues * kMaxTraceRecords);
    InitFactoryPresets(FactoryPresets());
}

NuvelMorret::~NuvelMorret() = default;

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelMorret::ResetEngine()
{
    const double rate = GetSampleRate();
    // Settings go in first: prepare takes the pitch range and the latency from the input type and
    // the starting chain from the quality.
    mEngine.applySettings(ReadSettings());
    mEngine.prepare(rate, PreparedCapacity());
    mSampleRate.store(mEngine.SampleRate(), std::memory_order_release);
}

int NuvelMorret::ComputeLatency() const noexcept
{
    // Until the first reset has stored a rate, the answer is for 48 kHz.
    const double prepared = mSampleRate.load(std::memory_order_acquire);
    const double rate = prepared > 0.0 ? prepared : 48000.0;
    const bool isTrackOn = GetParam(kTrack)->Value() >= 0.5;
    return analysisLatency(int32_t(GetParam(kQuality)->Value()), isTrackOn, rate,
                           int32_t(GetParam(kInputType)->Value()));
}

// ---- Page and idle tick -------------------------------------------------------------------------------

void NuvelMorret::OnUIOpen()
{
    NuvelPlugin::OnUIOpen();
    mKeyLink.ForceSend();
}

bool NuvelMorret::OnMessage(int msgTag, int ctrlTag, int dataSize, const void* data)
{
    if (msgTag == MorretKeyLink::kAckMsgTag || msgTag == MorretKeyLink::kClosedMsgTag ||
        msgTag == MorretKeyLink::kRequestMsgTag)
        return mKeyLink.OnPageMessage(msgTag, dataSize, data);
    return NuvelPlugin::OnMessage(msgTag, ctrlTag, dataSize, data);
}

void NuvelMorret::OnPluginIdle()
{
    // If the key poll throws, the trace is not drained in this tick.
    try {
        PollKeyLink();
        SendPitchTrace();
    } catch (...) {
        // Out of memory while making a page message: the page misses it.
    }
}

void NuvelMorret::PollKeyLink()
{
    const double now = double(NowNanoseconds()) * 1e-9;
    if (const auto message = mKeyLink.Poll(now))
        SendArbitraryMsgFromDelegate(kJsonMsgTag, int(message->size()), message->data());
}

void NuvelMorret::SendPitchTrace()
{
    const int count = DrainNewest(mEngine.TraceRing(), mTraceRecords);
    if (count == 0)
        return;
    // Cuts the message back to its count and keeps the capacity. Three records make 1 + 3 * 5 = 16
    // floats.
    mTraceMessage.assign(1, float(count));
    for (int i = 0; i < count; ++i) {
        const PitchTraceRecord& r = mTraceRecords[size_t(i)];
        mTraceMessage.insert(mTraceMessage.end(), {float(r.timeSeconds), r.f0Hz, r.targetNote, r.confidence, r.ratio});
    }
    SendFloats(kPitchCtrlTag, kPitchMsgTag, mTraceMessage);
}

} // namespace nuvel
