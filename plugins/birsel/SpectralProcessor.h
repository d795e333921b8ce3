#pragma once

// SpectralProcessor: the short-time spectral engine of the resonance suppressor. Every hop (N / 4 samples) it
// takes the N newest samples of its owner's input rings and cuts the bins that stick out:
//
//   rings --N newest (Mid/Side: (L+R)/2, (L-R)/2)--> periodic Hann --> real FFT --> power per bin
//     --> per detection row (one when linked, one per channel otherwise):
//         average spectrum (160 ms, run-in after silence or onsets)
//         --> peak stage on the average, collected peaks on the frame, persistence stage   (Resonance)
//             or the wide-envelope stage                                                   (Smooth)
//         --> threshold and press stage (level-dependent)        --> target reduction in dB per bin
//         --> attack / release in time --> max then mean over +-1/24 octave, <= Depth --> final reduction
//   spectrum x 10^(-R/20) --> inverse FFT x Hann / (1.5 N) --> overlap-add ring (32768 per channel)
//
// The analysis and synthesis windows at hop N / 4 sum to unity, so with no reduction the overlap-add ring
// holds the input delayed by N samples. Identical channels in Stereo mode are analysed and resynthesised once,
// which keeps both outputs bit-identical. A picture frame (256 bands, 20 Hz .. 20 kHz: input level in dB
// re a full-scale sine, reduction in dB) is written on request.
//
// Everything is allocated by the constructor for 16384-point frames; Configure, Reset and ProcessFrame never
// allocate and may run on the audio thread. All arithmetic is in double precision.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dsp/spectral/FftPlan.h"

namespace nuvel {

struct SensitivityNode {
    double freqHz = 1000.0;
    double sensDb = 0.0;
    double q = 1.0;

    bool operator==(const SensitivityNode&) const = default;
};

// The per-frame record the owner builds from its smoothed settings.
struct FrameSettings {
    double depth = 6.0;            // maximum reduction, dB
    double selectivity = 7.0;      // prominence at which cutting starts, dB
    double width = 0.8;            // neighbourhood width, octaves
    double attackMs = 4.47;
    double releaseMs = 224.0;
    double focusLow = 1000.0;      // Hz
    double focusHigh = 10000.0;    // Hz
    double averageTimeMs = 160.0;
    double innerFraction = 1.0 / 3.0;
    double weightExponent = 0.5;
    double speed = 0.5;            // 0..1
    double persistenceOffset = -2.0;
    bool smoothMode = false;
    double persistenceTimeMs = 200.0;
    bool runPersistenceStage = true;
    double riseMs = 1200.0;
    double fallMs = 600.0;
    bool persistenceUsesSelectivity = false;
    double persistenceRampDb = 3.0;
    double deviationMs = 60.0;
    double correlationHigh = 0.92;
    double correlationLow = 0.70;
    bool thresholdOn = false;
    bool pressHard = false;
    double thresholdDb = -80.0;
    double pressDb = 0.0;
    SensitivityNode nodes[4] = {{1000.0, 0.0, 1.0}, {2500.0, 0.0, 1.0}, {5000.0, 0.0, 1.0}, {10000.0, 0.0, 1.0}};
    double lowEdge = 200.0;
    int32_t lowOrder = 0;          // 0, 2, 4 or 8
    double highEdge = 16000.0;
    int32_t highOrder = 0;
};

// The cut for a prominence p (dB) at selectivity s and depth d: a smoothstep from s - 3 to s + 3 dB that
// scales the whole prominence, then a soft ceiling at d with a knee of min(d, 1) dB.
double shapeReduction(double prominence, double selectivity, double depth) noexcept;

class SpectralProcessor {
public:
    static constexpr int kMaxFrameSize = 16384;
    static constexpr int kMaxBins = kMaxFrameSize / 2 + 1;
    static constexpr int kOlaSize = 32768;
    static constexpr int kNumBands = 256;
    static constexpr int kDisplayFloats = 2 * kNumBands;

    // Allocates everything; then Configure(2048, 48000, 0).
    SpectralProcessor();

