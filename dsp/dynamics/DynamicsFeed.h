#pragma once
// The page feeds of the multiband plug-ins (ARDISH, TOLVEN, FARNIC) beside the meter frames: per band the cut, the
// level and the line as the user set it, and the input spectrum.
//
//   DynamicsEngine --(band reductions, band levels)--> Band --> the plug-in's band block
//                  --(analyser ring of (in, out) pairs)--> SpectrumFeed (one spectrum, the input) --> page
//
// The engine publishes only while its publishMeters flag is set (the plug-in ties it to the editor-open flag), so
// a closed editor costs nothing. User-interface thread, except SetRate (wherever ResetEngine runs); allocates
// nothing after construction.
#include <atomic>

#include "dsp/dynamics/DynamicsEngine.h"
#include "frame/SpectrumFeed.h"

namespace nuvel {

class DynamicsFeed {
public:
    // The spectrum's resolution on the multiband pages.
    static constexpr double kResolutionOctaves = 1.0 / 12.0;
    // Band block floats of one band: cut, level, line, and an unused slot.
    static constexpr int kBandFloats = 4;
    static constexpr float kUnused = -120.0f;

    explicit DynamicsFeed(DynamicsEngine& engine) noexcept : mEngine(engine) {}

    // The rate the engine was prepared for, for the spectrum analysis (0 or less: 48000 is assumed).
    void SetRate(double sampleRate) noexcept { mRate.exchange(sampleRate, std::memory_order_acq_rel); }

    // Writes band's four floats to out: minus the band's largest gain since the last call (positive while it is
    // held down; the call clears it), its published level, and lineDb, the line parameter's value. The line is
    // the user's setting, as the page's dial and tip show it; Auto Level's offset on it is not drawn.
    void PutBand(float* out, int band, double lineDb) noexcept
    {
        out[0] = -mEngine.TakeBandReduction(band);
        out[1] = mEngine.BandLevel(band).levelDb;
        out[2] = static_cast<float>(lineDb);
        out[3] = kUnused;
    }

    // Moves the engine's new analyser pairs into the spectrum feed and, when any came, sends the input's spectrum
    // (515 floats on control tag 3, message tag 4) through sender.
    template <class Sender>
    void SendSpectrum(Sender& sender) noexcept
    {
        auto& ring = mEngine.Analyzer();
        const int count = mSpectrum.Drain([&ring](float& in, float& out) {
            DynamicsEngine::AnalyzerPair pair;
            if (!ring.Pop(pair))
                return false;
            in = pair.input;
            out = pair.output;
            return true;
        });
        if (count > 0)
            mSpectrum.Send(sender, mRate.load(std::memory_order_acquire), kResolutionOctaves);
    }

private:
    DynamicsEngine& mEngine;
    std::atomic<double> mRate{0.0};
    SpectrumFeed mSpectrum{1};
};

} // namespace nuvel
