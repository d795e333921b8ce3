#pragma once
// LinearPhaseSplitter: the linear-phase band path of DynamicsEngine (its LinearBand mode). Each band is the
// same steep band as the Band mode (4th-order Linkwitz-Riley high-pass at the low edge times low-pass at the
// high edge, on the same frequency warping) but with zero phase: a windowed FIR of N taps centred at N/2,
// applied by uniformly partitioned overlap-save convolution of 16 partitions of B samples. The input spectra of
// the first two channels are computed every hop whatever the bands do; a band is convolved only while its gain
// or listen fade was away from neutral within the latency.
//
//   x -> input block (2B) --FFT--> spectrum ring (16) --sum_k S[r-k] K[k]--> IFFT --> band output ring (B)
//
// Sizes by rate: F = 4 above 100 kHz, 2 above 50 kHz, else 1; N = 4096 F, B = 256 F, latency L = N/2 + B.
// Gains are applied L samples late through the histories, so the band signal and its gain line up.
//
// The constructor allocates every buffer for the largest size (N 16384, about 5 MB); nothing else allocates.
// The engine owns it and drives it sample by sample; its state is plain data the engine reads and writes.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/core/CpuFeatures.h"
#include "dsp/spectral/FftPlan.h"

namespace nuvel {

// acc += a x b over count complex values: the product of a partition's input spectrum and kernel. The plain form
// is the reference and the fallback; the AVX form, only where hasAvx(), rounds exactly as the plain form. No
// allocation; any thread.
void spectrumMultiplyAdd(FftComplex* acc, const FftComplex* a, const FftComplex* b, int count) noexcept;
void spectrumMultiplyAddPlain(FftComplex* acc, const FftComplex* a, const FftComplex* b, int count) noexcept;
#if NUVEL_HAS_AVX2_KERNELS
void spectrumMultiplyAddAvx(FftComplex* acc, const FftComplex* a, const FftComplex* b, int count) noexcept;
#endif

// Latency of the linear-phase path at a rate (not positive: 48000): 2304, 4608 above 50 kHz, 9216 above 100 kHz.
int linearPhaseLatency(double sampleRate) noexcept;

class LinearPhaseSplitter {
public:
    static constexpr int kNumBands = 6;
    static constexpr int kNumChannels = 2;
    static constexpr int kNumPartitions = 16;
    static constexpr int kMaxFftSize = 16384;
    static constexpr int kMaxHop = kMaxFftSize / kNumPartitions;  // 1024
    static constexpr int kMaxBins = kMaxHop + 1;
    static constexpr int kMaxLatency = kMaxFftSize / 2 + kMaxHop;  // 9216
    static constexpr int kHistoryLength = kMaxLatency + 1;         // 9217
    static constexpr int kDryLength = kMaxLatency + 1024 + 1;      // latency + look-ahead + 1
    static constexpr int kRingLength = 1024;                       // the engine's look-ahead rings
    static constexpr int64_t kNever = INT64_MIN / 2;

    // Allocates every buffer; N 4096, B 256, L 2304. Not on the audio thread.
    LinearPhaseSplitter();
    LinearPhaseSplitter(const LinearPhaseSplitter&) = delete;
    LinearPhaseSplitter& operator=(const LinearPhaseSplitter&) = delete;

    // Sizes and the prewarped frequency table for the rate; kernels are left alone. No allocation.
    void SetSampleRate(double sampleRate) noexcept;
    // Clears every ring and buffer; histories neutral; bands inactive. Kernels are kept. No allocation.
    void Reset() noexcept;
    // As Reset but for the dry rings and their position, which go on playing the delayed input.
    void RestartPipeline() noexcept;

    // Band magnitude of the Band mode's filter on N/2 + 1 bins, inverse transform, raised-cosine window over the
    // outer eighths, partitioned into the band's kernel slot. lo and hi in Hz (clamped here to 20..0.49 fs);
    // the band remembers them unclamped. Audio thread allowed; no allocation.
    void BuildKernel(int band, int slot, double loHz, double hiHz) noexcept;

    // End of a hop: the input spectra of the first min(numChannels, 2) channels, then their blocks shift.
    void TransformInputs(int numChannels) noexcept;
    // The band's convolution for the first min(numChannels, 2) channels into its output rings; with
    // isCrossfading, the previous slot's output fades into the active one's over the hop (raised cosine).
    void ConvolveBand(int band, int numChannels, bool isCrossfading) noexcept;
    // Advances the spectrum ring after a hop's convolutions.
    void EndHop() noexcept { ringIndex = (ringIndex + 1) % kNumPartitions; }

    int FftSize() const noexcept { return fftSize; }
    int Hop() const noexcept { return hop; }
    int Latency() const noexcept { return latency; }

    struct Channel {
        std::vector<double> inputBlock;              // 2B: the previous hop, then the hop being filled
        std::vector<FftComplex> spectra;             // 16 x (B + 1), slot s at [s kMaxBins]
        std::array<std::vector<double>, kNumBands> bandOut;        // B samples of the latest hop
        std::array<std::vector<double>, kNumBands> bandLookAhead;  // kRingLength, the engine's write index
        std::vector<double> dry;                     // kDryLength
    };
    struct Band {
        std::array<std::vector<FftComplex>, 2> slots;  // 16 partitions of B + 1 bins, partition k at [k kMaxBins]
        int activeSlot = 0;
        double kernelLoHz = 0.0;
        double kernelHiHz = 0.0;
        bool needsRebuild = false;
        bool isActive = false;
        int64_t lastActiveSample = kNever;
        std::vector<double> gainHistory;    // kHistoryLength, neutral 1
        std::vector<double> listenHistory;  // kHistoryLength, neutral 0
    };

    std::array<Channel, kNumChannels> channels;
    std::array<Band, kNumBands> bands;
    std::vector<double> globalListenHistory;

    int32_t hopCounter = 0;
    int32_t ringIndex = 0;
    int32_t dryPos = 0;
    int32_t historyPos = 0;
    int32_t rebuildStart = 0;
    int64_t sampleCounter = 0;

private:
    double sampleRate = 48000.0;
    int32_t fftSize = 4096;
    int32_t hop = 256;
    int32_t latency = 2304;

    FftPlan plan;
    std::vector<double> warpedFrequency;  // tan(pi i / N), i = 0 .. N/2, the last entry 1e300
    std::vector<double> hopFade;          // 0.5 - 0.5 cos(pi (i + 1) / B)
    std::vector<FftComplex> scratch;      // N/2 for the transforms
    std::vector<FftComplex> bins;         // N/2 + 1 of the kernel design
    std::vector<double> work;             // N of the kernel design, then 2B of the partitions
    std::array<std::vector<FftComplex>, 2> accumulators;  // B + 1 each: active and previous slot
    std::array<std::vector<double>, 2> inverseOut;        // 2B each
};

}  // namespace nuvel
