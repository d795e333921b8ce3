#pragma once

// PartitionedConvolver: the linear-phase path of the equaliser. Up to four zero-phase magnitude responses
// (L from L, L from R, R from L, R from R) become linear-phase FIR kernels of N taps, applied to a stereo
// signal by uniformly partitioned overlap-save convolution: 32 partitions of P = N/32 samples, one 2P-point
// FFT per block and input channel, one 2P-point inverse FFT per block and output channel.
//
//   in L,R --> history ring (33 blocks of P) --> spectra ring (32 x P+1 bins)
//          --> sum_j K[j] X[newest - j] (direct, and cross when a Mid/Side band needs it) --> IFFT --> out L,R
//
// Latency: N/2 (the kernel's centre) + P (one block of overlap-save) samples; N is 4096, 8192 or 16384 by
// quality, doubled above 50 kHz and doubled again above 100 kHz (at most 65536, latency 34816).
//
// Kernels live in two sets: a new set is built in small steps (one N-point inverse FFT, or one
// partitioning pass, per step) while the other plays, and the switch is a raised-cosine crossfade over one
// block. The very first set after a reset plays at once without a crossfade.
//
// Everything is allocated by the constructor for the largest N (about 11 MB) and never resized. All other
// functions are audio-thread safe: no allocation, no locks. Spectra and kernel bins are stored as 32-bit
// floats to halve memory traffic; accumulation is in 64-bit. Non-finite input samples are taken as 0.

#include <cstdint>
#include <vector>

#include "dsp/spectral/FftPlan.h"

namespace nuvel {

// acc += k x x over n complex bins held as split float arrays, accumulated in 64 bits (the convolver's sum over
// partitions). The dispatching form picks the AVX one where hasAvx(): four bins at a time with the plain form's
// operations in its order and no fused multiply-add, so the same bits; the plain form is the reference.
void splitMultiplyAccumulate(double* accRe, double* accIm, const float* kRe, const float* kIm, const float* xRe,
                             const float* xIm, int n) noexcept;
void splitMultiplyAccumulatePlain(double* accRe, double* accIm, const float* kRe, const float* kIm, const float* xRe,
                                  const float* xIm, int n) noexcept;
void splitMultiplyAccumulateAvx(double* accRe, double* accIm, const float* kRe, const float* kIm, const float* xRe,
                                const float* xIm, int n) noexcept;

class PartitionedConvolver {
public:
    static constexpr int kNumPartitions = 32;
    static constexpr int kHistoryBlocks = kNumPartitions + 1;
    static constexpr int kMaxKernelSize = 65536;
    static constexpr int kMaxPartitionSize = kMaxKernelSize / kNumPartitions;  // 2048
    static constexpr int kMaxBins = kMaxPartitionSize + 1;                     // 2049
    static constexpr int kMaxMagnitudes = kMaxKernelSize / 2 + 1;              // 32769
    static constexpr int kNumKernels = 4;
    // Kernel order: output L from input L, L from R, R from L, R from R.
    enum Kernel { kLeftFromLeft = 0, kLeftFromRight = 1, kRightFromLeft = 2, kRightFromRight = 3 };

    // Allocates everything; N 8192, P 256, 257 bins; all magnitudes 1.0. Not on the audio thread.
    PartitionedConvolver();

    // N from quality (below 1: 4096, 1: 8192, above: 16384) and rate (x2 above 50 kHz, x4 above 100 kHz),
    // then Reset. A rate of 0 or less counts as 48000. No allocation.
    void Configure(int quality, double sampleRate) noexcept;
    // Clears histories, spectra and outputs; the kernel sets keep their contents but no longer play, and
    // an unfinished load is dropped. No allocation.
    void Reset() noexcept;
    // Right after a Reset: plays the kernel set that was playing before it again, for a caller whose magnitudes
    // are those it was built from. False, and nothing changes, when no whole set was playing then (none loaded,
    // a load or a swap under way, or a new configuration since). No allocation.
    bool ResumeKernel() noexcept;

    // Starts building a kernel set from the magnitudes (two kernels, 0 and 3, or all four with hasCross).
    void BeginKernelLoad(bool hasCross) noexcept;
    // One step of the load: an N-point design transform or the partitioning of one kernel. Returns true when
    // nothing is left to load, false while steps remain or while a finished set still waits to be swapped in.
    bool LoadKernelStep() noexcept;

