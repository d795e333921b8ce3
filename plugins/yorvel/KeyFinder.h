#pragma once
// KeyAnalyzer: listens to a whole song and decides its key and its tuning.
//
//   audio thread: PushSamples --> mono float ring (262144 samples, drops when full)
//   worker: Step --> frame buffer (N ~ 186 ms, hop N / 4) --> AnalyzeFrame: Hann, FFT, magnitude and
//           frequency-median rows (17-frame history), music seconds
//        --> ProcessCentredFrame (8 hops late, 8 frames either side): harmonic / percussive split by medians,
//            transients and drum onsets, interpolated peaks, overtone pruning, persistence, three cents
//            histograms (chroma, tuning, bass), lone-voice frames
//        --> Decide: tuning from the folded histogram, chroma regrouped around it, 24 key scores, commit rules,
//            naming, next guess, sure / drums / lone --> the published KeyResult (under one mutex)
//   UI thread: Snapshot (copy), StartOver (a cleared result now, the reset at the worker's next step)
//
// Generations: StartOver raises the generation at once; the worker publishes only once it has taken that
// reset, so a step that was running on the old evidence cannot bring the old key back under the new one.
//
// Threads: the settings (memory, sensitivity, naming, rate and reset requests) are atomics set from any thread;
// Prepare, Reset and the analysis run on the worker only. Everything is allocated by the constructor; a step
// allocates nothing.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "dsp/spectral/FftPlan.h"
#include "dsp/core/SpscRing.h"

namespace nuvel {

// The verdict the page and the key file see.
struct KeyResult {
    int32_t state = 0; // 0 listening, 1 not sure yet, 2 found
    int32_t root = 0;  // as named
    bool minor = false;
    int32_t relative = 0;
    double cents = 0.0;
    double a4Hz = 440.0;
    bool near440 = false;
    double musicSeconds = 0.0;
    double toGoSeconds = 0.0;
    double margin = 0.0;
    int32_t bestRoot = 0;
    bool bestMinor = false;
    std::array<float, 12> profile{};
    int64_t frames = 0;
    bool lone = false;
    double loneShare = 0.0;
    int32_t nextRoot = 0;
    bool nextMinor = false;
    double lead = 0.0;
    double percussiveShare = 0.0;
    bool sure = false;
    bool drums = false;
    double drumRate = 0.0;
    int32_t keyRoot = 0; // the key naming works from: the committed key when found, else the best
    bool keyMinor = false;
    double bassLean = 0.0;
    bool majorLeads = false;
    std::array<float, 12> bassProfile{};
    int64_t generation = 0; // raised by every StartOver
};

// A peak of a centred frame.
struct SpectralPeak {
    double f1 = 0.0; // Hz, magnitude-ratio estimate
    double f2 = 0.0; // Hz, parabola through the log magnitudes
    double mag = 0.0;
    double weight = 0.0;
    bool keep = false;
    bool persisted = false;
    double maskWeight = 0.0;
    double bassWeight = 0.0;
};

// The minor tonic of a key: the root of a minor key, three semitones below a major one.
constexpr int32_t MinorTonic(int32_t root, bool minor) noexcept { return minor ? root : (root + 9) % 12; }
// The other name of the same notes.
constexpr int32_t RelativeRoot(int32_t root, bool minor) noexcept { return minor ? (root + 3) % 12 : (root + 9) % 12; }

std::array<double, 12> zScore12(const std::array<double, 12>& x) noexcept;
// The shared profile of a mode (tonic first): the mean of the z-scored Krumhansl-Kessler and Temperley profiles.
const std::array<double, 12>& keyProfile(bool minor) noexcept;
// Pearson correlation of the chroma read from root with the mode's profile; 0 without variance.
double scoreKey(const std::array<double, 12>& chroma, int root, bool minor) noexcept;
// Names a result by the Name it value (0 Minor first, 1 Major first, 2 Strongest). Idempotent.
void applyNaming(KeyResult& result, int naming) noexcept;
// The near-440 zone after a frame measuring `cents`: entered at |cents| <= 2, left only above 4.
bool near440After(bool wasNear, double cents) noexcept;
// Whether the bass leans on the major tonic after a frame with `bassLean`: from 0.9 up, until it drops below 0.6.
bool majorLeadsAfter(bool wasLeading, double bassLean) noexcept;

class KeyAnalyzer {
public:
    static constexpr int kRingSize = 262144;
    static constexpr int kMaxFrame = 32768;
    static constexpr int kMaxStoredBins = 1536;
    static constexpr int kHistory = 17;
    static constexpr int kMaxPeaks = 1024;
    static constexpr int kPeakLists = 4;
    static constexpr int kHistogramBins = 1200;
    static constexpr double kSurePercussive = 0.7;
    static constexpr double kDrumRate = 0.5;

    KeyAnalyzer();
    KeyAnalyzer(const KeyAnalyzer&) = delete;
    KeyAnalyzer& operator=(const KeyAnalyzer&) = delete;

    // Audio thread: mixes the first channelCount channels (1 or 2) to mono and stores what fits.
    void PushSamples(const double* const* channels, int channelCount, int frameCount) noexcept;

