#pragma once
// FormantEngine: SANDIL's signal path. Two VoiceShifter slots side by side, Fast (10 ms, 5 ms for Voice High) and
// Studio (the Studio tracker's look-ahead, 1408 samples at 48 kHz); one is heard at a time.
//
//   in --> step input (non-finite as 0) --> slot 0 Fast  --+             dry ring --> dry at each slot's latency
//                                      \--> slot 1 Studio -+--> per slot: dry + K (shifted - dry), K = In x Mix
//   --> Fast/Studio crossfade (120 ms unheard warm-up of the new slot, then 30 ms raised cosine)
//   --> 10 ms fade out / in around a change of the Fast slot's fixed delay --> output level --> out
//   --> {before, after} level pairs, about 48 kHz, into the envelope ring for the page
//
// Work runs in steps that end on multiples of 32 samples of the engine's clock, so the shifters' formant ratio
// changes only on that grid whatever the host's block. The envelope ring is single-producer (the audio thread)
// single-consumer (the user-interface thread); a full ring drops pairs. Everything is allocated by the
// constructor; Prepare, ApplySettings, Process, Reset and SoftUpdate never allocate and run on the audio thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/core/PathSwitch.h"
#include "dsp/core/Smoother.h"
#include "dsp/core/SpscRing.h"
#include "dsp/voice/ChainSelector.h"
#include "dsp/voice/VoiceShifter.h"

namespace nuvel {

struct FormantSettings {
    double formantSt = 0.0;   // formant shift, the Sandil macro included
    double pitchSt = 0.0;
    double mix = 1.0;         // wet share 0..1
    std::int32_t character = 0;  // 0 Off, 1 Deeper, 2 Lighter, 3 Bigger, 4 Smaller
    std::int32_t inputType = 1;  // 0 Low, 1 Normal, 2 High
    std::int32_t quality = 0;    // 0 Fast, 1 Studio
    bool formantIn = true;
    bool track = false;
    double outputDb = 0.0;
};

// The formant shift a setting gives: Formant plus the Character offset, within -12..12 semitones.
double effectiveFormant(double formantSt, std::int32_t character) noexcept;

// One level pair of the envelope ring: the dry signal the heard slot is aligned with, and the output.
struct EnvelopePair {
    float before = 0.0f;
    float after = 0.0f;
};

class FormantEngine {
public:
    static constexpr int kStep = 32;
    static constexpr int kDryRingSize = 8192;
    static constexpr int kEnvelopeRingSize = 16384;

    struct ShifterSlot {
        bool studio = false;
        VoiceShifter shifter;
        std::int32_t latency = 480;
        bool running = true;
    };

    FormantEngine();
    ~FormantEngine();

    void ApplySettings(const FormantSettings& settings) noexcept;
    void Prepare(double sampleRate) noexcept;
    void Reset() noexcept;
    // Every smoother and fade to its target without restarting the running shifters (the host transport started).
    void SoftUpdate() noexcept;
    // channels above 2 count as 2.
    void Process(const double* const* in, double* const* out, int channels, int frames) noexcept;

    double EffectiveFormant() const noexcept { return effectiveFormant(mSettings.formantSt, mSettings.character); }
    const FormantSettings& Settings() const noexcept { return mSettings; }
    double SampleRate() const noexcept { return mSampleRate; }
    std::int32_t SlotLatency(int slot) const noexcept { return mSlots[slot & 1]->latency; }
    bool IsRunning(int slot) const noexcept { return mSlots[slot & 1]->running; }
    const VoiceShifter& Shifter(int slot) const noexcept { return mSlots[slot & 1]->shifter; }
    int CurrentSlot() const noexcept { return mChain.current; }
    bool IsSwitching() const noexcept { return mChain.switching; }
    double CrossfadePosition() const noexcept { return mXfade.position; }
    double FormantRatio() const noexcept { return mFormantRatio; }
    bool LatencyChangePending() const noexcept { return mLatencyChangePending; }
    std::int64_t SampleCount() const noexcept { return mSampleCount; }

    // One pair every round(rate / 48000) samples (at least every sample).
    int EnvelopeDecimation() const noexcept;
    // User-interface thread: the next pair written since the last reset, false when none waits.
    bool PopEnvelope(EnvelopePair& pair) noexcept;
    // Pairs written so far (a snapshot from the user-interface thread).
    std::uint64_t EnvelopeWriteCount() const noexcept { return mEnvelope.WriteCount(); }

private:
    int WantedSlot() const noexcept { return !mSettings.track && mSettings.quality == 1 ? 1 : 0; }
    void ApplyInputType() noexcept;
    void ApplyPendingLatency() noexcept;
    void SelectShifter(int slot) noexcept;
    void SnapToTargets() noexcept;
    void SetTargets() noexcept;
    double DryAt(int channel, std::int64_t time, std::int32_t latency) const noexcept;

    double mSampleRate = 48000.0;
    FormantSettings mSettings;
    std::int32_t mPreparedInputType = 1;
    double mCurrentFixedMs = 10.0, mWantedFixedMs = 10.0;
    PathSwitch mLatencyFade;  // 1 heard, 0 silent while the Fast delay changes
    bool mLatencyChangePending = false;
    std::unique_ptr<ShifterSlot> mSlots[2];
    PathSwitch mXfade;  // 0 Fast heard, 1 Studio heard
    PathSwitch mPower;  // Formant In
    ChainSelector mChain;  // current: the slot heard
    Smoother mMix, mFormant, mPitch, mOutputDb;
    double mLastOutputDb = 0.0, mOutputGain = 1.0;
    std::int64_t mSampleCount = 0;
    double mFormantRatio = 1.0;

    std::vector<double> mDryRing[2];
    std::array<std::array<double, kStep>, 2> mStepIn{};
    std::array<std::array<std::array<double, kStep>, 2>, 2> mSlotOut{};  // [slot][channel]
    std::array<double, kStep> mPitchRatio{};
    double mPitchRatioSt = 0.0, mPitchRatioValue = 1.0;  // the ratio of the last pitch step, kept while it rests

    SpscRing<EnvelopePair> mEnvelope{kEnvelopeRingSize};
    // Pairs below this count were written before the last reset: the reader skips them. The audio thread writes
    // it, so the ring's counters keep one writer each.
    std::atomic<std::uint64_t> mEnvelopeStart{0};
};

}  // namespace nuvel
