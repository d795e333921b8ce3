#pragma once
// Read-only evaluations of the equaliser for the editor, both on the UI thread.
//
// computeResponseCurve draws what the minimum-phase path really produces on one chain: every audible band
// realised exactly as the engine realises it, the summed residuals turned into the same 128-tap
// minimum-phase correction, and the curve the sum of the sections' and the correction's magnitudes on a
// logarithmic frequency axis.
//
// findResponsePeak finds where a band's analog response peaks and checks how well the linear-phase path,
// whose kernel has a finite length, reproduces that peak (and, for the brickwall cuts, the stop band):
//
//   analog band --sample ln|H| on N/2+1 bins--> zero-phase spectrum --inverse FFT, edge taper--> kernel
//   kernel --zero-phase amplitude near the peak--> realised extreme, shortfall; stop-band worst case
//
// The probe owns every buffer for the longest kernel (65536), allocated once at construction, so
// findResponsePeak allocates nothing.

#include <complex>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "dsp/filters/BandDesign.h"
#include "dsp/eq/EqSettings.h"
#include "dsp/spectral/FftPlan.h"

namespace nuvel {

struct PeakReport {
    bool valid = false;
    double frequency = 0.0;    // Hz
    double analogDb = 0.0;     // the analog band at the peak, boost above 20 kHz limited
    double realizedDb = 0.0;   // the linear-phase kernel's extreme near the peak
    double shortfallDb = 0.0;  // how far the kernel falls short of the analog peak (positive: short)
    double stopbandDb = 0.0;   // brickwall cuts: the kernel's least stop-band attenuation, else 0
};

class ResponseProbe {
public:
    static constexpr int kMaxKernel = 65536;
    static constexpr int kMinKernel = 64;

    // UI thread; allocates about 1.7 MB of buffers and the 65536-point plan.
    ResponseProbe();

    // Magnitude in dB of the current kernel at a frequency: the zero-phase amplitude of the symmetric
    // kernel. 0 samples (no kernel built yet) give the 1e-30 floor.
    double kernelDb(double hz) const noexcept;

    int kernelSize() const noexcept { return mSize; }
    double kernelRate() const noexcept { return mRate; }

private:
    friend void findResponsePeak(ResponseProbe& probe, PeakReport& report, const BandShape& shape,
                                 double sampleRate, int kernelSize) noexcept;

    struct AlignedFree {
        void operator()(void* p) const noexcept { ::operator delete[](p, std::align_val_t{32}); }
    };
    template <typename T>
    using AlignedArray = std::unique_ptr<T[], AlignedFree>;
    template <typename T>
    static AlignedArray<T> allocateZeroed(int count);

    FftPlan mPlan;
    AlignedArray<FftComplex> mWork;   // kMaxKernel complex values
    AlignedArray<float> mMagnitudes;  // kMaxKernel / 2 + 1 natural-log magnitudes
    AlignedArray<double> mKernel;     // kMaxKernel taps
    std::int32_t mSize = 0;
    double mRate = 48000.0;
};

// UI thread; allocates (its own grid, minimum-phase designer and band list). chain 0..3 selects the chain
// bit (0 left or stereo, 1 right, 2 mid, 3 side); dynamicGains is null or 24 gains in dB added to the
// level-type bands; out receives count points in dB from loHz to hiHz on a log axis, minus infinity at and
// above Nyquist.
void computeResponseCurve(const EqSettings& settings, double sampleRate, int chain, const float* dynamicGains,
                          float* out, int count, double loHz, double hiHz);

// UI thread; no allocation. shape is the band's effective shape; kernelSize the linear-phase kernel length
// of the current quality and rate, clamped to [64, 65536] (and raised to a power of two).
void findResponsePeak(ResponseProbe& probe, PeakReport& report, const BandShape& shape, double sampleRate,
                      int kernelSize) noexcept;

// Response of one biquad at digital angle w, z^-1 = e^(-jw).
std::complex<double> biquadResponse(const Biquad& biquad, double w) noexcept;

// 20 log10(max(|sum taps[i] e^(-j i w)|, 1e-300)).
double firResponseDb(const double* taps, int count, double w) noexcept;

}  // namespace nuvel
