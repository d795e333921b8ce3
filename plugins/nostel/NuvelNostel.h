#pragma once
// NOSTEL - NUVEL: the three-band level balancer. One MultibandCompressor, the Speed macro, and three page feeds:
// the meter frames, the band readings and the input spectrum.
//
//   host block --> the frame's driver (dry path, snapshot, channels) --> MultibandCompressor --> outputs
//                                                                          |
//                              meter feed ----------------------------------+--> idle tick: meter message
//                              band display values (atomics) -------------------> idle tick: band message
//                              analyser ring (input, output) -------------------> idle tick: spectrum message
//
// Latency: the engine's look-ahead, round(0.002 rate) clamped to 1 .. 511 (96 at 48 kHz), while Look Ahead is
// on and Track off, else 0; the frame stores it at every reset and reports a change from the idle tick.
//
// Threads: ProcessBlock on the audio thread; ResetEngine from the frame's OnReset, never during processing; the
// idle tick on the user-interface thread.
#include <atomic>

#include "plugins/nostel/MultibandCompressor.h"
#include "frame/EnginePlugin.h"
#include "frame/SpectrumFeed.h"
#include "plugins/nostel/NostelParams.h"

namespace nuvel {

class NuvelNostel : public EnginePlugin<MultibandCompressor, NostelSettings, &MultibandCompressor::ApplySettings> {
public:
    static constexpr const FamilyRow& kFamilyRow = FamilyRowOf("NvNs");
    // Nostel 0 or In off give the input on the look-ahead's delay, exactly.
    static constexpr char kPassThrough[] = "In=off | Nostel=0 | Nostel=0; Look Ahead=Off";
    // The band message: both effective splits, then per band reduction, line, long-term level, level, active.
    static constexpr int kBandsCtrlTag = 1;
    static constexpr int kBandsMsgTag = 2;
    static constexpr int kBandFloats = 2 + 5 * MultibandCompressor::kNumBands;
    // The spectrum's bands, in octaves.
    static constexpr double kSpectrumResolutionOctaves = 0.5;

    static PluginSetup Setup();

#if NUVEL_API_CLAP
    explicit NuvelNostel(const InstanceInfo& info);
#else
    NuvelNostel();
#endif
    ~NuvelNostel() override;

    void ResetEngine() override;
    void OnPluginIdle() override;
    // The look-ahead length at the prepared rate while Look Ahead is on and Track off, else 0.
    int ComputeLatency() const noexcept override;

private:
    NostelSettings ReadSettings() override { return nostel::readNostelSettings(MacroAccess(), mMacros); }
    double PublishedRate() const noexcept;
    void SendBands();
    void SendSpectrum();

    // Written by the reset hook, read by the idle tick; 0 until the first reset.
    std::atomic<double> mSampleRate{0.0};
    SpectrumFeed mSpectrum{1}; // UI thread
};

} // namespace nuvel
