#pragma once
// PitchTracker: streaming fundamental-frequency estimate of one monophonic voice.
//
//   sample --> 40 Hz high-pass --> ring --every hop--> window --> difference function (one real FFT pair)
//          --> cumulative mean normalised difference --> dips weighted by a Beta prior over thresholds,
//              octave and subharmonic corrections --> candidates
//          --> Viterbi step over 25-cent bins x {voiced, unvoiced} (optionally decoded two hops late)
//          --> published estimate {f0Hz, confidence, voiced, position, frameEnd}
//
// Mode 1 replaces the difference function by the periodicity of positive lobes of a 1 kHz low-passed copy
// (no decoder); mode 2 shortens the window of mode 0 to 3.5 periods when that periodicity is confident.
// Fast: hop 64, window 1024 at 48 kHz; Studio: hop 128, window 2048 and a look-ahead of two hops
// (`trackerLookahead` gives the delay owners add to their latency: 576 and 1408 samples at 48 kHz).
// Every buffer is allocated by the constructor at the sizes 192 kHz needs; Push and the frame step never
// allocate. One tracker belongs to one thread; the FFT plan is shared by all trackers of the process.

#include <cstdint>
#include <vector>

#include "dsp/filters/Biquad.h"
#include "dsp/spectral/FftPlan.h"

namespace nuvel {

struct PitchTrackerSettings {
    std::int32_t quality = 0;  // 0 Fast, 1 Studio (any non-zero value takes the Studio hop and window)
    std::int32_t mode = -1;    // -1 means 0: probabilistic difference function with decoder; 1 lobes; 2 both
    double minHz = 60.0;
    double maxHz = 1200.0;
    double floorDb = -60.0;    // frames whose mean-square level lies below have no candidates
};

struct PitchEstimate {
    double f0Hz = 0.0;         // may be non-zero while unvoiced
    double confidence = 0.0;   // 0..1
    bool voiced = false;
    std::int64_t position = -1;  // sample the estimate describes; never decreases
    std::int64_t frameEnd = -1;  // sample whose push completed the analysis
};

// max(8, round((quality != 0 ? 128 : 64) x sr / 48000)); sr 48000 when not above 0.
std::int32_t trackerHopSize(std::int32_t quality, double sampleRate) noexcept;
// Delay of the published estimate behind the newest sample: hop x (3 with Studio decoding, else 1) + window / 2.
std::int32_t trackerLookahead(const PitchTrackerSettings& settings, double sampleRate) noexcept;

class PitchTracker {
public:
    static constexpr int kRingSize = 32768;
    static constexpr int kCurveSize = 7002;
    static constexpr int kMaxCandidates = 16;
    static constexpr int kMaxDips = 96;
    static constexpr int kMaxStates = 800;

    struct Candidate {
        double lag = 0.0;  // samples, fractional
        double probability = 0.0;
        double cmnd = 1.0;
    };
    struct Frame {
        Candidate candidates[kMaxCandidates];
        std::int32_t count = 0;
        std::int64_t centerPosition = 0;
        std::int64_t endPosition = 0;
        double levelDb = -200.0;
        std::int32_t curveOffset = 0;
        std::int32_t maxLag = 0;
    };

    // Allocates every buffer; throws only when memory cannot be had. Configured for 48 kHz and the defaults.
    PitchTracker();

    // Full set-up; ends with Reset. Not concurrently with Push.
    void Configure(double sampleRate, const PitchTrackerSettings& settings) noexcept;
    // New search range; resets the decoder only (history, hop phase and the published estimate stay).
    void SetRange(double minHz, double maxHz) noexcept;
    // Forgets the signal and the decoder; keeps the settings.
    void Reset() noexcept;
    // One mono sample; true when it completed an analysis that published a new estimate. Audio thread.
    bool Push(double sample) noexcept;
    // Pushes count samples, listing up to capacity new estimates in list (may be null); returns how many
    // estimates were published, which may exceed capacity. Audio thread.
    std::int32_t PushBlock(const double* samples, std::int32_t count, PitchEstimate* list, std::int32_t capacity) noexcept;
    // Attaches (or, with null, detaches) the list that publications append to.
    void AttachList(PitchEstimate* list, std::int32_t capacity) noexcept;

    const PitchEstimate& Estimate() const noexcept { return mPublished; }
    // The newest pushed sample after the 40 Hz high-pass (non-finite input taken as 0); 0 before any push.
    double Newest() const noexcept { return mInputRing[static_cast<size_t>((mSampleCount - 1) & (kRingSize - 1))]; }

    // Derived values.
    double SampleRate() const noexcept { return mSampleRate; }
    std::int32_t Hop() const noexcept { return mHop; }
    std::int32_t Window() const noexcept { return mWindow; }
    std::int32_t FftSize() const noexcept { return fftSizeFor(mWindow); }
    std::int32_t MinWindow() const noexcept { return mMinWindow; }
    std::int32_t LookaheadFrames() const noexcept { return mLookaheadFrames; }
    double MinHz() const noexcept { return mMinHz; }
    double MaxHz() const noexcept { return mMaxHz; }
    std::int32_t MinLag() const noexcept { return mMinLag; }
    std::int32_t MaxLag() const noexcept { return mMaxLag; }
    std::int32_t BinCount() const noexcept { return mBinCount; }
    std::int32_t MaxJump() const noexcept { return mMaxJump; }
    double SwitchProb() const noexcept { return mSwitchProb; }