    // size clamped to 64 .. 16384 (a power of two: the nearest one at or below), then Reset. No allocation.
    void Configure(int size, double fs, int stereoMode) noexcept;
    void Reset() noexcept;

    // One frame over rings[c][(newest - N + 1 .. newest) & mask]; channels 1 or 2; display null or 512 floats.
    void ProcessFrame(const double* const* rings, int mask, int64_t newest, int channels,
                      const FrameSettings& settings, float* display) noexcept;

    // The picture of a frame left unprocessed while the owner rests: the input's averaged spectrum and no
    // reduction. It moves the averages and nothing else learnt; the owner configures the processor again before
    // it processes.
    void PictureFrame(const double* const* rings, int mask, int64_t newest, int channels,
                      const FrameSettings& settings, float* display) noexcept;

    // The persistent prominence maps of `from`, resampled onto this processor's bins.
    void CarryPersistentMaps(const SpectralProcessor& from) noexcept;

    // dst[j] = max of src over j +- halfWidth[j] (cut to the valid bins). Linear in the bin count.
    void slidingBinMaximum(const double* src, double* dst) noexcept;

    // Marks every row as fully run in (after the owner's pre-roll).
    void MarkRunIn() noexcept;
    void SetCurveSnap() noexcept { curveSnap = true; }

    int FrameSize() const noexcept { return frameSize; }
    int Hop() const noexcept { return hop; }
    int Bins() const noexcept { return bins; }
    int StereoMode() const noexcept { return stereoMode; }
    double SampleRate() const noexcept { return sampleRate; }
    // The overlap-add output ring of a channel (kOlaSize entries); the owner reads and clears it.
    double* OlaRing(int channel) noexcept { return olaRing[channel].data(); }
    // The sensitivity curve in force (dB per bin) and whether it is idle (flat and settled).
    const double* CurveDb() const noexcept { return curveCurrent.data(); }
    bool CurveIdle() const noexcept { return curveFlat && curveSettled; }

private:
    // Lets a test run one detection stage on spectra it lays out itself.
    friend struct SpectralProcessorStageProbe;

    struct Collected {
        int32_t bin;
        double prominence;
    };
    // A bin's two sides for the persistence stage's lines: left l0 .. l1, right r0 .. r1 (used when both lie
    // beside the bin), the span between their mean log frequencies (at least 1e-9) and the bin's distance
    // above each.
    struct SideRange {
        int32_t l0 = 0, l1 = 0, r0 = 0, r1 = 0;
        bool isUsed = false;
        double logSpan = 1e-9, leftOffset = 0.0, rightOffset = 0.0;
    };

    struct Analysis {
        int analysed, rows;  // channels transformed (one for identical ones); detection rows
    };
    // The windowed power spectrum of each analysed channel (a linked pair's maximum in row 0) and each one's
    // class in cls: 0 normal, 1 silent, 2 onset. channels 1 or 2.
    Analysis AnalyseInput(const double* const* rings, int mask, int64_t newest, int channels, int* cls) noexcept;
    // Per band: the averaged input level and, withReduction, the final reduction over the rows.
    void WritePicture(float* display, int rows, bool withReduction) const noexcept;
    void UpdateSensitivityCurve(const FrameSettings& s, double hopMs) noexcept;
    double FocusWeight(double logHz, const FrameSettings& s) const noexcept;
    // Octaves outside the frame's focus range (focusLowLog .. focusHighLog, from the settings once per frame).
    double FocusDistance(double logHz, const FrameSettings&) const noexcept
    {
        if (logHz < focusLowLog) return focusLowLog - logHz;
        if (logHz > focusHighLog) return logHz - focusHighLog;
        return 0.0;
    }

    // The detection stages (one row of a normal frame).
    void DetectPeaks(int row, const FrameSettings& s, double rampWeightNow, bool collecting) noexcept;
    void PersistenceStage(int row, const FrameSettings& s, double hopMs, bool restart) noexcept;
    void SmoothModeStage(int row, const FrameSettings& s, double hopMs, bool restart) noexcept;
    void ThresholdPressStage(int row, const FrameSettings& s) noexcept;