    // Worker: takes the requests, then analyses the samples written before the call. Returns between frames
    // when stop is set. True when a frame was analysed.
    bool Step(const std::atomic<bool>* stop = nullptr) noexcept;

    // Any thread.
    void SetMemoryLast30(bool isOn) noexcept { mMemoryLast30.store(isOn, std::memory_order_relaxed); }
    void SetSensitivity(double value) noexcept { mSensitivity.store(value, std::memory_order_relaxed); }
    void SetNaming(int value) noexcept { mNaming.store(value, std::memory_order_relaxed); }
    void RequestRate(double rate) noexcept { mPendingRate.store(rate, std::memory_order_release); }
    // UI thread.
    void StartOver() noexcept;
    KeyResult Snapshot() const noexcept;
    int64_t Generation() const noexcept { return mGeneration.load(std::memory_order_acquire); }

    // The analysis set-up (worker; tests read it between steps).
    double Rate() const noexcept { return mRate; }
    int FrameLength() const noexcept { return mN; }
    int Hop() const noexcept { return mHop; }
    int MinBin() const noexcept { return mMinBin; }
    int MaxBin() const noexcept { return mMaxBin; }
    int Lo() const noexcept { return mLo; }
    int Hi() const noexcept { return mHi; }
    // Evidence, for tests and the benchmark (worker side, between steps).
    const std::vector<double>& ChromaHistogram() const noexcept { return mChroma; }
    const std::vector<double>& TuningHistogram() const noexcept { return mTuning; }
    const std::vector<double>& BassHistogram() const noexcept { return mBass; }
    const std::vector<SpectralPeak>& Peaks() const noexcept { return mPeaks; }
    double MusicSeconds() const noexcept { return mMusicSeconds; }
    int64_t FrameCounter() const noexcept { return mFrameCounter; }
    uint64_t Unread() const noexcept { return mRing.Size(); }

    // The pruning and persistence rules on a list of peaks (f1, f2, mag, weights set), against the previous
    // list of f1 values (ascending). Pure; the centred frame runs it on its own list.
    static void PrunePeaks(std::vector<SpectralPeak>& peaks, const std::vector<double>& previous) noexcept;

private:
    struct FrameRecord {
        bool signal = false;
        bool noLowEnd = false;
        double e0 = 0.0, e1 = 0.0, e2 = 0.0, e3 = 0.0;
    };

    void Prepare(double rate) noexcept;
    void Reset() noexcept;
    void AnalyzeFrame() noexcept;
    void ProcessCentredFrame(int c) noexcept;
    void Decide() noexcept;
    void Publish(const KeyResult& result) noexcept;
    KeyResult ClearedResult(int64_t frames) const noexcept;
    double Sensitivity() const noexcept;
    double* MagRow(int slot) noexcept { return mMagRows.data() + size_t(slot) * kMaxStoredBins; }
    double* MedRow(int slot) noexcept { return mMedRows.data() + size_t(slot) * kMaxStoredBins; }
    void AddToHistogram(std::vector<double>& histogram, double hz, double value) noexcept;

    SpscRing<float> mRing{kRingSize};

    std::atomic<bool> mMemoryLast30{false};
    std::atomic<double> mSensitivity{0.5};
    std::atomic<int> mNaming{0};
    std::atomic<double> mPendingRate{0.0};
    std::atomic<bool> mResetRequest{false};

    // Set-up.
    double mRate = 48000.0;
    int mN = 8192;
    int mHop = 2048;
    double mDf = 48000.0 / 8192.0;
    int mMinBin = 8, mMaxBin = 854, mLo = 1, mHi = 864;
    std::vector<double> mWindow;

    // Frame buffer.
    std::vector<float> mFrame;
    int mPosition = 0;
    int mFill = 0;
    int mHopCount = 0;

    FftPlan mPlan{kMaxFrame};
    std::vector<FftComplex> mWork;

    // History.
    std::vector<double> mMagRows;
    std::vector<double> mMedRows;
    std::array<FrameRecord, kHistory> mRecords{};
    int mSlot = 0;
    std::vector<double> mSelect; // scratch of the frequency median

    // Centred frame.
    std::vector<double> mHarmonic;
    std::vector<double> mMask;
    std::vector<SpectralPeak> mPeaks;
    std::array<std::vector<double>, kPeakLists> mPrevious;
    int mListIndex = 0;
    std::vector<size_t> mStrong; // scratch of the lone-voice test

    std::vector<double> mChroma, mTuning, mBass;

    double mPercussive = 0.0, mHarmonicEnergy = 0.0, mDrumOnsets = 0.0, mSignalSeconds = 0.0;
    bool mPrevDrum = false;
    double mMusicSeconds = 0.0;
    int64_t mFramesWithPeaks = 0, mLoneFrames = 0, mFrameCounter = 0;

    // Decision.
    bool mFound = false;
    int32_t mRoot = 0;
    bool mMinor = false;
    bool mNear440 = false;
    bool mMajorLeads = false;
    int32_t mLeanFamily = -1;

    // The generation the worker's evidence belongs to, and the newest one asked for.
    int64_t mAnalysisGeneration = 0;
    std::atomic<int64_t> mGeneration{0};

    mutable std::mutex mResultMutex;
    KeyResult mResult; // guarded by mResultMutex
};

} // namespace nuvel
