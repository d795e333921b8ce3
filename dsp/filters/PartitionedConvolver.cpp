/*
 * Convolves stereo input with two or four long linear-phase kernels by uniformly partitioned
 * overlap-save. Samples fill a ring of blocks; at the end of a block EndBlock transforms the
 * input, multiplies the stored input spectra with the kernel partitions and inverts the sums into
 * the block played next. New kernels are designed from magnitudes and partitioned in small steps
 * into a set that is not playing, then swapped in at a block boundary with a one-block crossfade.
 * Configure sets the sizes and, like Reset, leaves no kernel loaded. While stopped, input is still
 * recorded, so output can start from a full history.
 */
#include "dsp/filters/PartitionedConvolver.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/CpuFeatures.h"
#include "dsp/spectral/RealFft.h"
#if NUVEL_HAS_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace nuvel {

namespace {

// A single NaN would spread to all bins of its block's transform and stay in the output sums for
// as long as that spectrum is in the ring.
double FiniteOrZero(double x) noexcept
{
    return std::isfinite(x) ? x : 0.0;
}

}  // namespace

PartitionedConvolver::PartitionedConvolver()
    : designPlan(kMaxKernelSize),
      partitionPlan(2 * kMaxPartitionSize),
      designBuffer(kMaxMagnitudes),
      partitionBuffer(kMaxBins),
      fftScratch(kMaxKernelSize / 2),
      realBuffer(2 * kMaxPartitionSize),
      kernel(kMaxKernelSize),
      taperWeights(kMaxKernelSize / 8 + 1),
      outputL(kMaxPartitionSize),
      outputR(kMaxPartitionSize),
      previousOutputL(kMaxPartitionSize),
      previousOutputR(kMaxPartitionSize),
      accRe(kMaxBins),
      accIm(kMaxBins)
{
    for (int ch = 0; ch < 2; ++ch) {
        inputHistory[ch].assign(static_cast<size_t>(kHistoryBlocks) * kMaxPartitionSize, 0.0);
        spectrumRe[ch].assign(static_cast<size_t>(kNumPartitions) * kMaxBins, 0.0f);
        spectrumIm[ch].assign(static_cast<size_t>(kNumPartitions) * kMaxBins, 0.0f);
    }
    for (int set = 0; set < 2; ++set) {
        for (int k = 0; k < kNumKernels; ++k) {
            kernelRe[set][k].assign(static_cast<size_t>(kNumPartitions) * kMaxBins, 0.0f);
            kernelIm[set][k].assign(static_cast<size_t>(kNumPartitions) * kMaxBins, 0.0f);
        }
    }
    // With unit magnitudes a kernel comes out as a single 1 at its centre tap, a pure delay.
    for (auto& m : magnitudes)
        m.assign(kMaxMagnitudes, 1.0);
    // Weights fall from 1 at e = 0 to 0 at e = maxTaper. The table is made for the largest kernel;
    // smaller ones read it with a stride.
    const int maxTaper = kMaxKernelSize / 8;
    for (int e = 0; e <= maxTaper; ++e)
        taperWeights[e] = 0.5 + 0.5 * std::cos(std::numbers::pi * e / maxTaper);
}

// Longer kernels at higher rates keep the duration, and so the frequency resolution, roughly
// constant. Quality 2 gives 16384 taps at 48000, 32768 at 96000 and 65536 at 192000.
int PartitionedConvolver::KernelSizeFor(int quality, double sampleRate) noexcept
{
    // Written as a negated comparison so that NaN also falls back to 48000.
    if (!(sampleRate > 0.0))
        sampleRate = 48000.0;
    int n = quality < 1 ? 4096 : (quality == 1 ? 8192 : 16384);
    if (sampleRate > 100000.0)
        n *= 4;
    else if (sampleRate > 50000.0)
        n *= 2;
    return std::min(n, kMaxKernelSize);
}

void PartitionedConvolver::Configure(int quality, double sampleRate) noexcept
{
    kernelSize = KernelSizeFor(quality, sampleRate);
    // A 4096-tap kernel gives blocks of 128 samples and 129 bins.
    partitionSize = kernelSize >> 5;
    binCount = partitionSize + 1;
    // This must come before Reset, which would otherwise see a loaded kernel and mark it
    // resumable.
    kernelLoaded = 0;  // the sets hold kernels of the old size
    Reset();
}

