#pragma once
// DynamicsPlugin: what the multiband plug-ins (ARDISH, TOLVEN, FARNIC) do alike on the frame's driver around one
// DynamicsEngine; each fills ReadSettings (its parameters as the engine's settings) and its page feeds.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> DynamicsEngine --> outputs
//                                                                          |
//                  meter feed, band readings, analyser ring --------------+--> idle tick --> page
//
// Latency: what the engine delays for the current parameters (its look-ahead, at most 1023 samples, plus the
// linear-phase latency where the plug-in has that path), by the engine's own rule: the report never differs from
// the delay, also where the look-ahead reaches the engine's limit.
//
// Editor: the engine publishes band readings and analyser pairs only while the editor is open (its flag follows
// the frame's editor-open flag); the meter frames always flow.
//
// Threads: the audio hooks on the audio thread; ResetEngine from the frame's OnReset, never during processing;
// ComputeLatency and the page feeds on the user-interface thread.
#include "dsp/dynamics/DynamicsEngine.h"
#include "dsp/dynamics/DynamicsFeed.h"
#include "frame/NuvelPlugin.h"
#include "frame/SettingsStamp.h"

namespace nuvel {

class DynamicsPlugin : public NuvelPlugin {
public:
    // The longest page script call the multiband pages need.
    static constexpr int kMaxScriptLength = 262144;

    using NuvelPlugin::NuvelPlugin;

    void ResetEngine() override
    {
        mKept.Forget();
        mEngine.ApplySettings(ReadSettings());
        mEngine.Prepare(GetSampleRate(), PreparedCapacity());
        mFeed.SetRate(GetSampleRate());
    }

    int ComputeLatency() const noexcept override { return mEngine.LatencyFor(ReadSettings(), GetSampleRate()); }

protected:
    // The current parameters as the engine's settings. Any thread; no allocation.
    virtual DynamicsSettings ReadSettings() const noexcept = 0;

    // The last steps of the plug-in's constructor before its factory presets (after its parameters, and after
    // EnableLinearPhase where it has that path): the engine takes the parameters, its meters and published readings
    // follow the frame.
    void StartEngine()
    {
        mEngine.ApplySettings(ReadSettings());
        UseMeterFeed(mEngine.Meters());
        GateWithEditor(mEngine.PublishMetersFlag());
        SetMaxScriptLength(kMaxScriptLength);
    }

    // The settings are read again only when a parameter moved; the engine takes each snapshot once, and again
    // before a reset or a transport start.
    void SnapshotSettings() noexcept override
    {
        if (mKept.IsStale(SettingsStamp::Take(*this, MacroAccess())))
            mNextSettings = ReadSettings();
    }
    void AdoptSettings(EngineStep step) noexcept override
    {
        if (mKept.IsToBeAdopted(step == EngineStep::kRun))
            mEngine.ApplySettings(mNextSettings);
        if (step == EngineStep::kReset)
            mEngine.Reset();
        else if (step == EngineStep::kTransportStart)
            mEngine.SoftReset();
    }
    void ProcessEngine(const sample* const* inputs, sample* const* outputs, int numChannels,
                       int numFrames) noexcept override
    {
        mEngine.Process(inputs, outputs, numChannels, numFrames);
    }

    DynamicsEngine mEngine;
    DynamicsFeed mFeed{mEngine};

private:
    DynamicsSettings mNextSettings; // audio thread
    KeptSnapshot mKept;             // audio thread
};

} // namespace nuvel
