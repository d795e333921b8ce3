/*
 * Plays a plug-in whose parameters, presets, aliases and channel layout come from a
 * TestPluginSetup. The constructor turns the setup into a PluginConfig for the base class, then
 * declares the parameters, connects the macro and loads the presets. For audio, SnapshotSettings
 * fills mNext, AdoptSettings copies it to the public settings, and ProcessEngine keeps the input
 * samples. The counters and records are plain members without a lock, so read them only while no
 * block is running; the preset views copy under the frame's own mutex.
 */
#pragma once
// A small plug-in on NuvelPlugin for the frame's tests and the state fuzzer: a parameter of each kind, "Track", a
// macro that drives "Gain", three factory presets (one with an alias and a kept list), and an engine stand-in that
// records what the frame's driver hands its audio hooks. The parameter list,
// the preset table and the aliases are given per test, so that one class plays several versions of a plug-in.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frame/NuvelPlugin.h"

namespace nuvel::test {

// The values are positions in BaseParams, so both must change together. kNumBaseParams stays last:
// it is 7 and numbers the extras.
enum TestParam { kGain = 0, kFreq, kTrack, kMode, kSteps, kMix, kMacro, kNumBaseParams };

struct ParamDef {
    enum Kind { kDouble, kExpDouble, kBool, kEnum, kInt, kPercent };
    Kind kind;
    std::string name;
    // Declare reads a bool as on from 0.5 upwards and cuts an enum's or int's default to a whole
    // number.
    double defaultValue;
    double minValue;
    double maxValue;
    // Only the two double kinds use the step; bool and enum ignore the range as well.
    double step;
};

inline std::vector<ParamDef> BaseParams()
{
    return {
        {ParamDef::kDouble, "Gain", 0.0, -24.0, 24.0, 0.1},
        {ParamDef::kExpDouble, "Freq", 1000.0, 20.0, 20000.0, 1.0},
        {ParamDef::kBool, "Track", 0.0, 0.0, 1.0, 1.0},
        {ParamDef::kEnum, "Mode", 0.0, 0.0, 2.0, 1.0},
        {ParamDef::kInt, "Steps", 4.0, 1.0, 8.0, 1.0},
        {ParamDef::kPercent, "Mix", 100.0, 0.0, 100.0, 1.0},
        {ParamDef::kDouble, "Macro", 0.5, 0.0, 1.0, 0.01},
    };
}

// Params extended with "Extra 1" ... doubles 0..1 up to numParams.
inline std::vector<ParamDef> ParamsWithExtras(int numParams)
{
    // Always starts from the seven base rows: numParams 9 adds "Extra 1" at index 7 and "Extra 2"
    // at index 8.
    std::vector<ParamDef> defs = BaseParams();
    for (int i = int(defs.size()); i < numParams; ++i)
        defs.push_back({ParamDef::kDouble, "Extra " + std::to_string(i - kNumBaseParams + 1), 0.0, 0.0, 1.0, 0.01});
    // Matters only below seven: numParams 3 leaves Gain, Freq and Track. A negative count would
    // become a huge size_t here.
    defs.resize(size_t(numParams));
    return defs;
}

// The numbers are plain parameter values, not normalized ones: Mode 1.0 is the text "Warm" and
// Freq 4000.0 is in Hz.
inline FactoryPresetTable DefaultPresets()
{
    return {
        {"Init", {}, {}, {}},
        {"Warm Lift", {{kGain, 3.0}, {kMode, 1.0}, {kSteps, 6.0}}, {"Warm"}, {kMix}},
        {"Bright", {{kGain, -2.5}, {kFreq, 4000.0}, {kMode, 2.0}}, {}, {}},
    };
}

struct TestPluginSetup {
    std::vector<ParamDef> params = BaseParams();
    FactoryPresetTable presets = DefaultPresets();
    // Any value from 0 up is passed on as it is, so the slot count may differ from the size of the
    // preset table.
    int numPresetSlots = -1; // -1: one per preset
    std::vector<ParamAlias> aliases;
    std::vector<int32_t> keptParams;
    std::string channelIO = "1-2 2-2";
    bool hasMacro = true; // "Macro" (index kMacro) drives "Gain" (index kGain)
};

// Only the parameters are replaced. The default presets stay and refer to indices up to kMix (5),
// and the macro stays on, which a shorter list has to allow for.
inline TestPluginSetup SetupWithParams(std::vector<ParamDef> params)
{
    TestPluginSetup setup;
    setup.params = std::move(params);
    return setup;
}

// The fake monotonic clock the tests drive.
inline std::atomic<int64_t> gClockNs{int64_t(1000) * 1000 * 1000 * 1000};
// Starts at 1000 s. The clock is one global for the whole process, so time moved on by one test
// carries over to the next.
inline int64_t FakeClock() noexcept { return gClockNs.load(); }
inline void AdvanceClockMs(int64_t ms) { gClockNs += ms * 1000 * 1000; }

class TestPlugin final : public NuvelPlugin {
public:
    static constexpr int kLinksCtrlTag = 102;