// Clears the signal state and abandons a load or swap in progress. The kernel spectra stay in
// their sets, so ResumeKernel can bring the active one back without a new design.
void PartitionedConvolver::Reset() noexcept
{
    const size_t historyCount = static_cast<size_t>(kHistoryBlocks) * partitionSize;
    const size_t spectrumCount = static_cast<size_t>(kNumPartitions) * binCount;
    for (int ch = 0; ch < 2; ++ch) {
        std::fill_n(inputHistory[ch].begin(), historyCount, 0.0);
        std::fill_n(spectrumRe[ch].begin(), spectrumCount, 0.0f);
        std::fill_n(spectrumIm[ch].begin(), spectrumCount, 0.0f);
    }
    std::fill_n(outputL.begin(), partitionSize, 0.0);
    std::fill_n(outputR.begin(), partitionSize, 0.0);
    std::fill_n(previousOutputL.begin(), partitionSize, 0.0);
    std::fill_n(previousOutputR.begin(), partitionSize, 0.0);
    spectrumPos = 0;
    historyPos = 0;
    // A zeroed history has zero spectra, so no block is owed a transform.
    missingSpectra = 0;
    samplePos = 0;
    producedBlocks = 0;
    // Read before the flags below are cleared. A pending swap or unfinished load means the active
    // set was about to be replaced, so it does not count as resumable.
    isResumable = kernelLoaded && !swapPending && loadStage < 0 ? 1 : 0;
    kernelLoaded = 0;
    swapPending = 0;
    crossfading = 0;
    loadStage = -1;
}

// Succeeds at most once after a Reset, and not once a new load has begun. Nothing here compares
// the kernel with the current magnitudes; the caller must know that they still match.
bool PartitionedConvolver::ResumeKernel() noexcept
{
    if (!isResumable || kernelLoaded || loadStage >= 0)
        return false;
    kernelLoaded = 1;
    isResumable = 0;
    return true;
}

// Starts a load, or restarts one under way from its first kernel. The magnitudes are read later,
// one kernel per design step, so they must stay unchanged until the load ends.
void PartitionedConvolver::BeginKernelLoad(bool hasCross) noexcept
{
    isResumable = 0;
    loadingHasCross = hasCross ? 1 : 0;
    loadStage = 0;
    loadIndex = 0;
}

// Does one piece of work per call, a design or a partitioning, to spread the cost: eight working
// calls with cross kernels, four without. Returns true when the load is complete or none is under
// way.
bool PartitionedConvolver::LoadKernelStep() noexcept
{
    if (loadStage < 0)
        return true;
    // The inactive set holds finished kernels that wait for EndBlock to swap them in; writing now
    // would overwrite them.
    if (swapPending)
        return false;

    // A playing kernel must not be touched, so the other set is filled. With nothing loaded the
    // active set is free to take the kernels directly.
    const int targetSet = kernelLoaded ? 1 - activeSet : activeSet;
    // Without cross kernels only the two direct paths are built: kernel 0, then kernel 3.
    const int k = loadingHasCross ? loadIndex : (loadIndex == 0 ? kLeftFromLeft : kRightFromRight);

    if (loadStage == 0) {
        DesignKernel(k);
        loadStage = 1;
        return false;
    }

    // All kernels share one time-domain buffer, so each must be partitioned before the next is
    // designed.
    PartitionKernel(targetSet, k);
    ++loadIndex;
    const int numKernels = loadingHasCross ? 4 : 2;
    if (loadIndex < numKernels) {
        loadStage = 0;
        return false;
    }
    loadStage = -1;
    // A playing kernel is replaced at the next block boundary with a crossfade. With none playing
    // there is nothing to fade from, and the new set counts at once.
    if (kernelLoaded) {
        swapPending = 1;
        pendingHasCross = loadingHasCross;
    } else {
        activeHasCross = loadingHasCross;
        kernelLoaded = 1;
    }
    return true;
}

void PartitionedConvolver::DesignKernel(int k) noexcept
{
    const int n = kernelSize;
    const int half = n / 2;
    const double* mag = magnitudes[k].data();
    // The alternating sign delays the zero-phase response by half the kernel, to its centre tap.
    for (int i = 0; i <= half; ++i)
        designBuffer[i] = FftComplex{(i & 1) ? -mag[i] : mag[i], 0.0};
    RealFft::Inverse(designPlan, designBuffer.data(), kernel.data(), n, fftScratch.data());

    // Raised-cosine taper over the outer eighth on each side keeps the truncated response smooth.
    const int taper = n / 8;
    const int flat = half - taper;
    const double scale = 1.0 / n;
    const int stride = kMaxKernelSize / n;
    // Taps within flat of the centre have the weight 1, whose product changes nothing, so the middle is a plain
    // scaling loop; the tapered taps at d = |i - half| > flat weigh taperWeights[(d - flat) stride].
    double* taps = kernel.data();
    // For n = 4096, taper is 512, flat 1536 and stride 16: tap 0 reads weight 8192, which is 0,
    // taps 512 to 3584 keep the weight 1, and tap 4095 reads weight 8176.
    const double* weights = taperWeights.data();
    for (int i = 0; i < taper; ++i)
        taps[i] = taps[i] * scale * weights[static_cast<size_t>(taper - i) * stride];
    for (int i = taper; i <= half + flat; ++i)
        taps[i] = taps[i] * scale;
    for (int i = half + flat + 1; i < n; ++i)
        taps[i] = taps[i] * scale * weights[static_cast<size_t>(i - half - flat) * stride];
}

