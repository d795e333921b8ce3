/*
 * Connects the engine to the plug-in frame and feeds the page. Audio blocks go straight to the
 * engine, which fills the meter ring only while the editor is open. The idle tick empties that
 * ring into a meter message, and sends a new transfer curve when a parameter has changed or the
 * page has just opened.
 */
#include "plugins/luvian/NuvelLuvian.h"

#include "plugins/luvian/LuvianPresets.h"

namespace nuvel {

using namespace luvian;

PluginSetup NuvelLuvian::Setup()
{
    // The ring beyond the latency: 0.294 s at most, measured to -120 dBFS over the factory presets and
    // random values; half as much again for the settings between them.
    return {.numParams = kNumParams,
            .numPresets = kNumFactoryPresets,
            .channelIO = "1-1 1-2 2-2",
            .latencySamples = LuvianEngine::kFirLatency,
            .ringSeconds = 0.5};
}

#if NUVEL_API_CLAP
NuvelLuvian::NuvelLuvian(const InstanceInfo& info) : EnginePlugin(kLuvianMacros, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelLuvian::NuvelLuvian() : EnginePlugin(kLuvianMacros, kNumMacros, kFamilyRow, Setup())
#endif
{
    DeclareParams(*this, kParamRows);
    StartEngine();
    // The engine starts with metering on; this keeps it off until ProcessEngine sees an open
    // editor.
    mEngine.SetMetering(false);
    InitFactoryPresets(FactoryPresets());
}

NuvelLuvian::~NuvelLuvian() = default;

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelLuvian::ProcessEngine(const sample* const* inputs, sample* const* outputs, int numChannels,
                                int numFrames) noexcept
{
    // Meter records and the stage's reduction reading only for an open page.
    mEngine.SetMetering(IsEditorOpen());
    mEngine.Process(inputs, outputs, numChannels, numFrames);
}

void NuvelLuvian::ResetEngine()
{
    PrepareEngine();
}

// Reads the parameter, with the same 0.5 threshold as readLuvianSettings, because the engine's own
// settings are written on the audio thread.
int NuvelLuvian::ComputeLatency() const noexcept
{
    return GetParam(kTrack)->Value() >= 0.5 ? LuvianEngine::kIirLatency : LuvianEngine::kFirLatency;
}

// ---- Editor and idle tick -----------------------------------------------------------------------------

void NuvelLuvian::OnUIOpen()
{
    NuvelPlugin::OnUIOpen();
    // A newly opened page has no curve yet, even if no parameter moved since the last one was
    // sent.
    mIsCurveSent = false;
}

void NuvelLuvian::OnPluginIdle()
{
    SendMeterMessage();
    if (IsEditorOpen())
        SendCurve();
}

void NuvelLuvian::SendMeterMessage()
{
    std::array<MeterRecord, kMeterBatchFrames> records;
    // Drained before the editor check, so records left from a closed page are dropped, not shown
    // when it opens again.
    const int count = DrainNewest(mEngine.MeterRing(), records);
    if (count == 0 || !IsEditorOpen())
        return;
    static_assert(sizeof(MeterRecord) == 4 * sizeof(float), "a record is four floats on the page");
    std::array<float, 2 + 4 * kMeterBatchFrames> message;
    message[0] = kMeterFrameMs;
    message[1] = float(count);
    for (int i = 0; i < count; ++i) {
        const MeterRecord& r = records[size_t(i)];
        float* out = message.data() + 2 + 4 * i;
        out[0] = r.inputRmsDb;
        out[1] = r.outputRmsDb;
        out[2] = r.inputPeak;
        out[3] = r.clipDb;
    }
    // Only the filled part is sent: 3 records make 2 + 12 = 14 floats.
    SendFloats(kMeterCtrlTag, kMeterMsgTag, message.data(), 2 + 4 * count);
}

void NuvelLuvian::SendCurve()
{
    bool isChanged = !mIsCurveSent;
    // No early exit at the first difference: each changed value has to be stored now, or the next
    // tick would send the same curve again.
    for (int i = 0; i < kNumParams; ++i) {
        const double value = GetParam(i)->Value();
        if (!(value == mCurveParams[size_t(i)])) {
            isChanged = true;
            mCurveParams[size_t(i)] = value;
        }
    }
    if (!isChanged)
        return;
    mIsCurveSent = true;
    std::array<float, 3 + kCurvePoints> message;
    message[0] = float(kCurvePoints);
    message[1] = float(kCurveLowDb);
    message[2] = float(kCurveHighDb);
    // 256 points from -48 to 0 dB lie 48 / 255, about 0.19 dB, apart; the levels follow the three
    // header floats.
    LuvianEngine::TransferCurve(ReadSettings(), kCurveLowDb, kCurveHighDb, message.data() + 3, kCurvePoints);
    SendFloats(kCurveCtrlTag, kCurveMsgTag, message.data(), int(message.size()));
}

} // namespace nuvel
