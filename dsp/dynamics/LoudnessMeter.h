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

#include <cstdint>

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

    // Per channel: the K-weighting shelf, then its high-pass.
    Section filters[2][2];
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
    void Push(const double* samples, int channels) noexcept;
    // Closes a 100 ms block; called by Push.
    void EndBlock() noexcept;
    // Empties the block ring and starts a new block, keeping the filters, what was learnt and gainTick.
    void RestartBlocks() noexcept;
};

}  // namespace nuvel
