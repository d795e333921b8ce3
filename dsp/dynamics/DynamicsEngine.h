#pragma once
// DynamicsEngine: the multiband dynamics processor of ARDISH, TOLVEN and FARNIC. Up to eight channels in up to
// six bands; each band's detector is linked across channels, its two gain curves (compress or expand, cut or
// lift) add, and the smoothed gain is applied to the look-ahead-delayed band.
//
//   Crossover:  x*in --LR4 (Steep) or 2nd-order (Gentle) crossovers + all-passes--> bands --delay D--> x G --> sum
//   Bell:       x*in --band-pass--> detectors;  delayed x*in --bell(G_0)--> ... --bell(G_5)--> y
//   Band:       x*in --band-pass--> detectors;  delayed x*in --split out band i, scale it, all-pass rest--> y
//   LinearBand: as Band with zero-phase FFT bands (LinearPhaseSplitter; ARDISH only), L + D late
//   then listen (solo), dry/wet mix, output gain, the processing fade toward the delayed input.
//
// Latency: the look-ahead D = round(lookAheadMs fs / 1000) samples, at most 1023 (0 with track), plus the
// linear-phase latency in LinearBand mode; LatencySamples says what the engine really delays.
//
// Rates: settings once per block (ApplySettings, time constants), filter designs every 16 samples while a frequency
// glides, bells when their gain moves, everything else per sample. Where nothing switches, fades or glides, runs of up
// to 16 samples take their detectors first (outside the crossover the band filters over the whole run, channel pairs in
// vector lanes) and convert all their levels and gains in one vector pass each (LogKernels, ExpKernels); between, the
// gain laws go band by band over the run, a band whose curves neither fade nor glide (but for their lines) with its
// curve values taken once and its laws in a vector pass, and the bells of a run whose gains moved are designed
// together; the bell chains run channel pairs in vector lanes, and where one phase mode plays the run's output goes
// ring by ring over it (outside the crossover the detectors fill the band rings). A run gives exactly what one sample
// at a time gives, so any split of a block gives the same output except the band meters, published at sample 0, 64, 128
// ... of each call (and a band's largest reduction, taken once a run). Switches of topology, crossover slope and phase
// mode hold, then crossfade linearly over 30 ms.
//
// Switched off: a band whose fades are done costs nothing (no detector, gain unity; outside the crossover no
// filters either) and comes back from rest. The whole engine disabled, its fade done, only plays the delayed
// input; enabled again it starts from rest and fades in over 30 ms once the look-ahead rings hold new samples,
// close to an engine never switched off. Band readings read -120 dB and 0 dB meanwhile.
//
// The constructor allocates everything (rings of 1024 per channel and band, the analyser ring, the meter feed);
// EnableLinearPhase allocates the linear path. Nothing on the audio thread allocates, locks or waits; a
// non-finite input sample is processed as 0.

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/dynamics/DynamicsSettings.h"
#include "dsp/dynamics/LinearPhaseSplitter.h"
#include "dsp/dynamics/LoudnessMeter.h"
#include "dsp/core/MeterFeed.h"
#include "dsp/core/SvfKernels.h"
#include "dsp/core/Smoother.h"
#include "dsp/core/SpscRing.h"

namespace nuvel {

// Soft-knee overshoot: max(x, 0) for a knee of 0 or less, else 0 / quadratic / x across the knee. dB.
double softKnee(double overshootDb, double kneeDb) noexcept;
// The gain in dB of one curve at a detector level (see DynamicsCurve); floorDb fades upward compression.
double computeBandGain(const DynamicsCurve& curve, double levelDb, double kneeDb, double floorDb) noexcept;
// computeBandGain at count levels, levelsDb[i x stride] with the curve's line at linesDb[i] (curve.lineDb
// unused), added to sumsDb[i]; a curve that is off or has no range adds nothing. The same values, two at a time.
void addBandGains(const DynamicsCurve& curve, const double* levelsDb, int stride, const double* linesDb, double kneeDb,
                  double floorDb, double* sumsDb, int count) noexcept;

class DynamicsEngine {
public:
    static constexpr int kMaxChannels = 8;
    static constexpr int kMaxBands = kDynamicsMaxBands;
    static constexpr int kRingLength = 1024;
    static constexpr int kAnalyzerLength = 32768;

