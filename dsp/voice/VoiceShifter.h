#pragma once
// VoiceShifter: moves the pitch and the formants of a voice independently, a fixed latency behind its input.
//
//   in (1-2 ch) --> input rings (65536) ----------------------------------------+--> dry (latency behind)
//        mono --> PitchTracker (Fast) --> pitch marks, one per period (5 ms apart while unvoiced)
//                 its 40 Hz high-pass --> analysis ring (correlations)          |
//                      |--> |x| --> 1200 Hz 4th-order low-pass --> envelope ring (peaks)
//   marks --> grains: one period each, read at the formant ratio, started every output period -----+
//   marks --> continuous read head at the pitch ratio, period jumps by correlation (small shifts) -+-> mix
//   --> 1 ms dry crossfade (identity shifts are the delayed input, bit-exact) --> formant stage --> out
//
// Per sample the caller gives a pitch ratio (0.25..4) or a target frequency in Hz, and between calls a
// formant ratio (0.5..2). Latency: fixedLatencyMs (2..50 ms), or lookaheadSamples when at least 1 (see
// `shifterLatency`, `analysisLatency`). Every buffer is allocated by the constructor for 192 kHz; Prepare,
// the resets and Process never allocate. One shifter belongs to one audio thread.

#include <cstdint>
#include <vector>

#include "dsp/filters/Biquad.h"
#include "dsp/voice/FormantEstimator.h"
#include "dsp/voice/PitchTracker.h"

namespace nuvel {

struct VoiceShifterSettings {
    std::int32_t trackerQuality = 0;   // the shifter's own tracker: 0 Fast, 1 Studio
    double minHz = 60.0;
    double maxHz = 1200.0;
    double fixedLatencyMs = 10.0;      // used while lookaheadSamples < 1
    std::int32_t lookaheadSamples = 0;
    bool unvoicedAtUnity = false;      // grains cut at unvoiced marks play at rate 1
    bool onsetCatchUp = false;         // voicing onsets place marks back to the grain position at once
    std::int32_t handoverMode = 0;     // 0 grains; 1 continuous head; 2 continuous head for small shifts
    double handoverCents = 100.0;      // size of a small shift in mode 2
    bool formantCorrection = false;    // run the formant stage on the output (modes 1 and 2)
};

// Latency in samples of a settings record at a rate (48000 when not positive).
std::int32_t shifterLatency(const VoiceShifterSettings& settings, double sampleRate) noexcept;
// The latency MORRET and SANDIL report: quality 0 Fast / 1 Studio, Track, Input Type 0 Low, 1 Normal, 2 High.
std::int32_t analysisLatency(std::int32_t quality, bool track, double sampleRate, std::int32_t inputType) noexcept;

// What Input Type (0 Low, 1 Normal, 2 High) sets in MORRET's and SANDIL's shifters: the pitch range and the Fast
// chain's fixed latency.
struct VoicePitchRange {
    double minHz, maxHz;
};
VoicePitchRange voicePitchRange(std::int32_t inputType) noexcept;
double voiceFixedLatencyMs(std::int32_t inputType) noexcept;

struct PitchMark {
    std::int64_t position = 0;
    double interval = 0.0;  // the period placed with; then the measured distance to the next mark
    double lead = 0.0;      // a grain cut here starts this many samples before the mark
    bool voiced = false;
    double period = 0.0;
    double fraction = 0.0;  // sub-sample offset: the mark lies at position + fraction
    bool correlated = true;
};

struct Grain {
    bool active = false;
    double readPos = 0.0;  // source sample read on the next output sample
    double rate = 1.0;
    double end = 0.0;      // source position at which the fade-out starts
    double gain = 1.0;
    std::int32_t fadeIn = 0, fadeInLen = 1;
    std::int32_t fadeOut = -1, fadeOutLen = 1;  // -1 while not fading out
    std::int32_t handoverLen = 1;
    bool earlyChecked = false;
};

class VoiceShifter {
public:
    static constexpr int kRingSize = 65536;
    static constexpr int kMarkRing = 256;
    static constexpr int kNumGrains = 8;
    static constexpr int kScratchSize = 1536 + 2806;

    // Allocates everything for 192 kHz and prepares for 48 kHz with the default settings.
    VoiceShifter();

