/*
 * Splits a signal into bands with zero-phase FIR filters by multiplying FFT spectra, and pays for
 * that with a fixed delay. BuildKernel turns two band edges into 16 kernel spectra.
 * TransformInputs puts the newest input spectrum at ringIndex, and ConvolveBand multiplies the
 * ring with one band's kernel, newest spectrum against earliest taps. Within a hop the order is
 * therefore TransformInputs, ConvolveBand for the wanted bands, then EndHop. The methods share the
 * scratch buffers, so calls on one object must not overlap.
 */
#include "dsp/dynamics/LinearPhaseSplitter.h"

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

int rateFactor(double sampleRate) noexcept
{
    // The negated test also catches NaN, which a plain "<= 0" would let through. The limits below
    // are strict: 50000 still gives 1, 96000 gives 2, 192000 gives 4.
    if (!(sampleRate > 0.0)) sampleRate = 48000.0;
    if (sampleRate > 100000.0) return 4;
    if (sampleRate > 50000.0) return 2;
    return 1;
}

// Written out so the compiler keeps it in registers (std::complex's product takes the slow path for infinities).
void multiplyAddPlain(double* out, const double* x, const double* y, int count) noexcept
{
    for (int i = 0; i < count; ++i) {
        const double xr = x[2 * i], xi = x[2 * i + 1], yr = y[2 * i], yi = y[2 * i + 1];
        out[2 * i] += xr * yr - xi * yi;
        out[2 * i + 1] += xr * yi + xi * yr;
    }
}

}  // namespace

void spectrumMultiplyAddPlain(FftComplex* acc, const FftComplex* a, const FftComplex* b, int count) noexcept
{
    // Relies on each FftComplex being two adjacent doubles, real part first.
    multiplyAddPlain(reinterpret_cast<double*>(acc), reinterpret_cast<const double*>(a),
                     reinterpret_cast<const double*>(b), count);
}

#if NUVEL_HAS_AVX2_KERNELS
// Two values a step, rounded as the plain form (no fused multiply-add): re = xr yr - xi yi, im = xi yr + xr yi.
NUVEL_TARGET_AVX void spectrumMultiplyAddAvx(FftComplex* acc, const FftComplex* a, const FftComplex* b,
                                             int count) noexcept
{
    double* out = reinterpret_cast<double*>(acc);
    const double* x = reinterpret_cast<const double*>(a);
    const double* y = reinterpret_cast<const double*>(b);
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m256d va = _mm256_loadu_pd(x + 2 * i), vb = _mm256_loadu_pd(y + 2 * i);
        const __m256d direct = _mm256_mul_pd(va, _mm256_movedup_pd(vb));
        // Swaps x to (xi, xr) and doubles yi, giving (xi yi, xr yi). The addsub below subtracts in
        // the real lane and adds in the imaginary one.
        const __m256d crossed = _mm256_mul_pd(_mm256_permute_pd(va, 0x5), _mm256_permute_pd(vb, 0xF));
        _mm256_storeu_pd(out + 2 * i, _mm256_add_pd(_mm256_loadu_pd(out + 2 * i), _mm256_addsub_pd(direct, crossed)));
    }
    // Takes the value left over by an odd count. ConvolveBand passes B + 1 bins, so 257 bins make
    // 128 vector steps and leave the Nyquist bin to this call.
    multiplyAddPlain(out + 2 * i, x + 2 * i, y + 2 * i, count - i);
}
#endif

void spectrumMultiplyAdd(FftComplex* acc, const FftComplex* a, const FftComplex* b, int count) noexcept
{
#if NUVEL_HAS_AVX2_KERNELS
    if (hasAvx()) {
        spectrumMultiplyAddAvx(acc, a, b, count);
        return;
    }
#endif
    spectrumMultiplyAddPlain(acc, a, b, count);
}

int linearPhaseLatency(double sampleRate) noexcept
{
    // Must stay equal to the latency SetSampleRate computes: N/2 + B = 2048 + 256 = 2304 at factor
    // 1.
    return 2304 * rateFactor(sampleRate);
}