// Each run of p taps is padded with p zeros and transformed at 2p points. The padding confines the
// circular wrap to the first half of the product, which ComputeOutput discards.
void PartitionedConvolver::PartitionKernel(int set, int k) noexcept
{
    const int p = partitionSize;
    float* re = kernelRe[set][k].data();
    float* im = kernelIm[set][k].data();
    for (int u = 0; u < kNumPartitions; ++u) {
        std::copy_n(kernel.begin() + static_cast<ptrdiff_t>(u) * p, p, realBuffer.begin());
        std::fill_n(realBuffer.begin() + p, p, 0.0);
        RealFft::Forward(partitionPlan, realBuffer.data(), partitionBuffer.data(), 2 * p, fftScratch.data());
        float* ur = re + static_cast<ptrdiff_t>(u) * binCount;
        float* ui = im + static_cast<ptrdiff_t>(u) * binCount;
        for (int i = 0; i <= p; ++i) {
            ur[i] = static_cast<float>(partitionBuffer[i].real());
            ui[i] = static_cast<float>(partitionBuffer[i].imag());
        }
    }
}

// Records one input sample and plays one from the block computed at the last boundary. The delay
// is thus one partition plus the half kernel to its centre tap, 128 + 2048 = 2176 samples for 4096
// taps. Returns true on the sample that completes a block.
bool PartitionedConvolver::ProcessSample(double inL, double inR, double& outL, double& outR) noexcept
{
    const size_t at = static_cast<size_t>(historyPos) * partitionSize + samplePos;
    inputHistory[0][at] = FiniteOrZero(inL);
    inputHistory[1][at] = FiniteOrZero(inR);

    if (crossfading) {
        // The weights add up to 1, and the half-sample offset makes the fade symmetric. Old and
        // new kernels share the same centre tap, so the two signals are aligned in time.
        const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * (samplePos + 0.5) / partitionSize);
        outL = (1.0 - w) * previousOutputL[samplePos] + w * outputL[samplePos];
        outR = (1.0 - w) * previousOutputR[samplePos] + w * outputR[samplePos];
    } else {
        outL = outputL[samplePos];
        outR = outputR[samplePos];
    }

    if (++samplePos >= partitionSize) {
        EndBlock();
        return true;
    }
    return false;
}

// Records input without producing output and leaves the convolver stopped, so completed blocks are
// only counted as missing their spectra.
void PartitionedConvolver::FeedBlock(const double* inL, const double* inR, int count) noexcept
{
    producedBlocks = 0;
    running = 0;
    int i = 0;
    while (i < count) {
        // Copies stop at block boundaries: with blocks of 128, samplePos 100 and count 300, the
        // pieces are 28, 128, 128 and 16.
        const int len = std::min(count - i, partitionSize - samplePos);
        double* dstL = inputHistory[0].data() + static_cast<size_t>(historyPos) * partitionSize + samplePos;
        double* dstR = inputHistory[1].data() + static_cast<size_t>(historyPos) * partitionSize + samplePos;
        for (int t = 0; t < len; ++t) {
            dstL[t] = FiniteOrZero(inL[i + t]);
            dstR[t] = FiniteOrZero(inR[i + t]);
        }
        samplePos += len;
        i += len;
        if (samplePos >= partitionSize)
            EndBlock();
    }
}

// Takes effect at the next block end. producedBlocks therefore counts the output blocks made since
// the last stop.
void PartitionedConvolver::SetRunning(bool isRunning) noexcept
{
    running = isRunning ? 1 : 0;
    if (!isRunning)
        producedBlocks = 0;
}

