#pragma once
// DeEsserEngine: KALVIR's split-band and wide-band de-esser with a spectral sibilance classifier.
//
//   x --S band (4th-order HP at the lower edge, 4th-order LP at the upper edge)--> quadrature envelope --> B
//   x --voice band 200 Hz .. 3 kHz--> voice level;  x --reference band 1.5 kHz .. the lower edge--> peak
//   R = B over voice --soft knee 8:1, Range cap, S-level cap, gate at -60 dB--> x detection weight
//       --peak hold over the look-ahead, 1 ms attack, 5..10 ms adaptive release--> C dB --> G
//   mono x --every hop: Hann FFT frame --> nine features --> logistic model--> flatness and sibilance weights
//   x delayed by L --Wide: x G | Split: sixth-order high shelf of gain G at the lower edge--> Mix, Audition,
//       Listen --> out        (Track: the same on the undelayed x, crossfaded in 30 ms)
//
// L = round(5 ms) samples, clamped to 1..2047, is the latency (0 with Track). Controls are read once per block
// (ApplySettings), smoothed per sample; the filters follow the smoothed frequency and width every 16 samples;
// the classifier runs once per hop (N/8 samples, N = 512..4096 by rate). Output is independent of how the host
// splits its blocks. At most two channels are processed; further ones are copied. A non-finite input sample is
// processed as 0. The constructor allocates every buffer for the largest size; Process never allocates, locks
// or touches files and flushes denormals for its duration; meters leave through the feed's ring.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/filters/AllpassNetwork.h"
#include "dsp/filters/Biquad.h"
#include "dsp/spectral/FftPlan.h"
#include "dsp/dynamics/LoudnessMeter.h"
#include "dsp/core/MeterFeed.h"
#include "dsp/core/SlidingMax.h"
#include "dsp/core/Smoother.h"

namespace nuvel {

struct KalvirSettings {
    double frequency = 6300.0;  // Hz, centre of the S band, 2000..12000
    double width = 1.3;         // octaves, 0.5..3
    double threshold = 2.0;     // dB of band over voice, -30..10
    int32_t detection = 0;      // 0 "Single Vocal", 1 "Allround"
    double range = 10.0;        // dB, largest reduction, 0..24
    int32_t mode = 0;           // 0 Wide, 1 Split
    bool listen = false;
    bool audition = false;
    bool track = false;
    double mix = 1.0;           // 0..1
    bool sLevelOn = false;
    double sLevel = -30.0;      // dB, -60..0
    bool autoLevel = false;
};

class DeEsserEngine {
public:
    static constexpr int kMaxChannels = 2;
    static constexpr int kRingLength = 2048;
    static constexpr int kMaxAnalysisSize = 4096;
    static constexpr int kFeatures = 9;
    static constexpr int kRun = 64;  // samples Process takes stage by stage

    DeEsserEngine();  // allocates everything; prepared for 48 kHz
    DeEsserEngine(const DeEsserEngine&) = delete;
    DeEsserEngine& operator=(const DeEsserEngine&) = delete;

