#pragma once

// LoudnessMeter: the loudness of a plug-in's input after ITU-R BS.1770 (K-weighting, 400 ms windows, an
// absolute gate at -55 LUFS, a relative gate 10 LU below the ungated level) over a memory that fades with a
// 20 s time constant once ten seconds have been heard, turned into the gain in dB that would bring the input to
// -24 LUFS, limited to +-24 dB and smoothed with 50 ms.
//
//   per channel (<= 2): x --shelf--> --high-pass--> y^2 --mean over channels--> 100 ms block
//   per block: mean of the last four blocks --gates, histogram of 320 x 0.25 LU--> targetDb
//   per sample: smoothedDb += (targetDb - smoothedDb) smoothingCoeff
//
// The blocks start with the sound: after a reset, and after a window the absolute gate turned away, the meter
// waits for a sample that is not silence (its K-weighted energy at the gate's level or above); when 1 ms or more
// of silence came before it, the blocks and the window start again there, as after a reset. Windows that
// straddle a phrase's start would otherwise pass the gate with the silence averaged in, and a phrase would read
// quieter the more silence came before it, by an amount that depends on where the phrase falls in a block.
// Material whose windows all pass the absolute gate is measured window by window as above.
//
// Users feed it sample by sample with Push and read smoothedDb (and gainTick, which counts 0..15, to
// recompute their gains every 16th sample) directly. Neither Reset nor Prepare forgets the learnt level; only a
// new meter starts from nothing. Plain data inside its user; no allocation; user's audio thread.

#include <cmath>
#include <cstdint>

#include "dsp/core/Sse2Lanes.h"

namespace nuvel {

struct LoudnessMeter {
    static constexpr int kHistogramBins = 320;

    // b0, b1, b2, a1, a2, s1, s2.
    struct Section {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;
    };
    // The two K-weighting sections for a rate above 0: the high shelf (about +4 dB above 1.7 kHz), then the
    // high-pass at 38 Hz whose numerator stays 1, -2, 1. States cleared. Pure.
    static void DesignKWeighting(double rate, Section& shelf, Section& highPass) noexcept;
    // One sample through a section (transposed direct form II).
    static double RunSection(Section& s, double x) noexcept
    {
        const double y = s.b0 * x + s.s1;
        s.s1 = s.b1 * x - s.a1 * y + s.s2;
        s.s2 = s.b2 * x - s.a2 * y;
        return y;
    }

    // The K-weighting's coefficients (the high-pass's numerator is 1, -2, 1 and is not stored) and each
    // channel's states, a channel per lane, so one SSE2 register runs both channels of a section exactly as
    // RunSection runs each.
    double shelfB0 = 1.0, shelfB1 = 0.0, shelfB2 = 0.0, shelfA1 = 0.0, shelfA2 = 0.0;
    double highPassA1 = 0.0, highPassA2 = 0.0;
    alignas(16) double shelfS1[2] = {}, shelfS2[2] = {}, highPassS1[2] = {}, highPassS2[2] = {};
    double blockRing[4] = {};
    double sampleRate = 48000.0;
    int32_t blockLength = 4800;
    int32_t blocksDone = 0;
    double blockEnergy = 0.0;
    int32_t blockSamples = 0;
    bool hasResult = false;
    double integratedPower = 0.0;
    int64_t gatedBlocks = 0;
    double histogramCount[kHistogramBins] = {};
    double histogramEnergy[kHistogramBins] = {};
    double smoothingCoeff = 0.0;  // 0 until prepared: the result stays at 0 dB
    double targetDb = 0.0;
    double smoothedDb = 0.0;
    int32_t gainTick = 0;
    // False while the meter waits for sound: after a reset and after a window the absolute gate turned away.
    bool hasSound = false;
    // Samples of silence heard while waiting, counted up to 1 ms.
    int32_t silentLead = 0;

    // Designs the K-weighting for the rate (not positive or not a number: 48000), block length and smoothing,
    // then Reset. No allocation.
    void Prepare(double rate) noexcept;
    // Clears filter states, the block ring and counters and gainTick, and waits for sound; smoothedDb takes
    // targetDb. Keeps the histogram and the result.
    void Reset() noexcept;
    // One sample frame; at most two of `channels` are measured. A non-finite sample counts as 0.
    void Push(const double* samples, int channels) noexcept
    {
        const double energy = channels >= 2 ? WeighTwo(samples) : channels == 1 ? WeighOne(samples[0]) : 0.0;
        if (!hasSound) WaitForSound(energy);
        if (channels > 0) blockEnergy += energy;
        if (++blockSamples >= blockLength) EndBlock();
        smoothedDb += (targetDb - smoothedDb) * smoothingCoeff;
        if (++gainTick >= 16) gainTick = 0;
    }
    // Both channels' K-weighted energy, averaged (the same signal in two channels reads as loud as in one).
    double WeighTwo(const double* samples) noexcept
    {
#if defined(__SSE2__)
        const __m128d x = lanes::finiteOrZero(_mm_loadu_pd(samples));
        const __m128d s1 = _mm_load_pd(shelfS1), s2 = _mm_load_pd(shelfS2);
        const __m128d shelf = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(shelfB0), x), s1);
        _mm_store_pd(shelfS1, _mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_set1_pd(shelfB1), x),
                                                    _mm_mul_pd(_mm_set1_pd(shelfA1), shelf)), s2));
        _mm_store_pd(shelfS2, _mm_sub_pd(_mm_mul_pd(_mm_set1_pd(shelfB2), x), _mm_mul_pd(_mm_set1_pd(shelfA2), shelf)));
        const __m128d h1 = _mm_load_pd(highPassS1), h2 = _mm_load_pd(highPassS2);
        const __m128d y = _mm_add_pd(shelf, h1);
        _mm_store_pd(highPassS1, _mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_set1_pd(-2.0), shelf),
                                                       _mm_mul_pd(_mm_set1_pd(highPassA1), y)), h2));
        _mm_store_pd(highPassS2, _mm_sub_pd(shelf, _mm_mul_pd(_mm_set1_pd(highPassA2), y)));
        const __m128d squares = _mm_mul_pd(y, y);
        return (lanes::low(squares) + lanes::high(squares)) / 2.0;
#else
        const double y0 = WeighChannel(0, samples[0]), y1 = WeighChannel(1, samples[1]);
        return (y0 * y0 + y1 * y1) / 2.0;
#endif
    }
    double WeighOne(double sample) noexcept
    {
        const double y = WeighChannel(0, sample);
        return y * y;
    }
    // One channel's K-weighted sample, the plain form of a lane of WeighTwo.
    double WeighChannel(int c, double sample) noexcept
    {
        const double x = std::isfinite(sample) ? sample : 0.0;
        const double shelf = shelfB0 * x + shelfS1[c];
        shelfS1[c] = shelfB1 * x - shelfA1 * shelf + shelfS2[c];
        shelfS2[c] = shelfB2 * x - shelfA2 * shelf;
        const double y = shelf + highPassS1[c];
        highPassS1[c] = -2.0 * shelf - highPassA1 * y + highPassS2[c];
        highPassS2[c] = shelf - highPassA2 * y;
        return y;
    }
    // While waiting for sound: counts the silence before it and restarts the blocks where a phrase begins.
    void WaitForSound(double energy) noexcept;
    // Closes a 100 ms block; called by Push.
    void EndBlock() noexcept;
    // Empties the block ring and starts a new block, keeping the filters, what was learnt and gainTick.
    void RestartBlocks() noexcept;
};

}  // namespace nuvel