    // One stereo sample in, one out; true when this sample completed a block.
    bool ProcessSample(double inL, double inR, double& outL, double& outR) noexcept;
    // Records input without producing output (the path is off): the history stays valid for a restart.
    // Also clears the running flag and the produced-block count.
    void FeedBlock(const double* inL, const double* inR, int count) noexcept;

    // The engine states every sample whether it wants output; stopping clears the produced-block count.
    void SetRunning(bool isRunning) noexcept;
    bool IsRunning() const noexcept { return running != 0; }
    bool IsKernelLoaded() const noexcept { return kernelLoaded != 0; }
    bool ActiveHasCross() const noexcept { return activeHasCross != 0; }
    bool IsSwapPending() const noexcept { return swapPending != 0; }
    bool IsCrossfading() const noexcept { return crossfading != 0; }
    bool IsLoading() const noexcept { return loadStage >= 0; }
    int ProducedBlocks() const noexcept { return producedBlocks; }
    void SetProducedBlocks(int numBlocks) noexcept { producedBlocks = numBlocks; }

    int KernelSize() const noexcept { return kernelSize; }
    int PartitionSize() const noexcept { return partitionSize; }
    int BinCount() const noexcept { return binCount; }
    int LatencySamples() const noexcept { return kernelSize / 2 + partitionSize; }

    // Kernel input k (Kernel order): linear zero-phase magnitudes at bins 0 .. N/2 of an N-point FFT
    // (kMaxMagnitudes values). The engine writes them before BeginKernelLoad.
    double* Magnitudes(int k) noexcept { return magnitudes[k].data(); }
    const double* Magnitudes(int k) const noexcept { return magnitudes[k].data(); }

    // The size a configuration gives, without configuring.
    static int KernelSizeFor(int quality, double sampleRate) noexcept;

private:
    void EndBlock() noexcept;
    void ComputeInputSpectrum(int block, int slot) noexcept;
    void ComputeOutput(int set, bool hasCross, double* outL, double* outR) noexcept;
    void DesignKernel(int k) noexcept;
    void PartitionKernel(int set, int k) noexcept;

    int32_t kernelSize = 8192;
    int32_t partitionSize = 256;
    int32_t binCount = 257;

    uint8_t running = 0;
    uint8_t kernelLoaded = 0;
    uint8_t activeHasCross = 0;
    uint8_t loadingHasCross = 0;
    // Cross flag of the finished set that waits for its swap (a new load may already have begun).
    uint8_t pendingHasCross = 0;

    FftPlan designPlan;
    FftPlan partitionPlan;

    std::vector<FftComplex> designBuffer;     // N/2 + 1 bins of the design spectrum
    std::vector<FftComplex> partitionBuffer;  // P + 1 bins of one partition or block
    std::vector<FftComplex> fftScratch;       // scratch of the real transforms
    std::vector<double> realBuffer;           // 2P real samples in or out of a partition transform

    // Per channel, kHistoryBlocks blocks of P samples, block b at [b P].
    std::vector<double> inputHistory[2];
    int32_t historyPos = 0;
    int32_t missingSpectra = 0;

    // Per channel, 32 slots of P + 1 bins, slot s at [s (P + 1)], split into real and imaginary parts.
    std::vector<float> spectrumRe[2];
    std::vector<float> spectrumIm[2];
    int32_t spectrumPos = 0;

    // Two sets of four kernels; kernel k of set s, partition u at [u (P + 1)].
    std::vector<float> kernelRe[2][kNumKernels];
    std::vector<float> kernelIm[2][kNumKernels];

    int32_t activeSet = 0;
    uint8_t swapPending = 0;
    uint8_t isResumable = 0;  // the last Reset found a whole set playing
    uint8_t crossfading = 0;

    std::vector<double> magnitudes[kNumKernels];
    std::vector<double> kernel;  // time-domain kernel being partitioned
    // The taper's weights for the largest N, entry e at e / (N/8) of the taper. Kernel sizes are powers of two,
    // so pi e / (n/8) is exactly pi (e N/n) / (N/8): any size reads its weights bit for bit.
    std::vector<double> taperWeights;

    int32_t loadStage = -1;  // -1 idle, 0 design, 1 partition
    int32_t loadIndex = 0;

    std::vector<double> outputL, outputR, previousOutputL, previousOutputR;
    std::vector<double> accRe, accIm;  // 64-bit accumulator of one output spectrum

    int32_t samplePos = 0;
    int32_t producedBlocks = 0;
};

}  // namespace nuvel