    // Clamps and stores; the smoothers and the Track ramp get their targets. Once per block.
    void ApplySettings(const KalvirSettings& settings) noexcept;
    // Coefficients and sizes for the rate (not positive: 48000), then Reset. maxBlock changes no size. No
    // allocation.
    void Prepare(double sampleRate, int maxBlock) noexcept;
    // Full clear: smoothers on their targets, every filter, ring, detector and classifier state back to start.
    void Reset() noexcept;
    // Transport start: smoothers and the Track ramp on their targets, filters redesigned; no state cleared.
    void SoftReset() noexcept;
    // in and out may be the same buffers.
    void Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept;
    // The forms Process chooses between, bit-identical to each other: the plain one (the reference) and the AVX
    // one, only where hasAvx() (dsp/core/CpuFeatures.h).
    void ProcessPlain(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept;
    void ProcessAvx(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept;
    // The S band, reference band and Split shelves for a centre and width; called by Reset, SoftReset and Process.
    void DesignFilters(double centreHz, double widthOct) noexcept;

    int LookAheadSamples() const noexcept { return mLookAhead; }
    const KalvirSettings& Settings() const noexcept { return mSettings; }
    MeterFeed& Meters() noexcept { return mMeters; }

    // Audio thread: the current reduction in dB (positive = turned down).
    double ReductionDb() const noexcept { return mReductionDb; }
    double LowerEdgeHz() const noexcept { return mLowerEdgeHz; }
    double UpperEdgeHz() const noexcept { return mUpperEdgeHz; }  // clamped to 0.45 x rate
    bool HasUpperEdge() const noexcept { return mHasUpperEdge; }  // the band's low-pass is on

    // The classifier: frame size, hop and the S band's first and last bin at the designed edges.
    int AnalysisSize() const noexcept { return mSize; }
    int AnalysisHop() const noexcept { return mHop; }
    int BandFirstBin() const noexcept;
    int BandLastBin() const noexcept;
    // Results of the newest frame: flatness b, its weight, the model's logit and the sibilance weight.
    double Flatness() const noexcept { return mFlatness; }
    double FlatnessWeight() const noexcept { return mFlatnessWeight; }
    double SibilanceLogit() const noexcept { return mLogit; }
    double SibilanceWeight() const noexcept { return mSibilanceWeight; }
    // The nine features the model weighed in the newest frame, in the model's order.
    const std::array<double, kFeatures>& Features() const noexcept { return mFeatures; }
    int64_t AnalysedFrames() const noexcept { return mFrames; }

private:
    void Run(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept;
    // Trapezoidal state-variable section of the Split shelf: coefficients shared by both channels, states apart.
    struct ShelfCoefficients {
        double k = 1.414, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    };
    struct ShelfState {
        double ic1 = 0.0, ic2 = 0.0;
    };
    struct Channel {
        std::array<Biquad, 10> stages{};
        AllpassNetwork network;
        std::vector<double> inputRing, bandRing;
        int32_t write = 0;
        std::array<ShelfState, 3> delayedShelf{}, trackShelf{};
    };

    enum SmootherIndex { kLogFrequency, kWidth, kThreshold, kRange, kDetection, kSplit, kListen, kAudition, kMix,
                         kSLevel, kNumSmoothers };

    void AnalyzeFrame(double bandLevelDb, double thresholdDb) noexcept;
    void ClearClassifier() noexcept;
    void SnapControls() noexcept;
    double RunShelf(std::array<ShelfState, 3>& states, double in, double m1, double m2) noexcept;

    KalvirSettings mSettings;
    double mSampleRate = 48000.0;
    int mLookAhead = 240;

    std::array<Smoother, kNumSmoothers> mSmoothers{};
    double mTrack = 0.0, mTrackTarget = 0.0, mTrackStep = 1.0 / 1440.0;

    std::array<Channel, kMaxChannels> mChannels;
    std::array<ShelfCoefficients, 3> mShelf{};
    bool mDelayedShelfActive = false, mTrackShelfActive = false;

    // Detector and gain state.
    double mEnvelope = 0.0, mVoiceLevel = 0.0, mReferencePeak = 0.0, mBandPeak = 0.0;
    double mBandOverVoiceDb = -240.0;
    SlidingMax mPeakHold;
    double mHeldDb = 0.0;
    int mHoldCounter = 0, mHoldLength = 1;
    double mReductionDb = 0.0, mAdaptation = 0.0;
    double mConvertedDb = 0.0, mGainLin = 1.0;
    double mFlatnessSmooth = 0.0, mSibilanceSmooth = 0.0;
    double mLowerEdgeHz = 4000.0, mUpperEdgeHz = 10000.0;
    bool mHasUpperEdge = true;
    double mDesignedLogFrequency = 0.0, mDesignedWidth = -1.0;
    int mControlCounter = 0;
    double mLoudnessOffsetDb = 0.0;
    bool mWasAutoLevel = false;

    // Coefficients.
    double mAttackCoeff = 0.0, mEnvelopeCoeff = 0.0, mPeakCoeff = 0.0, mVoiceAttackCoeff = 0.0;
    double mVoiceReleaseCoeff = 0.0, mWeightAttackCoeff = 0.0, mWeightReleaseCoeff = 0.0;
    double mAdaptRiseCoeff = 0.0, mAdaptFallCoeff = 0.0;
    double mReleaseMsUsed = -1.0, mReleaseCoeff = 0.0;  // the release coefficient for the time last used

    // Classifier.
    int mSize = 1024, mHop = 128;
    int mAnalysisWrite = 0, mHopCounter = 0;
    FftPlan mPlan;
    std::vector<double> mRing, mWindow, mFrame, mPower, mLocalMean;  // mFrame also takes the autocorrelation
    std::vector<double> mLog2BinHz;  // log2 of each bin's frequency, for the centroid
    std::vector<double> mRatio;      // the flatness's ratios of a frame
    std::vector<FftComplex> mSpectrum;
    double mFlatness = 0.0, mFlatnessWeight = 0.0, mProbability = 0.0, mSibilanceWeight = 0.0, mLogit = 0.0;
    std::array<double, kFeatures> mFeatures{};
    std::array<double, 5> mLevelHistory{};
    int mHistoryIndex = 0;
    double mMedianRatio = 0.0, mMedianBand = 0.0, mMedianVoice = 0.0;
    bool mMediansStarted = false;
    int64_t mGatedFrames = 0, mFrames = 0;

    LoudnessMeter mLoudness;
    MeterFeed mMeters;
};

}  // namespace nuvel