// Closes the full block: input spectra first, then the ring positions, then the output, since
// ComputeOutput looks for the newest spectrum one slot behind spectrumPos.
void PartitionedConvolver::EndBlock() noexcept
{
    if (!running) {
        missingSpectra = std::min(missingSpectra + 1, kNumPartitions);
    } else {
        // Blocks recorded while stopped get their spectra now, so the first output uses a full history.
        // The current block takes one slot, so at most 31 older ones are needed.
        missingSpectra = std::min(missingSpectra, kNumPartitions - 1);
        // The block c back goes to the slot c back. Both positions also advance while stopped,
        // which keeps blocks and slots paired.
        for (int c = missingSpectra; c >= 1; --c)
            ComputeInputSpectrum((historyPos + kHistoryBlocks - c) % kHistoryBlocks,
                                 (spectrumPos + kNumPartitions - c) % kNumPartitions);
        ComputeInputSpectrum(historyPos, spectrumPos);
        missingSpectra = 0;
    }

    historyPos = (historyPos + 1) % kHistoryBlocks;
    spectrumPos = (spectrumPos + 1) % kNumPartitions;
    // A fade lasts exactly one block; it is set again below only if another swap is due.
    crossfading = 0;

    // Nothing audible is playing, so a pending swap needs no fade and the next block is silence.
    if (!running || !kernelLoaded) {
        if (swapPending) {
            swapPending = 0;
            activeSet = 1 - activeSet;
            activeHasCross = pendingHasCross;
        }
        std::fill_n(outputL.begin(), partitionSize, 0.0);
        std::fill_n(outputR.begin(), partitionSize, 0.0);
    } else {
        // Old and new kernels both render this same input block, the old one into the buffer to
        // fade from. After that the old set is no longer read and may be refilled.
        if (swapPending) {
            ComputeOutput(activeSet, activeHasCross != 0, previousOutputL.data(), previousOutputR.data());
            swapPending = 0;
            crossfading = 1;
            activeSet = 1 - activeSet;
            activeHasCross = pendingHasCross;
        }
        ComputeOutput(activeSet, activeHasCross != 0, outputL.data(), outputR.data());
        ++producedBlocks;
    }
    samplePos = 0;
}

// Overlap-save needs a window of 2p samples, the block before followed by the block itself, so the
// history ring must reach one block further back than the oldest spectrum computed.
void PartitionedConvolver::ComputeInputSpectrum(int block, int slot) noexcept
{
    const int p = partitionSize;
    const int previous = (block + kHistoryBlocks - 1) % kHistoryBlocks;
    for (int ch = 0; ch < 2; ++ch) {
        const double* history = inputHistory[ch].data();
        std::copy_n(history + static_cast<size_t>(previous) * p, p, realBuffer.begin());
        std::copy_n(history + static_cast<size_t>(block) * p, p, realBuffer.begin() + p);
        RealFft::Forward(partitionPlan, realBuffer.data(), partitionBuffer.data(), 2 * p, fftScratch.data());
        float* re = spectrumRe[ch].data() + static_cast<size_t>(slot) * binCount;
        float* im = spectrumIm[ch].data() + static_cast<size_t>(slot) * binCount;
        for (int i = 0; i <= p; ++i) {
            re[i] = static_cast<float>(partitionBuffer[i].real());
            im[i] = static_cast<float>(partitionBuffer[i].imag());
        }
    }
}

namespace {

// Adds the complex product kernel times input for bins first to n - 1. The arrays must not
// overlap, as __restrict promises. Products of two floats are exact in double, so only the
// additions round.
void MultiplyAccumulateFrom(int first, double* __restrict accRe, double* __restrict accIm,
                            const float* __restrict kRe, const float* __restrict kIm, const float* __restrict xRe,
                            const float* __restrict xIm, int n) noexcept
{
    for (int i = first; i < n; ++i) {
        const double kr = kRe[i], ki = kIm[i], xr = xRe[i], xi = xIm[i];
        accRe[i] += kr * xr - ki * xi;
        accIm[i] += kr * xi + ki * xr;
    }
}

}  // namespace

void splitMultiplyAccumulatePlain(double* accRe, double* accIm, const float* kRe, const float* kIm, const float* xRe,
                                  const float* xIm, int n) noexcept
{
    MultiplyAccumulateFrom(0, accRe, accIm, kRe, kIm, xRe, xIm, n);
}

