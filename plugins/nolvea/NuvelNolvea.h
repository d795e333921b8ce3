#pragma once
// NOLVEA - NUVEL: the exciter. One NolveaEngine, no macros; two page feeds: the meter frames (what is added
// against the dry signal above 2 kHz, in dB plus 60, and the levels) and the spectra of the dry signal and of
// what is added.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> NolveaEngine --> outputs
//                                                                          |
//                                       meter feed ------------------------+--> idle tick: meter message
//                                       spectrum ring (dry, added) ------------> idle tick: spectra (editor open)
//
// Latency: 68 samples (the 2x FIR path), 0 with Track; the frame stores it at every reset and reports a change
// from the idle tick.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset; the idle tick on the
// user-interface thread.
#include <atomic>

#include "frame/NuvelPlugin.h"
#include "frame/SpectrumFeed.h"
#include "plugins/nolvea/NolveaEngine.h"
#include "plugins/nolvea/NolveaParams.h"

namespace nuvel {

class NuvelNolvea : public NuvelPlugin {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvNo");
    // In off gives the input on the path's delay exactly; so does Mix 0 without output gain.
    static constexpr char kPassThrough[] = "In=off | Mix=0; Output=0 | In=off; Track=on";
    static constexpr int kMaxScriptLength = 262144;
    static constexpr double kSpectrumResolutionOctaves = 0.5;

    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelNolvea(const InstanceInfo& info);
#else
    NuvelNolvea();
#endif
    ~NuvelNolvea() override;

    void ResetEngine() override;
    void OnPluginIdle() override;
    int ComputeLatency() const noexcept override;

    // For tests and the benchmark.
    const NolveaEngine& Engine() const noexcept { return mEngine; }

protected:
    void SnapshotSettings() noexcept override { mNextSettings = nolvea::readNolveaSettings(Params()); }
    void AdoptSettings(EngineStep step) noexcept override;
    void ProcessEngine(const sample* const* inputs, sample* const* outputs, int numChannels,
                       int numFrames) noexcept override
    {
        // Nobody reads the meters or the spectra with the editor closed.
        mEngine.SetMetering(IsEditorOpen());
        mEngine.Process(inputs, outputs, numChannels, numFrames);
    }

private:
    // Moves what the engine left in its spectrum ring into the analyser (or drops it); returns the pairs taken.
    int DrainSpectrum(bool isKept) noexcept;

    NolveaEngine mEngine;
    NolveaSettings mNextSettings; // audio thread
    // Written by the reset hook, read by the idle tick; 0 until the first reset (48000 is assumed then).
    std::atomic<double> mSampleRate{0.0};
    SpectrumFeed mSpectrum{2}; // UI thread
};

} // namespace nuvel