    struct AnalyzerPair {
        float input = 0.0f;   // channel mean
        float output = 0.0f;
    };
    struct BandReading {
        float levelDb = -120.0f;
        float gainDb = 0.0f;  // dynamic gain plus make-up
    };

    DynamicsEngine();  // allocates; defaults; not ready to process before Prepare
    ~DynamicsEngine();
    DynamicsEngine(const DynamicsEngine&) = delete;
    DynamicsEngine& operator=(const DynamicsEngine&) = delete;

    // Creates the linear-phase path (LinearBand mode). Where the owner is built; allocates.
    void EnableLinearPhase();
    bool HasLinearPhase() const noexcept { return mSplitter != nullptr; }

    // Copies the record and derives the targets the smoothers move to. Audio thread; no allocation.
    void ApplySettings(const DynamicsSettings& settings) noexcept;
    // Rate (not positive: 48000) and time constants, then Reset. maxFrames is not needed. No allocation.
    void Prepare(double sampleRate, int maxFrames) noexcept;
    // Full re-initialisation: states cleared, smoothers at their targets, linear kernels built. No allocation.
    void Reset() noexcept;
    // Transport start: smoothers and switches jump to the settings; delay lines and detectors are kept.
    void SoftReset() noexcept;
    // Up to eight channels processed; further channels copied. in and out may be the same buffers.
    void Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept;

    // What the engine delays its output by for the settings it holds: the look-ahead plus, in LinearBand mode
    // with the linear path, its latency. Any thread.
    int LatencySamples() const noexcept { return mLatencySamples.load(std::memory_order_relaxed); }
    // What the engine would delay by for a record at a rate, by the same rule: an owner's latency report
    // from its parameters, before the audio thread has taken them. Any thread.
    int LatencyFor(const DynamicsSettings& settings, double sampleRate) const noexcept;

    // User-interface thread: band readings and the analyser are written only while this is set (the owner
    // sets it while its editor is open). Read by the audio thread once per block.
    void SetPublishMeters(bool isPublishing) noexcept { mPublishMeters.store(isPublishing, std::memory_order_relaxed); }
    // The flag itself, for an owner that ties it to its editor-open flag.
    std::atomic<bool>& PublishMetersFlag() noexcept { return mPublishMeters; }
    // User-interface thread. Bands outside 0..5: {-120, 0}.
    BandReading BandLevel(int band) const noexcept;
    // User-interface thread: the band gain of largest magnitude since the last call (dB, negative for cuts),
    // cleared by the call; 0 outside 0..5.
    float TakeBandReduction(int band) noexcept;
    // Meter frames of 4 ms (gain reduction, input and output levels); the frame drains and sends them.
    MeterFeed& Meters() noexcept { return mMeters; }
    SpscRing<AnalyzerPair>& Analyzer() noexcept { return mAnalyzer; }

private:
    static constexpr int kRunLength = 16;  // the longest run of samples taken together (see SteadyRun)
    struct Section {
        double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    };
    struct BellSection {
        double a1 = 0.0, a2 = 0.0, a3 = 0.0, k = 1.41421356, m = 0.0;
        bool isUnity = true;
        double designedGain = std::numeric_limits<double>::quiet_NaN();  // NaN: to be designed
    };
    struct SvfState {
        double s1 = 0.0, s2 = 0.0;
    };
    struct ChannelState {
        SvfState steepLow[kDynamicsMaxCrossovers][2];
        SvfState steepHigh[kDynamicsMaxCrossovers][2];
        SvfState steepAllpass[kMaxBands][kDynamicsMaxCrossovers];
        SvfState gentle[kDynamicsMaxCrossovers];
        SvfState gentleAllpass[kMaxBands][kDynamicsMaxCrossovers];
        SvfState bandChain[kMaxBands][5];  // cleared only by a switch into Band
    };
    struct BandState {
        double detector = 0.0, gainDb = 0.0, slowDb = 0.0;
        Smoother makeup, lineA, lineB, rangeA, rangeB, ratioA, ratioB, knee;
        double onFade = 1.0, listenFade = 0.0;
        int32_t activeModeA = kCurveOff, activeModeB = kCurveOff;
        double weightA = 1.0, weightB = 1.0;
        bool isGliding = false;  // one of the smoothers above still moving
        // Each curve's slope and the ratio and mode it was worked out for (NaN: none yet).
        double slopeRatio[2] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
        double slope[2] = {0.0, 0.0};
        int32_t slopeMode[2] = {kCurveOff, kCurveOff};
    };

