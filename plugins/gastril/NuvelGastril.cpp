/*
 * Joins the delay engine to the plug-in frame and keeps the editor's picture of the repeats
 * current. Construction declares the parameters, starts the engine and loads the presets; after
 * that the idle tick forwards meter records and, with the editor open, predicts the repeats from
 * the parameters, rate and tempo. A prediction goes out when one of these inputs has changed or
 * when mRepeatsOwed is set, which opening the editor and restoring state both do.
 */
#include "plugins/gastril/NuvelGastril.h"

#include "frame/MeterRecordSend.h"
#include "plugins/gastril/GastrilPresets.h"

namespace nuvel {

using namespace gastril;

PluginSetup NuvelGastril::Setup()
{
    return {.numParams = kNumParams, .numPresets = kNumFactoryPresets, .channelIO = "1-2 2-2"};
}

#if NUVEL_API_CLAP
NuvelGastril::NuvelGastril(const InstanceInfo& info)
    : TempoEnginePlugin(kMacroTable, kNumMacros, info, kFamilyRow, Setup())
#else
NuvelGastril::NuvelGastril() : TempoEnginePlugin(kMacroTable, kNumMacros, kFamilyRow, Setup())
#endif
{
    DeclareParams(*this, kParamRows);
    DeclareCutTexts(*GetParam(kLowCut), *GetParam(kHighCut));
    StartEngine();
    InitFactoryPresets(FactoryPresets());
}

NuvelGastril::~NuvelGastril() = default;

// ---- Audio ----------------------------------------------------------------------------------------------

void NuvelGastril::ResetEngine()
{
    const double rate = GetSampleRate();
    PrepareEngine();
    // The idle tick reads this copy, so a rate of zero or less becomes 48000 before the prediction
    // can use it.
    mSampleRate.store(rate > 0.0 ? rate : 48000.0, std::memory_order_relaxed);
}

// ---- Editor and state -----------------------------------------------------------------------------------

void NuvelGastril::OnUIOpen()
{
    NuvelPlugin::OnUIOpen();
    mRepeatsOwed.store(true, std::memory_order_relaxed);
}

void NuvelGastril::OnRestoreState()
{
    NuvelPlugin::OnRestoreState();
    mRepeatsOwed.store(true, std::memory_order_relaxed);
}

// ---- Idle tick ------------------------------------------------------------------------------------------

void NuvelGastril::OnPluginIdle()
{
    SendMeterRecords(*this, mEngine.Meters());
    if (IsEditorOpen())
        SendRepeatsIfChanged();
}

void NuvelGastril::SendRepeatsIfChanged()
{
    std::array<double, kNumParams + 2> inputs;
    for (int i = 0; i < kNumParams; ++i)
        inputs[size_t(i)] = GetParam(i)->Value();
    const double rate = mSampleRate.load(std::memory_order_relaxed);
    const double tempo = LastTempoBpm();
    inputs[kNumParams] = rate;
    inputs[kNumParams + 1] = tempo;
    // The exchange stands first so that the flag is cleared even when the inputs differ too;
    // tested second, it could stay set and repeat the message on the next tick.
    if (!mRepeatsOwed.exchange(false, std::memory_order_relaxed) && inputs == mRepeatsInputs)
        return;
    mRepeatsInputs = inputs;

    const DelaySettings settings = ReadSettingsAt(tempo);
    double timesMs[kMaxRepeats], levelsDb[kMaxRepeats];
    int32_t sides[kMaxRepeats];
    const int n = DelayEngine::PredictRepeats(settings, rate, kMaxRepeats, timesMs, levelsDb, sides);
    // Left uninitialised: the loop fills 3 + 3n floats and just those are sent, so 2 repeats make
    // 9.
    std::array<float, 3 + 3 * kMaxRepeats> block;
    block[0] = float(n);
    block[1] = float(delayTimeMs(settings));
    block[2] = float(tempo);
    for (int i = 0; i < n; ++i) {
        block[size_t(3 + 3 * i)] = float(timesMs[i]);
        block[size_t(4 + 3 * i)] = float(levelsDb[i]);
        block[size_t(5 + 3 * i)] = float(sides[i]);
    }
    SendFloats(kRepeatsCtrlTag, kRepeatsMsgTag, block.data(), 3 + 3 * n);
}

} // namespace nuvel