    // Set-up for a rate and settings; ends with ApplySettings. Never allocates.
    void Prepare(double sampleRate, const VoiceShifterSettings& settings) noexcept;
    // Full reset: rings, tracker, marks, grains and the read head start again.
    void ApplySettings() noexcept;
    // A new fixed latency; restarts the synthesis at the current clock, keeping rings, marks and tracker.
    void Reset(double fixedLatencyMs) noexcept;
    void SetFormantRatio(double ratio) noexcept;
    void SetPitchRange(double minHz, double maxHz) noexcept;
    // in/out: channel pointers (channels above 2 count as 2); ratio and targetHz: frames values each or null.
    // Audio thread; no allocation; denormals flushed for the call.
    void Process(const double* const* in, double* const* out, std::int32_t channels, std::int32_t frames,
                 const double* ratio, const double* targetHz) noexcept;

    // Cross to dry only where the read position lines up; set by the owner before each block.
    bool dryHandover = false;

    std::int32_t Latency() const noexcept { return mLatency; }
    double SampleRate() const noexcept { return mSampleRate; }
    double FormantRatio() const noexcept { return mFormantRatio; }
    std::int64_t SampleCount() const noexcept { return mSampleCount; }
    const PitchTracker& Tracker() const noexcept { return mTracker; }
    const VoiceShifterSettings& Settings() const noexcept { return mSettings; }

    // Marks: i = 0 is the newest; outside 0..MarkCount()-1 a mark of zeros (correlated).
    std::int32_t MarkCount() const noexcept { return mMarkCount; }
    PitchMark GetMark(std::int32_t i) const noexcept;
    // The age of the newest mark at or before source position t (position + fraction <= t); -1 for none.
    std::int32_t MarkAt(double t) const noexcept { return markAt(t); }
    bool IsTracking() const noexcept { return mTracking; }
    const Grain& GrainAt(int slot) const noexcept { return mGrains[slot]; }
    std::int32_t CurrentGrain() const noexcept { return mCurrentGrain; }
    std::int64_t LastGrainStart() const noexcept { return mLastGrainStart; }
    double NextGrainTime() const noexcept { return mNextGrainTime; }
    double ReadPos() const noexcept { return mReadPos; }
    double AltMix() const noexcept { return mAltMix; }
    std::int32_t SpliceLen() const noexcept { return mSpliceLen; }
    std::int32_t SpliceCount() const noexcept { return mSpliceCount; }

    // True when reading the analysis ring at a can be replaced by reading at b without an audible seam.
    // Reads only what Process wrote; now is the newest sample. Audio thread.
    bool CanHandOver(double a, double b, std::int64_t now) noexcept;
    // The same decisions by direct sums over every lag: the baseline the correlation by FFT is held to.
    bool CanHandOverReference(double a, double b, std::int64_t now) noexcept;

private:
    struct GrainPlan {
        std::int32_t markAge = -1;
        bool identity = false;
        double delay = 0.0, hop = 0.0, rate = 1.0, start = 0.0, end = 0.0, gain = 1.0;
        std::int32_t fadeLen = 1, handoverLen = 1;
    };

    double ring(const std::vector<double>& r, std::int64_t i) const noexcept { return r[static_cast<size_t>(i & kRingMask)]; }
    void resetSynthesis(std::int64_t now) noexcept;

    // Marks.
    const PitchMark& markRef(std::int32_t age) const noexcept { return mMarks[(mMarkHead - 1 - age) & (kMarkRing - 1)]; }
    void markStep(std::int64_t now) noexcept;
    void addMark(std::int64_t position, double period, bool voiced, double fraction) noexcept;
    void placeNextMark(double period) noexcept;
    std::int64_t findNextMark(std::int64_t cursor, double period, double& fraction, bool& correlated) noexcept;
    std::int64_t envelopePeak(std::int64_t lo, std::int64_t hi) const noexcept;
    std::int32_t markAt(double t) const noexcept;
    double lookahead(double period) const noexcept;
    bool markDue(std::int64_t now, double period) const noexcept;

    // Grains.
    double targetPeriod(double period, double targetHz) const noexcept;
    double targetRatio(double period, double targetHz) noexcept;
    double rateAt(double position, double ratio, double target) noexcept;
    GrainPlan chooseMark(double time, double ratio, double target) noexcept;
    void startGrain(std::int64_t now, double ratio, double target) noexcept;
    void earlyFadeOut(std::int64_t now, double ratio, double target) noexcept;
    static double grainGain(const Grain& g) noexcept;
    void advanceGrains() noexcept;
    double readInput(double position, int channel) const noexcept;