    void DeriveTargets() noexcept;
    void ApplyLoudnessOffset() noexcept;
    void InvalidateCoefficients() noexcept;
    void ClearChannelState(ChannelState& state) noexcept;
    void ClearDetector(int ch, int band) noexcept;
    void ClearBell(int ch, int band) noexcept;
    void DetectRun(int run, int numChannels) noexcept;
    void ClearGentleStates(ChannelState& state) noexcept;
    void ClearSteepStates(ChannelState& state) noexcept;
    void DesignSteep(int crossover) noexcept;
    void DesignGentle(int crossover) noexcept;
    void DesignBandEdges(int band) noexcept;
    void DesignBell(int band, double gainLin) noexcept;
    void DesignRunBells(int run) noexcept;
    void Redesign(int numBands, bool runsGentle) noexcept;
    void PreparePhaseMode(int phaseMode) noexcept;
    void ParkBand(int band) noexcept;
    void ReactivateBand(int band) noexcept;
    void SettleBandCurves(int band) noexcept;
    void SnapToTargets() noexcept;
    bool AreFrequenciesSettled() const noexcept;
    static bool AreCurvesSettled(const BandState& band) noexcept;
    void SnapFrequencies() noexcept;
    bool CanIdle(bool requestsCrossover) const noexcept;
    void EnterIdle() noexcept;
    void Resume() noexcept;
    void IdleSample(int s, int numChannels, double* const* out, bool isPublishing, double meanFactor) noexcept;
    double LinearDry(int ch, double x) noexcept;
    void BuildLinearKernel(int band, int slot) noexcept;
    void ProcessLinearHop(int numChannels, int lookAhead, int previousLookAhead) noexcept;
    int RequestedPhaseMode() const noexcept;
    int SteadyRun(bool requestsCrossover, bool runsLoudness, int framesLeft) const noexcept;
    bool FrontSample(const double* const* in, double* const* out, int s, int numChannels, bool requestsCrossover,
                     bool runsLoudness, bool isPublishing) noexcept;
    std::array<double, kMaxChannels>& TakeInput(const double* const* in, int s, int numChannels) noexcept;
    void StepMixAndGains() noexcept;
    void SteadyFrontSample(const double* const* in, int s, int numChannels, bool runsLoudness) noexcept;
    void ConvertLevels(int count) noexcept;
    void GainLaw(int run, bool isPublishing, int meterAt) noexcept;
    bool SteadyBandLaw(int a, int run, bool isPublishing, int meterAt) noexcept;
    void BandLaw(int a, bool isPublishing, bool isMeterSample) noexcept;
    // A band's envelope coefficients, taken once for a run.
    struct EnvelopeTimes {
        double attack, fastRelease, slowRelease, hold;
        bool isAuto;
    };
    EnvelopeTimes TimesOf(int band) const noexcept;
    static double Envelope(const EnvelopeTimes& times, double targetDb, double gainDb, double& slowDb) noexcept;
    void PublishBand(int j, double levelDb, double gainDb, double makeup) noexcept;
    static double SlopeOf(BandState& band, int c, int32_t mode, double ratio) noexcept;
    void ConvertGains(int count) noexcept;
    // Per channel, a value per sample of the run.
    using RunRows = std::array<std::array<double, kRunLength>, kMaxChannels>;
    void StepSampleFades() noexcept;
    void MeterSample(int i, double maxInSq, double maxOutSq, double sumIn, double sumOut, int numChannels,
                     bool isPublishing) noexcept;
    void ApplyRun(double* const* out, int s, int run, int numChannels, bool isPublishing) noexcept;
    void ApplySample(double* const* out, int s, int numChannels, bool isPublishing) noexcept;
    void BellChains(int run, int numChannels, const RunRows& delayed, const double* fade, RunRows& chains) noexcept;
    void SplitCrossover(int ch, double xg, bool runsSteep, bool runsGentle) noexcept;
    // This sample's read of a look-ahead ring, across the look-ahead's crossfade while it runs.
    double DelayedRead(const double* ring) const noexcept
    {
        return ReadAcross(ring, mReadNew, mReadOld, mDelayFadeNow);
    }
    static double ReadAcross(const double* ring, int readNew, int readOld, double fadeNow) noexcept
    {
        const double fresh = ring[readNew];
        if (fadeNow >= 1.0) return fresh;
        const double old = ring[readOld];
        return old + (fresh - old) * fadeNow;
    }
    double ListenMix(double listenSum, double y) const noexcept;
    [[gnu::always_inline]] inline void ListenedBand(int ch, int band, double& listenSum) noexcept;
    double ProcessChannelBands(int ch, double x, double delayedInput, int numBands) noexcept;
    double LinearBandOutput(int ch, double x, int numBands) noexcept;
    // This sample's input and the crossover's band signals: the row of the run in play.
    std::array<double, kMaxChannels>& Input() noexcept { return mRun.input[mAt]; }
    std::array<double, kMaxBands>& BandSignal(int ch) noexcept { return mRun.bandSignal[mAt][ch]; }
    double* DryRing(int ch) noexcept { return mRings.data() + static_cast<size_t>(ch) * kRingLength; }
    double* BandRing(int ch, int band) noexcept
    {
        return mRings.data() + static_cast<size_t>(kMaxChannels + ch * kMaxBands + band) * kRingLength;
    }

