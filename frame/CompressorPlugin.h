#pragma once
// CompressorPlugin: what the single-engine dynamics plug-ins (JOSSEL, LORMEN, PARVEL, SELDRO, URVANE) do alike on
// the frame's driver: the parameters read as the engine's settings through the plug-in's macros once a block,
// adopted by the engine (SetParams, then Reset on a reset or SoftReset at a transport start), and the engine's
// Process as the block step. Each plug-in fills ReadSettings and its own reset, latency and page feeds.
//
// Threads: the audio hooks on the audio thread; ReadSettings also from the plug-in's constructor and resets.
#include <utility>

#include "frame/NuvelMacros.h"
#include "frame/NuvelPlugin.h"

namespace nuvel {

template <class Engine, class Settings>
class CompressorPlugin : public NuvelPlugin {
protected:
    // The macro table is constant and outlives the plug-in; the rest goes to the frame.
    template <class... FrameArgs>
    CompressorPlugin(const MacroDef* macros, int numMacros, FrameArgs&&... frameArgs)
        : NuvelPlugin(std::forward<FrameArgs>(frameArgs)...), mMacros(macros, numMacros)
    {
    }

    // The current parameters as the engine's settings, through the macros. No allocation.
    virtual Settings ReadSettings() = 0;

    void SnapshotSettings() noexcept override { mNextSettings = ReadSettings(); }
    void AdoptSettings(EngineStep step) noexcept override
    {
        mEngine.SetParams(mNextSettings);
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

    Engine mEngine;
    MacroEngine mMacros;

private:
    Settings mNextSettings; // audio thread
};

} // namespace nuvel