#if NUVEL_HAS_AVX2_KERNELS
// Handles four bins at a time and leaves the rest to the scalar loop: 129 bins make 32 rounds and
// one last bin. Loads are unaligned because partitions start at multiples of an odd bin count.
NUVEL_TARGET_AVX void splitMultiplyAccumulateAvx(double* accRe, double* accIm, const float* kRe, const float* kIm,
                                                 const float* xRe, const float* xIm, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d kr = _mm256_cvtps_pd(_mm_loadu_ps(kRe + i)), ki = _mm256_cvtps_pd(_mm_loadu_ps(kIm + i));
        const __m256d xr = _mm256_cvtps_pd(_mm_loadu_ps(xRe + i)), xi = _mm256_cvtps_pd(_mm_loadu_ps(xIm + i));
        const __m256d re = _mm256_sub_pd(_mm256_mul_pd(kr, xr), _mm256_mul_pd(ki, xi));
        const __m256d im = _mm256_add_pd(_mm256_mul_pd(kr, xi), _mm256_mul_pd(ki, xr));
        _mm256_storeu_pd(accRe + i, _mm256_add_pd(_mm256_loadu_pd(accRe + i), re));
        _mm256_storeu_pd(accIm + i, _mm256_add_pd(_mm256_loadu_pd(accIm + i), im));
    }
    MultiplyAccumulateFrom(i, accRe, accIm, kRe, kIm, xRe, xIm, n);
}
#else
// Keeps the same entry point in builds without the vector kernels, so the dispatcher below needs
// no conditional code.
void splitMultiplyAccumulateAvx(double* accRe, double* accIm, const float* kRe, const float* kIm, const float* xRe,
                                const float* xIm, int n) noexcept
{
    splitMultiplyAccumulatePlain(accRe, accIm, kRe, kIm, xRe, xIm, n);
}
#endif

void splitMultiplyAccumulate(double* accRe, double* accIm, const float* kRe, const float* kIm, const float* xRe,
                             const float* xIm, int n) noexcept
{
    if (hasAvx())
        splitMultiplyAccumulateAvx(accRe, accIm, kRe, kIm, xRe, xIm, n);
    else
        splitMultiplyAccumulatePlain(accRe, accIm, kRe, kIm, xRe, xIm, n);
}

// Sums the products of partition j with the input spectrum j blocks old. Adding up in the
// frequency domain means one inverse transform per output channel, however many partitions and
// paths there are.
void PartitionedConvolver::ComputeOutput(int set, bool hasCross, double* outL, double* outR) noexcept
{
    const int p = partitionSize;
    const int bins = binCount;
    const int newest = (spectrumPos + kNumPartitions - 1) % kNumPartitions;
    double* outs[2] = {outL, outR};

    for (int out = 0; out < 2; ++out) {
        std::fill_n(accRe.begin(), bins, 0.0);
        std::fill_n(accIm.begin(), bins, 0.0);

        const int direct = out == 0 ? kLeftFromLeft : kRightFromRight;
        const int cross = out == 0 ? kLeftFromRight : kRightFromLeft;
        const int numPaths = hasCross ? 2 : 1;
        for (int path = 0; path < numPaths; ++path) {
            const int k = path == 0 ? direct : cross;
            // The direct path reads the output's own channel, the cross path the other one.
            const int in = path == 0 ? out : 1 - out;
            const float* kRe = kernelRe[set][k].data();
            const float* kIm = kernelIm[set][k].data();
            const float* xRe = spectrumRe[in].data();
            const float* xIm = spectrumIm[in].data();
            for (int j = 0; j < kNumPartitions; ++j) {
                // With 32 slots and newest = 2, partition 5 reads slot (2 - 5 + 32) % 32 = 29;
                // adding the count keeps the index from going negative.
                const size_t slot = static_cast<size_t>((newest - j + kNumPartitions) % kNumPartitions) * bins;
                const size_t part = static_cast<size_t>(j) * bins;
                splitMultiplyAccumulate(accRe.data(), accIm.data(), kRe + part, kIm + part, xRe + slot, xIm + slot,
                                        bins);
            }
        }

        for (int i = 0; i < bins; ++i)
            partitionBuffer[i] = FftComplex{accRe[i], accIm[i]};
        // A real signal of 2p samples has purely real values at bins 0 and p, so the spectrum is
        // held to that form before the inverse.
        partitionBuffer[0].imag(0.0);
        partitionBuffer[p].imag(0.0);
        RealFft::Inverse(partitionPlan, partitionBuffer.data(), realBuffer.data(), 2 * p, fftScratch.data());

        // Overlap-save: the second half of the circular result is the linear convolution.
        const double scale = 1.0 / (2.0 * p);
        // The first p results contain wrapped-around samples and are dropped; the scale removes
        // the factor 2p that the inverse leaves.
        double* dst = outs[out];
        for (int t = 0; t < p; ++t)
            dst[t] = realBuffer[p + t] * scale;
    }
}

}  // namespace nuvel