    // The frame's two sweeps with a vector form (AVX where hasAvx(), chosen at run time; useAvx false, or a
    // processor without it, runs the plain form, the reference the vector form equals bit for bit).
    // The difference function for t = 1..last, diff[t] = max(0, (energy - cum[t]) + cum[w - t] - 2 r[t] invN)
    // / (w - t), and its cumulative mean normalised form cmnd[t] = t diff[t] / (diff[1] + .. + diff[t]) (1 where
    // that sum is not above 0), cmnd[0] = 1. diff may be r itself (r is then overwritten).
    static void NormalisedDifference(const double* cum, const double* r, double energy, double invN, std::int32_t w,
                                     std::int32_t last, double* diff, double* cmnd, bool useAvx) noexcept;
    // v[j] = max(v[j], stay[j + d] + kernel[d + jump]) for d = -jump..jump and every 0 <= j, j + d < count.
    static void StayMaxima(const double* stay, const double* kernel, std::int32_t jump, std::int32_t count, double* v,
                           bool useAvx) noexcept;
    // The dips of a curve: each t = from..to in rising order with c[t - 1] > c[t] and c[t + 1] >= c[t], written to
    // dips until there are maxDips; returns how many. Reads c[from - 1 .. to + 1].
    static std::int32_t FindDips(const double* c, std::int32_t from, std::int32_t to, std::int32_t maxDips,
                                 std::int32_t* dips, bool useAvx) noexcept;

    struct Peak {
        double value;
        std::int32_t index;
    };
    // What one scan of v[from..to) from {floor, none} that takes each value strictly above the one held, with its
    // index, ends holding: the largest value above floor and the first index where it stands (NaNs never taken).
    static Peak FirstPeak(const double* v, std::int32_t from, std::int32_t to, double floor, std::int32_t none) noexcept;
    // The octave rule over a frame's dips (lags rising, dips[k] indexing cmnd): for each dip i in rising order and
    // each later dip j in rising order whose lag is 2, 3 or 4 times lag i within 3 %, where either holds a share of
    // prob, j takes both shares when cmnd at j <= 0.5 cmnd at i - 0.02, else i takes both.
    static void OctaveShares(const std::int32_t* dips, const double* cmnd, std::int32_t numDips, double* prob) noexcept;

private:
    static std::int32_t fftSizeFor(std::int32_t w) noexcept;
    void applyRange(double minHz, double maxHz) noexcept;
    void resetDecoder() noexcept;
    bool frameStep(std::int64_t frameEnd) noexcept;
    void analyse(Frame& f, std::int32_t w) noexcept;
    void computeMagnitude(std::int32_t w, std::int32_t n) noexcept;
    // The last bin of an n-point spectrum computeMagnitude fills.
    std::int32_t magnitudeTop(std::int32_t n) const noexcept;
    double spectrumAt(double hz, std::int32_t n) const noexcept;
    // One Viterbi step; returns the likeliest state after it (the first of equals).
    std::int32_t decode(const Frame& f, std::int32_t slot) noexcept;
    PitchEstimate estimateOf(std::int32_t state, const Frame& f) const noexcept;
    void publish(PitchEstimate e) noexcept;
    // Lobe periodicity over the newest w samples: period in samples (0 for none) and confidence.
    void lobePeriod(std::int32_t w, double& period, double& conf) noexcept;

    const FftPlan* mPlan = nullptr;
    PitchTrackerSettings mSettings;
    std::int32_t mMode = 0;
    double mSampleRate = 48000.0;
    std::int32_t mHop = 64, mWindow = 1024, mMinWindow = 384, mLookaheadFrames = 0;
    double mMinHz = 60.0, mMaxHz = 1200.0;
    std::int32_t mMinLag = 40, mMaxLag = 800, mBinCount = 208, mMaxJump = 3;
    double mSwitchProb = 0.0, mLogSwitch = 0.0, mLogStay = 0.0, mLogFarJump = 0.0;
    double mBetaShape = 8.0, mReleaseCoef = 0.0;

    std::int32_t mHopCountdown = 64;
    std::int64_t mSampleCount = 0;
    Biquad mHighPass, mLowPassA, mLowPassB;

    std::vector<double> mInputRing, mFrameBuf, mWindowedBuf, mHann, mCumEnergy;
    std::int32_t mFrameExtent = 0;  // mFrameBuf may be non-zero below this index only
    std::vector<FftComplex> mSpectrum, mWindowedSpec, mScratch;
    std::vector<double> mMagnitude, mCmnd;
    std::int32_t mDips[kMaxDips] = {};
    double mDipProb[kMaxDips] = {};
    Frame mFrames[3];
    std::vector<float> mCurveStore;
    std::int32_t mFrameSlot = 0;
    std::int64_t mFramesDecoded = 0;
    std::vector<double> mLogProb, mNewLogProb, mLogObs, mStay;
    double mJumpKernel[64] = {};
    std::vector<std::int16_t> mBackPointers;  // 3 rows of kMaxStates

    // Lobe events of the low-passed copy (modes 1 and 2).
    struct LobeEvent {
        double position = 0.0;
        double peak = 0.0;
    };
    std::vector<LobeEvent> mLobeEvents;  // 2048
    std::int32_t mLobeWrite = 0, mLobeCount = 0;
    bool mInLobe = false;
    double mLobePeak = 0.0, mLobeStart = 0.0, mEnvelope = 0.0, mPrev = 0.0, mLastUpCross = 0.0;
    std::vector<std::uint64_t> mBits;  // 516 words
    std::vector<double> mMismatch;
    std::vector<std::int32_t> mKept;

    PitchEstimate mPublished;
    PitchEstimate* mList = nullptr;
    std::int32_t mListCapacity = 0, mListCount = 0;
};

}  // namespace nuvel