    int32_t frameSize = 2048;
    int32_t hop = 512;
    int32_t bins = 1025;
    double sampleRate = 48000.0;
    double reference = 1.0;
    int32_t stereoMode = 0;
    int32_t numRowsUsed = 1;  // rows of the last frame (1 linked, 2 separate)
    double focusLowLog = 0.0, focusHighLog = 0.0;

    FftPlan plan;
    std::vector<double> window;
    std::vector<double> timeWork;
    std::vector<FftComplex> complexWork;

    std::vector<double> logFreq;
    std::vector<int32_t> halfWidth;
    std::vector<double> prefixA, prefixB, prefixC;  // prefix sums of the stages and the final spreading
    std::vector<double> dbWork, deviation, peakMap, slideOut;
    std::vector<int32_t> queue;  // sliding maximum's index queue
    std::vector<int32_t> bandLow, bandHigh;

    std::vector<FftComplex> spectrum[2];
    std::vector<double> olaRing[2];
    std::vector<double> power[2];

    std::vector<double> average[2];
    std::vector<double> target[2];
    std::vector<double> smoothedReduction[2];
    std::vector<double> finalReduction[2];
    std::vector<double> persistentProminence[2];
    std::vector<double> previousDeviation[2];
    std::vector<double> smoothEnvelope[2];
    bool abnormalBefore[2] = {true, true};
    int32_t rampFrames[2] = {0, 0};
    bool persistenceHasPrevious[2] = {false, false};
    bool smoothHasPrevious[2] = {false, false};
    double changeAmount[2] = {0.0, 0.0};

    bool firstFrame = true;
    int64_t frameCounter = 0;
    double rampWeight = 0.0;

    // The peaks of the spectrum a detection works on, one array per field (plugins/birsel/PeakFit.h).
    std::vector<int32_t> peakBin;
    std::vector<double> peakLogFreq, peakLevelDb, peakWeight, peakCos, peakSin;
    int32_t numPeaks = 0;
    // Values per bin worked out when a frame first asks for them and kept while what they are made of stands
    // still: an entry is valid where its stamp is the cache's.
    struct BinCache {
        std::vector<double> first, second;
        std::vector<uint32_t> stamps;
        uint32_t stamp = 1;

        void Allocate()
        {
            first.assign(kMaxBins, 0.0);
            second.assign(kMaxBins, 0.0);
            stamps.assign(kMaxBins, 0u);
        }
        void Invalidate() noexcept
        {
            if (++stamp == 0) {
                std::fill(stamps.begin(), stamps.end(), 0u);
                stamp = 1;
            }
        }
        // Whether bin's entry is valid; if not, it counts as valid from now on (the caller fills it).
        bool Take(int bin) noexcept
        {
            if (stamps[bin] == stamp) return true;
            stamps[bin] = stamp;
            return false;
        }
    };
    // Each bin's cos and sin of angleScale (logFreq - logFreq[angleFirst]).
    BinCache angles;
    double angleScale = 0.0;
    int32_t angleFirst = -1;
    // Each bin's FocusWeight (in first) for the focus range focusCacheLow .. focusCacheHigh.
    BinCache focusWeights;
    double focusCacheLow = 0.0, focusCacheHigh = -1.0;
    double FocusWeightAt(int bin, const FrameSettings& s) noexcept
    {
        if (!focusWeights.Take(bin)) focusWeights.first[bin] = FocusWeight(logFreq[bin], s);
        return focusWeights.first[bin];
    }
    std::vector<Collected> collected;
    int32_t numCollected = 0;
    std::vector<SideRange> sideRanges;
    double sideRangesAp = 0.0, sideRangesAi = 0.0;  // the widths they were made for
    int32_t sideRangesBins = 0;

    // Sensitivity curve.
    bool hasCurveCache = false;
    SensitivityNode cachedNodes[4];
    double cachedLowEdge = 0.0, cachedHighEdge = 0.0;
    int32_t cachedLowOrder = 0, cachedHighOrder = 0;
    std::vector<double> curveTarget, curveCurrent, curveGain;
    bool curveSnap = true;
    bool curveSettled = false;
    bool curveFlat = true;

    std::vector<double> linkedGain;
    bool channelsIdentical = false;
};

}  // namespace nuvel