    // Continuous read head and hand-over.
    void continuousRead(std::int64_t now, double ratio, double target, int channels, double* out, bool render) noexcept;
    double findSplice(double position, double period, int direction) const noexcept;
    bool wantContinuous(std::int64_t now, double ratio, double target) noexcept;
    void handOver(std::int64_t now, double ratio, double target, int channels, double* sum, double& factor) noexcept;
    // 0 or 1 for the cheap decisions of CanHandOver, -1 when the periodicity test must decide; sets the
    // window starts.
    int handOverFirstTests(double a, double b, std::int64_t now, std::int64_t& startA) const noexcept;
    std::int32_t defaultDryCooldown() const noexcept;

    static constexpr std::int64_t kRingMask = kRingSize - 1;

    std::int32_t mRefineCountdown = 0;
    double mSampleRate = 48000.0;
    VoiceShifterSettings mSettings;
    std::int32_t mLatency = 480;
    std::int32_t mOneMs = 48, mFiveMs = 240;
    double mDefaultRatio = 1.0;
    double mFormantRatio = 1.0;
    double mFadeTrim = 16.64;
    PitchTracker mTracker;
    Biquad mLowPassA, mLowPassB;  // the envelope's low-pass; the 40 Hz high-pass is the tracker's
    std::vector<double> mInputRings[2];
    std::vector<double> mEnvelopeRing, mAnalysisRing;
    std::int64_t mSampleCount = 0;

    PitchMark mMarks[kMarkRing];
    std::int32_t mMarkHead = 0, mMarkCount = 0;
    // Counts every change of the marks' positions; markAt's last answer is kept against it.
    std::uint64_t mMarkGeneration = 0;
    mutable std::uint64_t mMarkAtGeneration = ~std::uint64_t{0};
    mutable double mMarkAtTime = 0.0;
    mutable std::int32_t mMarkAtAge = -1;
    mutable double mMarkAtNewer = 0.0;  // the earliest position of the marks newer than mMarkAtAge
    bool mTracking = false;
    std::int64_t mMarkCursor = 0;
    double mLastPeriod = 1.0;

    Grain mGrains[kNumGrains];
    std::int32_t mCurrentGrain = -1;
    std::int64_t mCurrentMark = -1;
    bool mCurrentIdentity = false;
    std::int32_t mDryFade = 48;
    std::vector<double> mDryShape;  // the dry crossfade's raised cosine at each of mDryFade's 0..mOneMs
    std::int32_t mDryCheckCooldown = 0;
    std::vector<double> mScratch;
    double mEnvPower = 0.0, mPeakPower = 0.0, mEnvCoef = 0.0, mPeakDecay = 1.0;
    double mNextGrainTime = 0.0;
    double mGrainDelay = 0.0;

    double mReadPos = 0.0, mPrevReadPos = 0.0;
    std::int32_t mSpliceCount = 1, mSpliceLen = 1;
    bool mSpliceEqualPower = false;
    double mReadRate = 1.0;

    FormantEstimator mFormant;
    std::int32_t mFormantCountdown = 0;
    double mFormantFactor = 1.0;

    double mAltMix = 0.0;
    std::int32_t mAltDir = 0;
    double mAltStep = 0.0;
    bool mAltOn = false, mAltChanged = false;
    std::int64_t mLastGrainStart = -1;
    double mLastRatio = 1.0, mLastTarget = 0.0;
    std::int32_t mStableCount = 0;
    bool mAlignPending = false;
    double mAltRateLimit = 1.0;

    // Caches: tracker F0 and its period; the octave-jump test's period pair and verdict; the target ratio.
    double mCachedF0 = -1.0, mCachedPeriod = -1.0;
    double mJumpPeriod = -1.0, mJumpLast = -1.0;
    bool mJumpVerdict = false;
    double mRatioPeriod = -1.0, mRatioTarget = -1.0, mRatioValue = 1.0, mRatioCents = -1.0;

    // Correlation by FFT for CanHandOver's periodicity test.
    FftPlan mPlan;
    std::vector<double> mCorrA, mCorrB, mCorrOut, mPrefix;
    std::vector<FftComplex> mSpecA, mSpecB, mFftScratch;
};

}  // namespace nuvel