LinearPhaseSplitter::LinearPhaseSplitter()
    : globalListenHistory(kHistoryLength, 0.0),
      plan(kMaxFftSize),
      warpedFrequency(kMaxFftSize / 2 + 1, 0.0),
      hopFade(kMaxHop, 0.0),
      scratch(kMaxFftSize / 2),
      bins(kMaxFftSize / 2 + 1),
      work(kMaxFftSize, 0.0)
{
    for (Channel& ch : channels) {
        ch.inputBlock.assign(2 * kMaxHop, 0.0);
        ch.spectra.assign(static_cast<size_t>(kNumPartitions) * kMaxBins, FftComplex{});
        for (auto& ring : ch.bandOut) ring.assign(kMaxHop, 0.0);
        for (auto& ring : ch.bandLookAhead) ring.assign(kRingLength, 0.0);
        ch.dry.assign(kDryLength, 0.0);
    }
    for (Band& band : bands) {
        for (auto& slot : band.slots) slot.assign(static_cast<size_t>(kNumPartitions) * kMaxBins, FftComplex{});
        band.gainHistory.assign(kHistoryLength, 1.0);
        band.listenHistory.assign(kHistoryLength, 0.0);
    }
    for (auto& acc : accumulators) acc.assign(kMaxBins, FftComplex{});
    for (auto& out : inverseOut) out.assign(2 * kMaxHop, 0.0);
    // Fills the sizes and both tables, which BuildKernel and ConvolveBand read. The kernel slots
    // are still all zero, so a band is silent until BuildKernel has run for it.
    SetSampleRate(48000.0);
}

void LinearPhaseSplitter::SetSampleRate(double rate) noexcept
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    const int factor = rateFactor(sampleRate);
    fftSize = 4096 * factor;
    hop = 256 * factor;
    // B samples pass while a hop is collected, and N/2 more because the kernel's peak sits at its
    // centre tap.
    latency = fftSize / 2 + hop;
    const int half = fftSize / 2;
    for (int i = 0; i < half; ++i) warpedFrequency[i] = std::tan(std::numbers::pi * i / fftSize);
    warpedFrequency[half] = 1e300;  // tan(pi / 2)
    // The i + 1 makes the last weight exactly 1, so the hop ends wholly on the new kernel and the
    // next one continues without a step.
    for (int i = 0; i < hop; ++i) hopFade[i] = 0.5 - 0.5 * std::cos(std::numbers::pi * (i + 1) / hop);
}

void LinearPhaseSplitter::Reset() noexcept
{
    RestartPipeline();
    for (Channel& ch : channels) std::fill(ch.dry.begin(), ch.dry.end(), 0.0);
    dryPos = 0;
}

void LinearPhaseSplitter::RestartPipeline() noexcept
{
    for (Channel& ch : channels) {
        std::fill(ch.inputBlock.begin(), ch.inputBlock.end(), 0.0);
        std::fill(ch.spectra.begin(), ch.spectra.end(), FftComplex{});
        for (auto& ring : ch.bandOut) std::fill(ring.begin(), ring.end(), 0.0);
        for (auto& ring : ch.bandLookAhead) std::fill(ring.begin(), ring.end(), 0.0);
    }
    for (Band& band : bands) {
        std::fill(band.gainHistory.begin(), band.gainHistory.end(), 1.0);
        std::fill(band.listenHistory.begin(), band.listenHistory.end(), 0.0);
        band.isActive = false;
        // kNever is half of INT64_MIN, so subtracting it from a sample count does not overflow.
        band.lastActiveSample = kNever;
    }
    std::fill(globalListenHistory.begin(), globalListenHistory.end(), 0.0);
    for (auto& acc : accumulators) std::fill(acc.begin(), acc.end(), FftComplex{});
    for (auto& out : inverseOut) std::fill(out.begin(), out.end(), 0.0);
    std::fill(scratch.begin(), scratch.end(), FftComplex{});
    hopCounter = 0;
    ringIndex = 0;
    historyPos = 0;
    rebuildStart = 0;
    sampleCounter = 0;
}

