#pragma once

// HembraFinder: HEMBRA's Find. On every idle tick while Find is on it analyses the dry input the engine leaves
// in its Find ring, counts the narrow peaks that stand out of their surroundings and are not harmonics of a
// voice, and twice a second turns the most persistent of them into cuts by writing the cut parameters itself:
//
//   Find ring --> SpectrumAnalyzer (8192 points, 512 levels 10 Hz .. 30 kHz, 1/12 octave)
//     --> Accumulate: local maxima >= threshold over their +-1/2 octave surroundings, not voice harmonics
//         --> hits and surrounding levels per point
//     --> every 0.5 s ChoosePeaks: keep / hand over / reject Find's cuts, RankCandidates, match, release,
//         place (Freq, Width 0.25, a line 4.77 dB over the surroundings, On)
//
// Cuts the user moved belong to the user; cuts the user switched off keep Find away from their frequency for
// the rest of the run; cuts whose peak is no longer present are switched off again. The same tick fills the
// spectrum message and the 34-float cut state message for the page.
//
// User-interface thread only; Run allocates only when the rejected list grows.

#include <cstdint>
#include <vector>

#include "dsp/spectral/SpectrumAnalyzer.h"
#include "plugins/hembra/HembraEngine.h"

namespace nuvel {

// The plug-in's parameters as Find reads and writes them (indices of the plug-in's parameter list).
class HembraFindParams {
public:
    static constexpr int kFindSensitivity = 2;  // 0..100 %
    static constexpr int kFind = 7;
    static constexpr int kFirstCut = 9;  // cut c (0..7) field f at kFirstCut + 6 c + f
    enum CutField { kOn, kFreq, kWidth, kLine, kLevel, kAbove, kNumCutFields };
    static constexpr int CutParam(int cut, CutField field) { return kFirstCut + kNumCutFields * cut + field; }

    // The parameter's value in its own units.
    virtual double Value(int index) const = 0;
    // The plug-in's own write: rounded to the parameter's step, clamped, the host told, the page updated.
    virtual void SetFromPlugin(int index, double value) = 0;

protected:
    ~HembraFindParams() = default;
};

struct FindCandidate {
    double frequencyHz = 0.0;
    double levelDb = 0.0;  // mean surrounding level at its hits + 4
};

struct HembraFindRecord {
    bool isPlaced = false;
    double frequencyHz = 0.0, widthOct = 0.0, lineMode = 0.0, levelDb = 0.0, aboveDb = 0.0;
};

class HembraFinder {
public:
    static constexpr int kNumPoints = SpectrumAnalyzer::kNumPoints;
    static constexpr int kNumCuts = HembraEngine::kNumCuts;
    static constexpr int kStateFloats = 34;
    static constexpr int kStateCtrlTag = 1;  // the cut state message: control tag 1, message tag 2
    static constexpr int kStateMsgTag = 2;

    HembraFinder();

    // One idle tick at monotonic time nowSeconds. Returns true when a spectrum was analysed (Find on or page
    // open): SpectrumMessage() then holds the message to send. sampleRate not positive counts as 48000.
    bool Run(HembraFindParams& params, HembraEngine& engine, double nowSeconds, bool isPageOpen, double sampleRate);

    // The next Run starts a new Find run when Find is on (a state restore asked for one).
    void Restart() noexcept { mIsRunning = false; }

    // Counts the accepted peaks of one spectrum of kNumPoints dB values.
    void Accumulate(const float* spectrum);
    // Whether the peak at `point` is a harmonic of a voice fundamental (70..500 Hz), judged from the peak flags
    // of the latest Accumulate.
    bool IsVoiceHarmonic(const float* spectrum, int point, double pointsPerOctave) const;
    // The most persistent peaks away from the occupied frequencies, best first, at most freeSlots of them.
    std::vector<FindCandidate> RankCandidates(const std::vector<double>& occupiedHz, int freeSlots) const;
    void ChoosePeaks(HembraFindParams& params);
    void PlaceCut(HembraFindParams& params, int cut, const FindCandidate& candidate);

    // The cut state message: the find state as the page sees it, the number of cuts Find holds, then per cut
    // {cut peak, band level peak, line, surrounding level} taken from the engine (which restarts the peaks).
    void FillStateBlock(float* out, bool isFindOn, HembraEngine& engine) const;

    const SpectrumBlock& SpectrumMessage() const noexcept { return mSpectrumBlock; }
    int FindState() const noexcept { return mFindState; }
    int CountedFrames() const noexcept { return mCountedFrames; }
    const HembraFindRecord& Record(int cut) const noexcept { return mRecords[cut]; }

private:
    int PointOf(double hz) const noexcept;
    double FrequencyOf(int point) const noexcept;

    SpectrumAnalyzer mAnalyzer;
    SpectrumBlock mSpectrumBlock{1};
    int32_t mCountedFrames = 0;
    int32_t mMaxNewCuts = 3;
    double mProminenceThresholdDb = 5.0;
    double mPresenceFraction = 0.10;
    std::vector<double> mHits, mSurroundSums;
    std::vector<uint8_t> mPeakFlags;
    bool mIsRunning = false;
    double mLastChooseSeconds = 0.0;
    int32_t mFindState = 0;  // 0 off, 1 listening, 2 marked, 3 nothing rings
    std::vector<double> mRejectedHz;
    HembraFindRecord mRecords[kNumCuts];
};

}  // namespace nuvel
