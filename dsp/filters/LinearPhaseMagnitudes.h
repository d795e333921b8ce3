#pragma once

// Linear-phase band magnitudes: every band's analog response sampled on the bins of the linear-phase path's
// FFT, cached per band, and combined into the four zero-phase magnitude responses the partitioned convolver
// turns into kernels. Sampling the analog prototype (not the digital sections) keeps the linear-phase
// equaliser free of cramping near half the sample rate.
//
//   band shapes --(changed bands only)--> ln|H_b| per bin (32-bit floats)
//               --(sum per chain, exp)--> Lc, Rc, Mc, Sc
//               --> kernels  L<-L: D Lc   L<-R: B Rc   R<-L: B Lc   R<-R: D Rc,  D = (Mc+Sc)/2, B = (Mc-Sc)/2
//
// The engine's L and R chains run before its Mid/Side stage, hence Lc and Rc on the input side of the
// Mid/Side mix. Without Mid or Side bands the kernels are Lc, 0, 0, Rc.
//
// The constructor allocates for the largest kernel (about 4 MB); Update never allocates and runs on the
// audio thread, in its incremental form one changed band per call.

#include <cstdint>
#include <vector>

#include "dsp/filters/BandDesign.h"
#include "dsp/eq/EqSettings.h"

namespace nuvel {

// Writes ln|H| of the band's analog prototype at bins 0 .. n-1 spanning 0 to fs/2 (fs 0 or less counts as
// 48000). A boost that reaches 20 kHz is faded to at most 0 dB at 22 kHz; values are floored at -700.
// Pure; any thread; no allocation. The AVX2 form (where hasAvx2Fma()) agrees with the plain one to rounding.
void bandLogMagnitude(const BandShape& shape, double fs, int n, float* out) noexcept;
void bandLogMagnitudePlain(const BandShape& shape, double fs, int n, float* out) noexcept;
void bandLogMagnitudeAvx2(const BandShape& shape, double fs, int n, float* out) noexcept;

// The band shape last turned into a log-magnitude curve.
struct BandMagnitudeCacheEntry {
    bool valid = false;
    bool active = false;
    std::int32_t type = 0;
    double freq = 1000.0;
    double gain = 0.0;
    double q = 0.7071;
    std::int32_t slope = 1;
    std::int32_t chainBits = 0;
};

class LinearPhaseMagnitudes {
public:
    static constexpr int kMaxBins = 32769;  // N/2 + 1 for the largest kernel, N = 65536
    static constexpr int kNumKernels = 4;

    // Allocates every curve at its largest size. Not on the audio thread.
    LinearPhaseMagnitudes();

    // Marks every cache entry invalid so the next update designs every band again. No allocation.
    void Invalidate() noexcept;

    // Brings the four kernel magnitudes (numBins values each, in the convolver's kernel order) up to date
    // for the settings at sampleRate. With force false at most one changed band is redesigned per call and
    // the result is false while changed bands are left for later calls (the kernels are then untouched).
    // On true, hasCross tells whether kernels 1 and 2 are in use. numBins is N/2 + 1 (at most kMaxBins);
    // a change of numBins or sampleRate redesigns every band. Audio thread; no allocation.
    bool Update(const EqSettings& settings, double sampleRate, int numBins, bool force,
                double* const kernelMagnitudes[kNumKernels], bool& hasCross) noexcept;

    // Counts the band curves designed: equal counts before and after updates mean equal kernel magnitudes.
    std::uint64_t Generation() const noexcept { return generation; }

    const BandMagnitudeCacheEntry& CacheEntry(int band) const noexcept { return bandMagnitudeCache[band]; }
    // Natural-log magnitude curve of a band, valid while its cache entry is valid and active.
    const float* BandLogMagnitude(int band) const noexcept { return bandLogMagnitudes[band].data(); }
    // Linear magnitude of chain 0..3 (L, R, Mid, Side) after the last complete update.
    const double* ChainMagnitude(int chain) const noexcept { return chainMagnitudes[chain].data(); }

private:
    BandMagnitudeCacheEntry bandMagnitudeCache[kNumEqBands];
    std::vector<float> bandLogMagnitudes[kNumEqBands];
    std::vector<double> chainMagnitudes[4];
    // The chain magnitudes of the curves as they are: a call that designs no band takes them as they stand.
    bool sumChains(int n) noexcept;

    int cachedBins = 0;
    double cachedRate = 0.0;
    std::uint64_t generation = 0;
    bool areChainsCurrent = false;
    bool cachedHasCross = false;
};

}  // namespace nuvel