    // Filters.
    std::array<BellSection, kMaxBands> mBells{};
    std::array<double, kMaxBands> mBellCentre{};  // prewarped g0
    std::array<double, kMaxBands> mBellQ{};
    std::array<double, kDynamicsMaxCrossovers> mSteepCache{}, mGentleCache{};
    std::array<double, kMaxBands> mLowCache{}, mHighCache{};
    double mGentleQCache = 0.0;
    std::array<Section, kDynamicsMaxCrossovers> mSteep{}, mGentle{};
    std::array<Section, kMaxBands> mBandLow{}, mBandHigh{};
    double mGentleK = 1.41421356;

    std::unique_ptr<LinearPhaseSplitter> mSplitter;

    std::array<bool, kMaxBands> mWasInactive{};
    std::array<bool, kMaxBands> mIsInactive{};

    // Slope machine: 1 Gentle, 0 Steep; pending -1 none.
    int mSlopeCurrent = 0, mSlopePrevious = 0, mSlopePending = -1, mSlopeHold = 0;
    double mSlopeFade = 1.0;
    Smoother mQ;
    // Phase-mode machine: Bell, Band or LinearBand; pending 0 none.
    int mPhaseCurrent = kDynamicsBell, mPhasePrevious = kDynamicsBell, mPhasePending = 0, mPhaseHold = 0;
    double mPhaseFade = 1.0;
    bool mIsBellInvolved = true, mIsBandInvolved = false, mIsLinearInvolved = false, mIsMultiMode = false;
    // Topology: true is Crossover.
    bool mIsCrossover = true;
    int mTopologyHold = 0;

    double mSampleRate = 48000.0;
    DynamicsSettings mSettings;
    DynamicsTargets mTargets;

    LoudnessMeter mLoudness;
    double mLoudnessOffsetDb = 0.0;
    double mFloorDb = -110.0;

