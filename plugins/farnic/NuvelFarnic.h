#pragma once
// FARNIC - NUVEL: the three-band compressor that works from both sides at once, over DynamicsEngine with three
// bands: above each band's upper line it is pushed down, below its lower line lifted. No macros; three page
// feeds: the meter frames, the band readings and the input spectrum.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> DynamicsEngine --> outputs
//                                                                          |
//                              meter feed ----------------------------------+--> idle tick: meter message
//                              band readings, analyser ring (editor open) -------> idle tick: band, spectrum
//
// The engine's driving, its latency (what the engine delays for the current parameters: the 5 ms look-ahead with
// Look Ahead on and Track off, at most 1023 samples, else 0) and its editor gate are the multiband plug-ins' own
// (dsp/dynamics/DynamicsPlugin.h); FARNIC adds its parameters, its band message and its spectrum of half-octave bands.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick and ComputeLatency on the user-interface thread.
#include <atomic>

#include "dsp/dynamics/DynamicsPlugin.h"
#include "frame/SpectrumFeed.h"
#include "plugins/farnic/FarnicParams.h"

namespace nuvel {

class NuvelFarnic : public DynamicsPlugin {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvFa");
    // In off or Depth 0 give the input on the look-ahead's delay, exactly.
    static constexpr char kPassThrough[] = "In=off | Depth=0 | In=off; Look Ahead=On";
    // The band message: both splits, then per band reduction, upper line, level twice, active.
    static constexpr int kBandsCtrlTag = 1;
    static constexpr int kBandsMsgTag = 2;
    static constexpr int kNumBands = 3;
    static constexpr int kBandFloats = 2 + 5 * kNumBands;
    // The spectrum's bands, in octaves.
    static constexpr double kSpectrumResolutionOctaves = 0.5;

    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelFarnic(const InstanceInfo& info);
#else
    NuvelFarnic();
#endif
    ~NuvelFarnic() override;

    void ResetEngine() override;
    void OnPluginIdle() override;

protected:
    DynamicsSettings ReadSettings() const noexcept override { return farnic::readFarnicSettings(Params()); }

private:
    void SendBands();
    void SendSpectrum();

    // Written by the reset hook, read by the idle tick; 0 until the first reset (48000 is assumed then).
    std::atomic<double> mSampleRate{0.0};
    SpectrumFeed mSpectrum{1}; // UI thread
};

} // namespace nuvel
