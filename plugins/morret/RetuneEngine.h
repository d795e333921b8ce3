#pragma once
// RetuneEngine: the MORRET pitch corrector's signal path. Two complete chains, Fast (10 ms, 5 ms for Voice
// High) and Studio (the Studio tracker's look-ahead, 1408 samples at 48 kHz); one is heard at a time.
//
//   in --> input copies, mono, 3 ms level follower
//      --> per chain: pitch frames --> NoteChooser --> NoteFrames --> retune curve (speed, humanize, vibrato)
//                     --> per-sample ratio or target Hz --> VoiceShifter --> chain output
//      --> per chain: dry delayed by its latency, mixed by Mix x In (30 ms On fade)
//      --> Fast/Studio crossfade (120 ms warm-up of the new chain, then 30 ms raised cosine)
//      --> 10 ms fade out / in around a change of the Fast delay --> optional clip at +-1 --> out
//
// Work runs in sub-blocks that never cross a hop of either tracker (at most 128 samples at 48 kHz).
// The pitch trace leaves through a single-producer single-consumer ring of 1024 records. Everything is
// allocated by the constructor; prepare, applySettings, process, reset and resync never allocate.
// All operations but the trace read run on the audio thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/core/PathSwitch.h"
#include "dsp/core/Smoother.h"
#include "dsp/core/SpscRing.h"
#include "dsp/voice/ChainSelector.h"
#include "plugins/morret/NoteChooser.h"
#include "dsp/voice/PitchTracker.h"
#include "dsp/voice/VoiceShifter.h"

namespace nuvel {

struct RetuneSettings {
    std::int32_t key = 0;              // 0 = C ... 11 = B
    std::int32_t scale = 0;            // 0 Chromatic, 1 Major, 2 Minor, 3 Harmonic Minor, 4/5 Pentatonic Major/Minor, 6 Custom
    std::uint32_t customNotes = 4095;  // bit i: pitch class i (absolute, C = 0)
    double a4Hz = 440.0;
    double retuneSpeedMs = 0.0;
    double humanize = 0.0;             // 0..100
    std::int32_t inputType = 1;        // 0 Voice Low, 1 Voice Normal, 2 Voice High
    std::int32_t quality = 0;          // 0 Fast, 1 Studio
    double formantSemitones = 0.0;
    double mix = 1.0;
    bool morretIn = true;
    bool track = false;
    double naturalVibrato = 0.0;       // -12..12
    bool legacyNoteChanges = false;    // Clean Note Changes off
    bool cleanArrivals = false;
    bool cleanBreaks = false;
    bool decisive = false;
    bool outputClamp = false;
};

struct PitchTraceRecord {
    double timeSeconds = 0.0;
    float f0Hz = 0.0f;        // 0 when the frame is not valid
    float targetNote = -1.0f;  // MIDI, -1 for none
    float confidence = 0.0f;
    float ratio = 1.0f;        // output-to-input frequency ratio then in force
};

struct NoteFrame {
    std::int64_t time = 0;
    double correction = 0.0, deviation = 0.0, targetHz = 0.0, margin = 1e9;
    float f0Hz = 0.0f, confidence = 0.0f;
    std::int32_t note = -1;
    bool valid = false, held = false;
};

// The scale's allowed pitch classes (bit 0 = C) for a key: Custom takes customNotes as they are.
std::uint32_t scaleMask(std::int32_t key, std::int32_t scale, std::uint32_t customNotes) noexcept;

class RetuneEngine {
public:
    static constexpr int kWorkFrames = 1024;
    static constexpr int kRingFrames = 8192;
    static constexpr int kNoteFrames = 64;

    // Builds both chains and every buffer, then prepare(48000, 512). Allocates.
    RetuneEngine();
    ~RetuneEngine();

    void applySettings(const RetuneSettings& settings) noexcept;
    void prepare(double sampleRate, int maxBlock) noexcept;
    // channels 1..2; inputs and outputs hold that many channel pointers.
    void process(const double* const* inputs, double* const* outputs, int channels, int frames) noexcept;
    void reset() noexcept;
    void resync() noexcept;

    // User-interface thread: the next pitch-trace record, false when none waits.
    bool PopTrace(PitchTraceRecord& record) noexcept { return mTrace.Pop(record); }
    // The trace ring itself, for a consumer that drains it whole (DrainNewest).
    SpscRing<PitchTraceRecord>& TraceRing() noexcept { return mTrace; }

    const RetuneSettings& Settings() const noexcept { return mSettings; }
    std::uint32_t ScaleMask() const noexcept { return mScaleMask; }
    double SampleRate() const noexcept { return mSampleRate; }
    int ActiveChain() const noexcept { return mChain.current; }
    bool IsRunning(int chain) const noexcept;
    std::int32_t ChainLatency(int chain) const noexcept;
    double SwitchPosition() const noexcept { return mSwitch.position; }
    double FadePosition() const noexcept { return mFadePosition; }
    std::int64_t SampleCounter() const noexcept { return mSampleCounter; }

private:
    struct NoteTracker;

    void setInputRange() noexcept;
    int wantedChain() const noexcept;
    void startTracker(NoteTracker& chain) noexcept;
    void requestTracker(int wanted) noexcept;
    void resetNoteState(NoteTracker& chain) noexcept;
    void applyPendingLatency() noexcept;
    void snapFades() noexcept;
    double levelDbAt(std::int64_t time) const noexcept;
    void collectFrames(NoteTracker& chain) noexcept;
    void addFrame(NoteTracker& chain, const PitchEstimate& e) noexcept;
    void updateRetune(NoteTracker& chain, std::int64_t blockStart, int n, bool isActive) noexcept;
    bool isLegato(const NoteTracker& chain, const NoteFrame& frame, std::int64_t at, double levelDb) const noexcept;

    RetuneSettings mSettings;
    double mSampleRate = 48000.0;
    std::uint32_t mScaleMask = 4095;
    std::int32_t mAppliedInputType = 1;
    double mCurrentFixedMs = 10.0, mTargetFixedMs = 10.0;
    double mFadePosition = 1.0, mFadeStep = 0.002;
    double mFadeShapeAt = 1.0, mFadeShape = 1.0;  // the raised cosine of the fade, kept while the fade rests
    bool mLatencyChangePending = false;
    std::unique_ptr<NoteTracker> mTrackers[2];
    PathSwitch mSwitch;  // 0 Fast heard, 1 Studio heard
    ChainSelector mChain;  // current: the chain heard
    PathSwitch mOn;
    Smoother mMix, mFormant;
    std::int64_t mSampleCounter = 0;
    std::int32_t mHopFast = 64, mHopStudio = 128;
    double mSpeedMsCached = -1.0;
    RetuneSpeed mSpeed;

    std::vector<double> mInputCopy[2], mMono, mChainOut[2][2], mRatio, mTargetHz;
    std::vector<double> mDryRing[2], mLevelRing;
    double mLevel = 0.0, mLevelCoef = 0.0;
    SpscRing<PitchTraceRecord> mTrace;
};

}  // namespace nuvel
