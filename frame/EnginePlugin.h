#pragma once
// EnginePlugin: what the plug-ins built on one engine and its settings record do alike on the frame's driver: the
// parameters read as the engine's settings through the plug-in's macros once a block, adopted by the engine (its
// settings call, then Reset on a reset or its transport-start step), and the engine's block step. The engine's calls
// are SetParams, SoftReset, Process and Reset unless the plug-in names its engine's own. Each plug-in fills
// ReadSettings and its own reset, latency and page feeds; StartEngine and PrepareEngine are the steps of its
// constructor and reset that most plug-ins take alike.
//
// TempoEnginePlugin: the same for settings that follow the host's tempo (120 bpm while the host gives none).
//
// Threads: the audio hooks on the audio thread; ReadSettings also from the plug-in's constructor and resets.
#include <atomic>
#include <utility>

#include "frame/NuvelMacros.h"
#include "frame/NuvelPlugin.h"
#include "frame/SettingsStamp.h"

namespace nuvel {

template <class Engine, class Settings, auto kAdopt = &Engine::SetParams, auto kTransportStart = &Engine::SoftReset,
          auto kProcess = &Engine::Process, auto kResetCall = &Engine::Reset>
class EnginePlugin : public NuvelPlugin {
protected:
    // The macro table is constant and outlives the plug-in; the rest goes to the frame.
    template <class... FrameArgs>
    EnginePlugin(const MacroDef* macros, int numMacros, FrameArgs&&... frameArgs)
        : NuvelPlugin(std::forward<FrameArgs>(frameArgs)...), mMacros(macros, numMacros)
    {
    }

    // The current parameters as the engine's settings, through the macros. No allocation.
    virtual Settings ReadSettings() = 0;

    // The plug-in's constructor, after its parameters: the macros in use, the engine at the current parameters.
    void StartEngine(int linksCtrlTag = NuvelPlugin::kMacroLinksCtrlTag)
    {
        this->UseMacroEngine(mMacros, linksCtrlTag);
        (mEngine.*kAdopt)(ReadSettings());
    }
    // The plug-in's reset: the engine at the current parameters, prepared for the host's rate (and the frame's
    // block capacity where the engine takes one).
    void PrepareEngine()
    {
        mKept.Forget();
        (mEngine.*kAdopt)(ReadSettings());
        if constexpr (requires { mEngine.Prepare(0.0, 0); })
            mEngine.Prepare(this->GetSampleRate(), this->PreparedCapacity());
        else
            mEngine.Prepare(this->GetSampleRate());
    }

    // The settings are read again only when a parameter or a macro moved, and the engine takes each snapshot
    // once, and again before a reset or a transport start (their steps may rebuild from the settings).
    void SnapshotSettings() noexcept override
    {
        if (mKept.IsStale(SettingsStamp::Take(*this, this->MacroAccess(), mMacros)))
            mNextSettings = ReadSettings();
    }
    // The next snapshot reads the settings again whatever the stamp says.
    void ForgetSnapshot() noexcept { mKept.Forget(); }
    void AdoptSettings(EngineStep step) noexcept override
    {
        if (mKept.IsToBeAdopted(step == EngineStep::kRun))
            (mEngine.*kAdopt)(mNextSettings);
        if (step == EngineStep::kReset)
            (mEngine.*kResetCall)();
        else if (step == EngineStep::kTransportStart)
            (mEngine.*kTransportStart)();
    }
    void ProcessEngine(const sample* const* inputs, sample* const* outputs, int numChannels,
                       int numFrames) noexcept override
    {
        (mEngine.*kProcess)(inputs, outputs, numChannels, numFrames);
    }

    Engine mEngine;
    MacroEngine mMacros;

private:
    Settings mNextSettings; // audio thread
    KeptSnapshot mKept;     // audio thread
};

template <class Engine, class Settings, auto kAdopt = &Engine::SetParams, auto kTransportStart = &Engine::SoftReset,
          auto kProcess = &Engine::Process, auto kResetCall = &Engine::Reset>
class TempoEnginePlugin : public EnginePlugin<Engine, Settings, kAdopt, kTransportStart, kProcess, kResetCall> {
public:
    static constexpr double kDefaultTempoBpm = 120.0;

    // The host tempo the audio thread last used (120 until a block ran). Any thread.
    double LastTempoBpm() const noexcept { return mTempoBpm.load(std::memory_order_relaxed); }

protected:
    using EnginePlugin<Engine, Settings, kAdopt, kTransportStart, kProcess, kResetCall>::EnginePlugin;

    // The current parameters as the engine's settings at a tempo. No allocation.
    virtual Settings ReadSettingsAt(double tempoBpm) = 0;

    // At the tempo of the last block (the constructor's and a reset's too).
    Settings ReadSettings() final { return ReadSettingsAt(LastTempoBpm()); }

    void SnapshotSettings() noexcept override
    {
        const double hostTempo = this->GetTempo();
        const double tempoBpm = hostTempo > 0.0 ? hostTempo : kDefaultTempoBpm;
        if (tempoBpm != mTempoBpm.load(std::memory_order_relaxed))
            this->ForgetSnapshot();
        mTempoBpm.store(tempoBpm, std::memory_order_relaxed);
        EnginePlugin<Engine, Settings, kAdopt, kTransportStart, kProcess, kResetCall>::SnapshotSettings();
    }

private:
    std::atomic<double> mTempoBpm{kDefaultTempoBpm};
};

} // namespace nuvel