void LinearPhaseSplitter::BuildKernel(int bandIndex, int slot, double loHz, double hiHz) noexcept
{
    const int n = fftSize;
    const int half = n / 2;
    const double top = 0.49 * sampleRate;
    const double wl = std::tan(std::numbers::pi * std::clamp(loHz, 20.0, top) / sampleRate);
    const double wh = std::tan(std::numbers::pi * std::clamp(hiHz, 20.0, top) / sampleRate);
    for (int i = 0; i <= half; ++i) {
        const double w = warpedFrequency[i];
        // The fourth powers overflow to infinity near Nyquist; the quotients then still come out as 1 and 0.
        const double ql = (w / wl) * (w / wl), qh = (w / wh) * (w / wh);
        const double lo4 = ql * ql, hi4 = qh * qh;
        // Infinity over infinity would be NaN, hence the test. At the low edge lo4 is 1 and the
        // result 0.5, the -6 dB point of a Linkwitz-Riley filter.
        const double highPass = std::isinf(lo4) ? 1.0 : lo4 / (lo4 + 1.0);
        // A zero imaginary part makes the response symmetric about sample 0, which is what gives
        // linear phase once it is centred.
        bins[i] = FftComplex(highPass / (hi4 + 1.0), 0.0);
    }
    RealFft::Inverse(plan, bins.data(), work.data(), n, scratch.data());

    // Centre the zero-phase response at N/2 and fade its outer eighths; 1 / (2 N B) undoes the unscaled design
    // inverse (N) and the unscaled partition forward and output inverse (2B).
    const double scale = 1.0 / (2.0 * n * hop);
    // For N = 4096 the window is 1 up to 1536 taps from the centre and falls over the next 512,
    // reaching 0 at tap 0, where d is 2048.
    const double flat = 3.0 * n / 8.0;
    const double taper = n / 8.0;
    Band& band = bands[bandIndex];
    FftComplex* partitions = band.slots[slot].data();
    // Borrowed as a work buffer; ConvolveBand writes it anew before reading it.
    std::vector<double>& block = inverseOut[1];
    for (int k = 0; k < kNumPartitions; ++k) {
        for (int i = 0; i < hop; ++i) {
            const int p = k * hop + i;
            const double d = std::fabs(static_cast<double>(p - half));
            const double window = d <= flat ? 1.0 : 0.5 + 0.5 * std::cos((d - flat) * std::numbers::pi / taper);
            // The rotation by N/2 brings the peak from index 0 to tap N/2: p = 2048 reads work[0]
            // when N is 4096.
            block[i] = window * work[(p + half) % n] * scale;
        }
        // With B taps and B zeros, a circular product of length 2B wraps only into its first half,
        // leaving the last B outputs valid.
        std::fill(block.begin() + hop, block.begin() + 2 * hop, 0.0);
        RealFft::Forward(plan, block.data(), partitions + static_cast<size_t>(k) * kMaxBins, 2 * hop, scratch.data());
    }
    // activeSlot is not touched. A kernel built in the other slot is heard once the caller
    // switches to it; one built in the active slot takes effect at the next ConvolveBand without a
    // fade.
    band.kernelLoHz = loHz;
    band.kernelHiHz = hiHz;
}

void LinearPhaseSplitter::TransformInputs(int numChannels) noexcept
{
    const int count = std::min(numChannels, kNumChannels);
    for (int c = 0; c < count; ++c) {
        Channel& ch = channels[c];
        // Overwrites the oldest spectrum in the ring. The stride is kMaxBins at every rate, as in
        // the kernel slots.
        RealFft::Forward(plan, ch.inputBlock.data(), ch.spectra.data() + static_cast<size_t>(ringIndex) * kMaxBins,
                         2 * hop, scratch.data());
        // The hop just filled becomes the history half of the next block, so this must follow the
        // transform.
        std::copy(ch.inputBlock.begin() + hop, ch.inputBlock.begin() + 2 * hop, ch.inputBlock.begin());
    }
}

void LinearPhaseSplitter::ConvolveBand(int bandIndex, int numChannels, bool isCrossfading) noexcept
{
    const int count = std::min(numChannels, kNumChannels);
    const int numBins = hop + 1;
    Band& band = bands[bandIndex];
    const int numSlots = isCrossfading ? 2 : 1;
    for (int c = 0; c < count; ++c) {
        Channel& ch = channels[c];
        for (int s = 0; s < numSlots; ++s) {
            // Pass 0 is the active kernel, pass 1 the one being faded out.
            const FftComplex* kernel = band.slots[s == 0 ? band.activeSlot : 1 - band.activeSlot].data();
            FftComplex* acc = accumulators[s].data();
            std::fill(acc, acc + numBins, FftComplex{});
            for (int k = 0; k < kNumPartitions; ++k) {
                // Partition k meets the input from k hops ago. Adding 16 keeps the index from
                // going negative: ringIndex 2 and k 5 give slot 13.
                const int slot = (ringIndex - k + kNumPartitions) % kNumPartitions;
                spectrumMultiplyAdd(acc, ch.spectra.data() + static_cast<size_t>(slot) * kMaxBins,
                            kernel + static_cast<size_t>(k) * kMaxBins, numBins);
            }
            RealFft::Inverse(plan, acc, inverseOut[s].data(), 2 * hop, scratch.data());
        }
        double* out = ch.bandOut[bandIndex].data();
        // Skips the first B samples, which hold the wrapped part of the circular convolution.
        const double* fresh = inverseOut[0].data() + hop;
        if (isCrossfading) {
            const double* old = inverseOut[1].data() + hop;
            // Both outputs come from the same input spectra and kernels with the same centre, so
            // they line up in time during the fade.
            for (int i = 0; i < hop; ++i) out[i] = old[i] + hopFade[i] * (fresh[i] - old[i]);
        } else {
            std::copy(fresh, fresh + hop, out);
        }
    }
}

}  // namespace nuvel