    // The base is built first, so Config reads setup before the move into mSetup empties it. The
    // body must therefore use mSetup, not setup.
    explicit TestPlugin(TestPluginSetup setup = {}) : NuvelPlugin(Config(setup)), mSetup(std::move(setup))
    {
        SetMonotonicClock(&FakeClock);
        for (int i = 0; i < NParams(); ++i)
            Declare(*GetParam(i), mSetup.params[size_t(i)]);
        KeptParams(mSetup.keptParams);
        if (mSetup.hasMacro)
            UseMacroEngine(mMacros, kLinksCtrlTag);
        // Room for 65536 samples per channel, which is 128 blocks of 512 frames. A longer run
        // grows the vector inside the audio call, so clear it in between where allocation matters.
        engineIn[0].reserve(1 << 16);
        engineIn[1].reserve(1 << 16);
        // Comes after the declarations because the table names parameters by index.
        InitFactoryPresets(mSetup.presets);
    }

    // ---- Engine stand-in ----
    struct Settings {
        double gainDb = 0.0;
        int mode = 0;
    };

    // The driver's three audio hooks, recording what they are given.
    void SnapshotSettings() noexcept override
    {
        // The same computation as MacroGain, so a test can compare the two; without the macro it
        // is Gain's own value.
        mNext.gainDb = mSetup.hasMacro ? mMacros.ComputeTargetValue(MacroAccess(), kGain) : GetParam(kGain)->Value();
        mNext.mode = GetParam(kMode)->Int();
        // Runs when mNext is already filled, so a parameter changed here is missing from this
        // snapshot. The method is noexcept: an exception from the callback ends the process.
        if (duringSnapshot)
            duringSnapshot();
    }
    // Each step counts in numAdopted; a reset or a transport start counts in its own counter too.
    void AdoptSettings(EngineStep step) noexcept override
    {
        settings = mNext;
        ++numAdopted;
        if (onAdopted)
            onAdopted(mNext);
        if (step == EngineStep::kReset)
            ++numEngineResets;
        else if (step == EngineStep::kTransportStart)
            ++numTransportStarts;
    }
    // Appends what each engine channel read (the buffers are reserved, so nothing allocates) and copies it out.
    void ProcessEngine(const sample* const* inputs, sample* const* outputs, int numChannels,
                       int numFrames) noexcept override
    {
        ++numEngineCalls;
        engineChannels = numChannels;
        // Only the first two channels are recorded, while the base call below still gets them all.
        for (int ch = 0; ch < numChannels && ch < 2; ++ch) {
            // Kept from the latest call for comparing addresses; the buffer may be gone once the
            // block is over.
            engineInPtrs[ch] = inputs[ch];
            // Copied before the base call writes the outputs, so the input survives even where
            // both share one buffer.
            engineIn[ch].insert(engineIn[ch].end(), inputs[ch], inputs[ch] + numFrames);
        }
        NuvelPlugin::ProcessEngine(inputs, outputs, numChannels, numFrames);
    }
    int ComputeLatency() const noexcept override { return latency >= 0 ? latency : NuvelPlugin::ComputeLatency(); }
    using NuvelPlugin::FlushTinyOutput;

    // Counts without calling the base. It is separate from numEngineResets, which counts the
    // kReset steps given to AdoptSettings.
    void ResetEngine() override { ++numResetEngineCalls; }
    void UpdateReportedLatency() override
    {
        ++numLatencyUpdates;
        NuvelPlugin::UpdateReportedLatency();
    }
    void OnPluginIdle() override { ++numIdleTicks; }
    std::vector<ParamAlias> GetParamAliases() override { return mSetup.aliases; }
    void OnStateRestored() override
    {
        ++numStateRestored;
        if (onStateRestored)
            onStateRestored();
    }
    std::string SerializeExtraState() override { return extraState; }
    void UnserializeExtraState(const std::string& text) override { restoredExtra = text; }
    // Answers one command, and only once a test has set resolveRemovedReply. A request without
    // "name" leaves askedToResolve empty; the request must be a JSON object, or value() throws.
    bool HandleExtraCommand(const std::string& cmd, const nlohmann::json& request, nlohmann::json& reply,
                            std::string& error) override
    {
        if (cmd != "resolve-removed" || !resolveRemovedReply)
            return false;
        askedToResolve = request.value("name", "");
        reply = *resolveRemovedReply;
        return true;
    }
    bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override
    {
        messageTags.push_back(msgTag);
        return true;
    }