    std::array<ChannelState, kMaxChannels> mChannels{};
    // The band-pass detectors outside the crossover (high-pass, high-pass, low-pass, low-pass), channels in
    // pairs: channel c in lane c % 2 of pair c / 2.
    static constexpr int kDetectorSections = 4;
    std::array<std::array<std::array<SvfPairSection, kDetectorSections>, kMaxBands>, kMaxChannels / 2> mDetectors{};
    // The bells' states outside the crossover, channels in pairs as the detectors (the chains run in pairs).
    struct alignas(16) BellPairState {
        double s1[2] = {0.0, 0.0}, s2[2] = {0.0, 0.0};
    };
    std::array<std::array<BellPairState, kMaxBands>, kMaxChannels / 2> mBellStates{};
    std::array<BandState, kMaxBands> mBands{};
    std::array<Smoother, kDynamicsMaxCrossovers> mCrossoverLn{};
    std::array<Smoother, kMaxBands> mLowLn{}, mHighLn{};
    int mCoefficientCountdown = 0;
    bool mIsGliding = false;  // a frequency smoother still moving
    bool mIsIdle = false;     // switched off, every fade done: only the delayed input plays

    Smoother mMix, mInputGain, mOutputGain;
    double mProcessingFade = 1.0;
    double mFadeStep = 1.0 / 1440.0;
    double mGlobalListenFade = 0.0;

    // Look-ahead: 8 dry rings, then 8 x 6 band rings.
    std::vector<double> mRings;
    int mWriteIndex = 0;
    int mLookAhead = 0, mPreviousLookAhead = 0;
    double mDelayFade = 1.0;
    double mDelayFadeNow = 1.0;  // this sample's position, before its step
    int mReadNew = 0, mReadOld = 0;
    std::atomic<int> mLatencySamples{0};

    // Per block and per sample scratch.
    std::array<double, kMaxBands> mAttack{}, mFastRelease{}, mSlowRelease{};
    // The attack, fast and slow release times (ms) the coefficients above were made for; NaN: none yet.
    std::array<std::array<double, 3>, kMaxBands> mTimesForMs{};
    double mHoldCoeff = 0.0;
    std::array<double, kMaxBands> mBandGain{};
    // A run of samples whose detectors go ahead of their gains (see SteadyRun): filled sample by sample, then
    // the levels and the gains converted for the whole run at once. Per-band values lie at sample x active
    // bands + the band's place among them, padded to whole vector groups.
    static constexpr int kRunSlots = kRunLength * kMaxBands + 4;
    struct Run {
        std::array<std::array<double, kMaxChannels>, kRunLength> input{};
        // The crossover's band signals (outside it the detectors write theirs into the rings).
        std::array<std::array<std::array<double, kMaxBands>, kMaxChannels>, kRunLength> bandSignal{};
        std::array<double, kRunSlots> detector{}, levelDb{}, gainDb{}, makeup{}, fade{}, gain{};
        // The bells' sections of the run (hasBells), sample i's at i x bellStride (0: the same for the whole
        // run), m 0 for a section at unity; the band values the designs take.
        std::array<double, kRunSlots> bellK{}, bellM{}, bellA1{}, bellA2{}, bellA3{}, bellQ{}, bellCentre{};
        int bellStride = 0;
        bool hasBells = false;
        std::array<double, kRunLength> mix{}, inputGain{}, outputGain{};
        std::array<bool, kRunLength> isInTransition{}, checksCurves{};
        std::array<int, kMaxBands> active{};
        int numActive = 0;
    };
    Run mRun;
    int mAt = 0;  // the sample of the run in play
    std::array<double, kDynamicsMaxCrossovers + 1> mSteepBands{}, mGentleBands{};

    // Published to the user-interface thread.
    std::atomic<bool> mPublishMeters{true};
    std::array<std::atomic<float>, kMaxBands> mPublishedLevelDb;
    std::array<std::atomic<float>, kMaxBands> mPublishedGainDb;
    std::array<std::atomic<float>, kMaxBands> mPublishedReductionDb;
    MeterFeed mMeters;
    SpscRing<AnalyzerPair> mAnalyzer{kAnalyzerLength};
};

}  // namespace nuvel
