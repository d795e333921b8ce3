#pragma once
// NoiseReductionBins: the noise-reduction engine's per-bin loops over plain arrays (no state, no allocation; any
// thread). Each has a plain form, the reference, and on x86-64 an AVX2 form compiled from the same source, so
// that its loops run four bins at a time where the processor has it (see dsp/core/CpuFeatures.h). Neither form fuses
// a multiply with an add and every bin's operations keep their order, so both give the same values bit for bit.
// Outputs may not overlap inputs unless a kernel updates an array in place (the first argument named so).

#include <cstdint>

namespace nuvel {

struct NoiseReductionBins {
    // out[k] = (|first[k]|^2 + |second[k]|^2) weight, the spectra interleaved (re, im); second may be null.
    void (*powers)(double* out, const double* first, const double* second, double weight, int n) noexcept;
    // out = a b.
    void (*product)(double* out, const double* a, const double* b, int n) noexcept;
    // The window means of a running total: out[k] = (cumSum[hi[k] + 1] - cumSum[lo[k]]) / width[k]; the powers'
    // form first takes what rounding left below 0 as 0.
    void (*windowMeans)(double* out, const double* cumSum, const int32_t* lo, const int32_t* hi,
                        const double* width, int n) noexcept;
    void (*windowMeanPowers)(double* out, const double* cumSum, const int32_t* lo, const int32_t* hi,
                             const double* width, int n) noexcept;
    // In place: level = keep level + (1 - keep) in.
    void (*follow)(double* level, const double* in, double keep, int n) noexcept;
    // In place: the running sub-window minimum (restarted at the level when isFirst) and the minimum with the
    // stored sub-windows'.
    void (*minima)(double* subMin, double* minDb, const double* level, const double* storedMin, bool isFirst,
                   int n) noexcept;
    // In place: presence = 0.2 presence + 0.8 [level more than 6 dB over the minimum].
    void (*presence)(double* presence, const double* level, const double* minDb, int n) noexcept;
    // In place: the noise's presence-weighted average, bounded by the minimum (m .. 4 m) and by its rise.
    void (*noise)(double* noise, const double* presence, const double* minPower, const double* smoothPower,
                  double beta, double rise, int n) noexcept;
    // In place: the fast level follows smoothDb; the held level sinks by drop dB and takes the fast one while voiced.
    void (*fastAndHeld)(double* fastDb, double* holdDb, const double* smoothDb, double keep, double drop,
                        bool isVoiced, double floorDb, int n) noexcept;
    struct TargetSettings {
        double threshold, room, floorOffset, absence, topCut, reduction;
        bool isRoomOn;
    };
    // target = -reduction smoothstep(clamp((gate - fast) / 6)) (1 - topCut topWeight), the gate from the noise,
    // the threshold, the held level under Room and the voice's absence.
    void (*gainTargets)(double* target, const double* noiseDb, const double* holdDb, const double* fastDb,
                        const double* topWeight, const TargetSettings& settings, int n) noexcept;
    // next[i] = max(span[i], span[i + half]), i < n; out[i] = max(span[first[i]], span[second[i]]).
    void (*spanMaxima)(double* next, const double* span, int half, int n) noexcept;
    void (*pairMaxima)(double* out, const double* span, const int32_t* first, const int32_t* second, int n) noexcept;
    // In place: the gains in dB move toward their targets, deeper or lifting, and settle at 0 within 1e-9 dB.
    void (*smoothGains)(double* smoothDb, const double* targetDb, double deeper, double lifting, int n) noexcept;
    // The overlap-add of one frame of n samples that moves on by hop: out (hop values) = overlap + window frame
    // scale for the first hop samples, the rest likewise to the front of overlap, its last hop values 0.
    void (*overlapAdd)(double* overlap, double* out, const double* window, const double* frame, double scale, int n,
                       int hop) noexcept;
};

// The AVX2 forms where hasAvx2Fma(), else the plain ones.
const NoiseReductionBins& noiseReductionBins() noexcept;
const NoiseReductionBins& noiseReductionBinsPlain() noexcept;
// Only where hasAvx2Fma().
const NoiseReductionBins& noiseReductionBinsAvx2() noexcept;

}  // namespace nuvel
