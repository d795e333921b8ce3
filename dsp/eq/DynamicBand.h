#pragma once

// Dynamic bands: a per-band level detector on the side-chain and a gain computer that turn an equaliser band
// into a level-dependent cut or boost.
//
//   side L,R --(Channel: L, R, both, (L+R)/2, (L-R)/2)--> band-pass at the band's frequency (SVF)
//            --> p = (bp^2 + quadrature^2) / 2 --> fast (5 ms) and slow (300 ms) power
//            --> amount target (L - T) / 12 in [0, 1] --> attack/release one-pole --> amount x Range x Scale dB
//
// The threshold is absolute, or rides on the band's own 300 ms level with Auto Thresh. Auto Times picks a
// fast attack and a release that grows up to three times its base while the band stays busy. Levels are in
// dB power; non-finite side-chain samples are read as 0 and the logarithms carry a floor of 1e-24, so
// silence reads about -240 dB. Per sample and band; no allocation. Audio thread.

#include <cstdint>
#include <limits>

#include "dsp/eq/EqSettings.h"

namespace nuvel {

// The per-processor constants the detector reads. The channel processor sets them when it is prepared;
// `scale` is the settings' Scale clamped to [0, 2].
struct DynamicDetectorParams {
    double sampleRate = 48000.0;
    double scale = 1.0;
    double fastCoef = 0.0;      // exp(-1 / (0.005 fs)): 5 ms power smoothing
    double slowCoef = 0.0;      // exp(-1 / (0.3 fs)): 300 ms power smoothing
    double holdRiseCoef = 0.0;  // exp(-1 / (0.5 fs)): automatic release lengthens over 0.5 s
    double holdFallCoef = 0.0;  // exp(-1 / (2 fs)): and recovers over 2 s

    // Sets the rate and the four coefficients (each 0 when the rate is not positive).
    void Prepare(double sampleRateHz) noexcept;
};

struct DynamicBand {
    static constexpr int kNumDetectorChannels = 2;

    // Per detector channel: state-variable band-pass coefficients and states, smoothed powers.
    double k[kNumDetectorChannels] = {};
    double a1[kNumDetectorChannels] = {};
    double a2[kNumDetectorChannels] = {};
    double a3[kNumDetectorChannels] = {};
    double ic1[kNumDetectorChannels] = {};
    double ic2[kNumDetectorChannels] = {};
    double fastLevel[kNumDetectorChannels] = {};
    double slowLevel[kNumDetectorChannels] = {};

    double amount = 0.0;         // smoothed dynamic amount, 0..1
    double hold = 0.0;           // program state of the automatic release, 0..1
    double dynamicGainDb = 0.0;  // amount x scaled Range
    double timeSamples = 0.0;    // last time constant in samples
    double timeCoef = 0.0;       // exp(-1 / timeSamples)

    // Shared by the band's design and its detector: the exponentials of the last smoothed logarithms of
    // frequency and Q. The logarithms start as not-a-number so the first use computes.
    double lnFreqCache = std::numeric_limits<double>::quiet_NaN();
    double freqCache = 0.0;
    double lnQCache = std::numeric_limits<double>::quiet_NaN();
    double qCache = 0.0;
    // What the detector filter was last set for (not-a-number: nothing yet): the same again leaves it as it is.
    double filterFreq = std::numeric_limits<double>::quiet_NaN();
    double filterQ = std::numeric_limits<double>::quiet_NaN();
    double filterRate = std::numeric_limits<double>::quiet_NaN();

    // Clears filter states, levels, amount, hold and dynamic gain; the time constant and the caches
    // survive (they are refreshed on first use). No allocation.
    void Reset() noexcept;
    // exp(lnFreq) through the cache.
    double FreqFromLog(double lnFreq) noexcept;
    // exp(lnQ) through the cache.
    double QFromLog(double lnQ) noexcept;
};

// Recomputes the detector band-pass for a band at freq Hz and quality q (Q limited to [0.3, 40], frequency
// to 0.45 fs). Both detector channels get the same coefficients. Once per control block; the frequency, Q and
// rate of the last call again keep the coefficients of that call.
void setDetectorFilter(DynamicBand& dynamicState, double freq, double q, double fs) noexcept;

// One side-chain sample pair through one band's detector and gain computer; updates dynamicGainDb.
// `band` is the clamped band settings; `active` is false when the band should let go (amount decays to 0).
void detectBand(const DynamicDetectorParams& processor, const EqBandSettings& band, DynamicBand& dynamicState,
                bool active, double sideL, double sideR) noexcept;

// An active band's detector: its clamped settings and its state.
struct ActiveDetector {
    const EqBandSettings* band = nullptr;
    DynamicBand* state = nullptr;
};

// Work arrays of detectActiveBands, kept by the caller (too large for the audio thread's stack).
struct DetectorScratch {
    static constexpr int kChunk = 64;
    static constexpr int kMaxLanes = kNumEqBands * DynamicBand::kNumDetectorChannels;
    // The chunk's detector inputs by channel kind (left, right, mid, side), read finite.
    double input[4][kChunk];
    // The detector channels' fast and slow powers four channels to a group, sample by sample.
    alignas(32) double laneFast[kMaxLanes / 4][kChunk][4];
    alignas(32) double laneSlow[kMaxLanes / 4][kChunk][4];
    double levelDb[kNumEqBands][kChunk];
    double slowDb[kNumEqBands][kChunk];
    double target[kNumEqBands];
    double expIn[kNumEqBands];
    double expOut[kNumEqBands];
    int expOwner[kNumEqBands];
    // The four-band form's gain computers and amount states, band by band.
    alignas(32) double threshold[kNumEqBands];
    alignas(32) double range[kNumEqBands];
    alignas(32) double attackSamples[kNumEqBands];
    alignas(32) double releaseMs[kNumEqBands];
    alignas(32) double autoThresh[kNumEqBands];  // all bits set where on
    alignas(32) double autoTimes[kNumEqBands];   // all bits set where on
    alignas(32) double amount[kNumEqBands];
    alignas(32) double hold[kNumEqBands];
    alignas(32) double timeSamples[kNumEqBands];
    alignas(32) double timeCoef[kNumEqBands];
    alignas(32) double expCandidate[kNumEqBands];  // -1 / time constant, wanted where it changed
};

// detectBand with active set for up to kNumEqBands bands over count side-chain samples: the same steps in the same
// order for each band, with the levels' logarithms and the time constants' exponentials taken through the array
// kernels (ExpKernels, LogKernels), and a threshold riding on the slow level read through the logarithm of the two
// levels' quotient, which agree with the per-sample form to rounding.
void detectActiveBands(const DynamicDetectorParams& processor, const ActiveDetector* detectors, int numDetectors,
                       const double* sideL, const double* sideR, int count, DetectorScratch& scratch) noexcept;
// Its two forms, which detectActiveBands picks from at run time: band after band and sample by sample in plain code
// (the reference), or the detector channels and the amounts four at a time in AVX without fused multiply-add, the
// same bits (only where hasAvx()).
void detectActiveBandsPlain(const DynamicDetectorParams& processor, const ActiveDetector* detectors, int numDetectors,
                            const double* sideL, const double* sideR, int count, DetectorScratch& scratch) noexcept;
void detectActiveBandsAvx(const DynamicDetectorParams& processor, const ActiveDetector* detectors, int numDetectors,
                          const double* sideL, const double* sideR, int count, DetectorScratch& scratch) noexcept;

}  // namespace nuvel