    // ---- Views for the tests ----
    struct PresetView {
        std::string name;
        int32_t kind;
        int32_t index;
        std::vector<double> values;
        bool isModified;
    };
    PresetView Current()
    {
        std::lock_guard<std::mutex> lock(currentPreset.mutex);
        // The copies are made while the lock is held. IsPresetModified runs under it too, so it
        // must not lock this mutex, which is not recursive.
        return {currentPreset.name, currentPreset.kind, currentPreset.index, currentPreset.values, IsPresetModified()};
    }
    std::string RemovedPresetName()
    {
        std::lock_guard<std::mutex> lock(currentPreset.mutex);
        return removedPresetName;
    }
    // Reading clears the flag, so a second call gives false until the frame sets it again.
    bool TakePresetStatePending() { return presetStatePending.exchange(false); }
    const FactoryPresetLists& FactoryLists() const { return factoryPresets; }
    int32_t TrackIndex() const { return trackParamIndex; }
    bool GoMacroHome(int paramIdx) { return mMacroHomeHandler && mMacroHomeHandler(paramIdx); }
    const MacroEngine& Macros() const { return mMacros; }
    double MacroGain() { return mMacros.ComputeTargetValue(MacroAccess(), kGain); }

    Settings settings;
    int numAdopted = 0;
    int numEngineResets = 0;
    int numTransportStarts = 0;
    int numResetEngineCalls = 0;
    int numLatencyUpdates = 0;
    int numIdleTicks = 0;
    int numStateRestored = 0;
    int numEngineCalls = 0;
    int engineChannels = 0;
    // Grows across blocks rather than starting afresh with each one.
    std::vector<sample> engineIn[2];
    const sample* engineInPtrs[2] = {nullptr, nullptr};
    int latency = -1; // ComputeLatency's answer; -1 keeps the latency last set
    std::function<void()> duringSnapshot;
    std::function<void()> onStateRestored;
    std::function<void(const Settings&)> onAdopted; // audio thread
    std::string extraState;
    std::string restoredExtra;
    std::optional<nlohmann::json> resolveRemovedReply; // none: the plug-in does not know "resolve-removed"
    std::string askedToResolve;
    std::vector<int> messageTags;

private:
    // Pairs of Macro position and gain in dB: -8 at 0, nothing at the default 0.5, +8 at 1.
    static constexpr MacroBreakpoint kGainCurve[] = {{0.0, -8.0}, {0.5, 0.0}, {1.0, 8.0}};
    // The 3 is the number of rows in kGainCurve and must follow it, as the 1 in kMacroTable
    // follows the targets here.
    static constexpr MacroTarget kMacroTargets[] = {{kGain, kGainCurve, 3, false}};
    static constexpr MacroDef kMacroTable[] = {{kMacro, kMacroTargets, 1}};

    // Static because it runs before the base and the members exist.
    static PluginConfig Config(const TestPluginSetup& setup)
    {
        PluginConfig config;
        config.numParams = int(setup.params.size());
        config.numPresets = setup.numPresetSlots >= 0 ? setup.numPresetSlots : int(setup.presets.size());
        config.channelIO = setup.channelIO;
        config.pluginName = "TEST - NUVEL";
        config.productName = "TEST";
        config.makerName = "NUVEL";
        config.pluginCode = FourCC("NvTs");
        config.makerCode = FourCC("Nvel");
        return config;
    }

    static void Declare(IParam& param, const ParamDef& def)
    {
        const char* name = def.name.c_str();
        switch (def.kind) {
        case ParamDef::kDouble:
            param.InitDouble(name, def.defaultValue, def.minValue, def.maxValue, def.step);
            break;
        case ParamDef::kExpDouble:
            param.InitDouble(name, def.defaultValue, def.minValue, def.maxValue, def.step, "Hz", 0, "",
                             IParam::kShapeExp);
            break;
        case ParamDef::kBool:
            param.InitBool(name, def.defaultValue >= 0.5);
            param.SetDisplayFunc(ListTextDisplay);
            break;
        case ParamDef::kEnum:
            // The three texts fix the choices at 0 to 2, whatever range the ParamDef gives.
            param.InitEnum(name, int(def.defaultValue), {"Clean", "Warm", "Bright"});
            param.SetDisplayFunc(ListTextDisplay);
            break;
        case ParamDef::kInt:
            param.InitInt(name, int(def.defaultValue), int(def.minValue), int(def.maxValue));
            break;
        case ParamDef::kPercent:
            param.InitPercentage(name, def.defaultValue, def.minValue, def.maxValue);
            break;
        }
    }

    // Kept whole after construction: snapshots read hasMacro and the frame asks for the aliases
    // later.
    TestPluginSetup mSetup;
    MacroEngine mMacros{kMacroTable, 1};
    Settings mNext;
};

} // namespace nuvel::test
