#pragma once

// HembraEngine: eight dynamic bell cuts in series, each cutting only while the energy of its own narrow band
// rises above a line (a fixed level, or the level around the cut plus a margin), as deep as the band is over
// the line up to the Depth Limit.
//
//   in --NaN/inf -> 0--+--> delay 3 ms (L samples) ----> v --cut 1 .. cut 8 (delayed path)--> (Track: t)
//                      +------------------------------> u --cut 1 .. cut 8 (undelayed path)-->    |
//   per cut: band detector(s) on u --> 1 ms energy envelope --> level over the line --> fast and slow
//            followers --> cut dB --> bell x (1 + G bp) on both paths, G = 10^(-cut / 20) - 1
//   out = dry + (processed - dry) Mix | Listen: -(removed) | x Output | In: dry at the current latency
//
// The detectors always read the undelayed signal, so with Track off they look L = round(0.003 fs) samples
// (144 at 48 kHz) ahead of the audio they cut; Track crossfades to the undelayed path (no latency). Cut
// frequency, width and on-gain and the global Depth Limit, Mix, Output and Listen move through 20 ms smoothers;
// Track and In are 30 ms raised-cosine fades. Level meters (MeterFeed), per-cut readings for the page and a
// ring of the dry input for the Find search leave the audio thread without locks; full rings drop.
//
// Everything is a member; nothing allocates after construction (the meter ring) and Process never locks.
// Process runs with flush-to-zero and restores the caller's mode. At most eight channels are processed; the
// ninth and later are copied through.

#include <atomic>
#include <cstdint>

#include "dsp/core/PathSwitch.h"
#include "dsp/core/Smoother.h"
#include "dsp/core/MeterFeed.h"

namespace nuvel {

struct HembraCutSettings {
    bool on = false;
    double frequencyHz = 1000.0;  // 200..20000
    double widthOct = 0.25;       // 0.1..2
    int32_t lineMode = 0;         // 0 "Fixed", 1 "Sticks out"
    double levelDb = -20.0;       // the fixed line, -36..0
    double aboveDb = 6.0;         // the margin over the surrounding level, 0..24
};

struct HembraSettings {
    static constexpr int kNumCuts = 8;
    HembraCutSettings cuts[kNumCuts];
    double speed = 0.6;           // 0..1
    double depthLimitDb = 12.0;   // 6..30
    int32_t quality = 0;          // 0 Normal, 1 High
    bool listen = false;
    double mix = 1.0;             // 0..1
    double outputDb = 0.0;        // -12..12
    bool in = true;
    bool track = false;
};

// What the page shows of a cut: the deepest cut and the loudest band level since the last reading, and the
// line and surrounding level at the end of the last block.
struct HembraCutReading {
    float cutDb = 0.0f;
    float bandLevelDb = -120.0f;
    float lineDb = -20.0f;
    float surroundingDb = -120.0f;
};

// The dry input (channel mean) for the Find search: written by the audio thread, read by the UI thread.
struct HembraFindRing {
    static constexpr int kSize = 32768;
    float entries[kSize] = {};
    alignas(64) std::atomic<uint64_t> writeCount{0};
    alignas(64) std::atomic<uint64_t> readCount{0};
};

class HembraEngine {
public:
    static constexpr int kNumCuts = HembraSettings::kNumCuts;
    static constexpr int kMaxChannels = 8;
    static constexpr int kDelaySize = 1024;

    HembraEngine();

    // round(0.003 fs) clamped to 1..1023: 144 at 48 kHz, 132 at 44.1 kHz.
    static int LatencySamples(double sampleRate) noexcept;

    // Rate not positive: 48000. Coefficients, meter frame length, the current settings again, then Reset.
    // Audio set-up path; no allocation.
    void Prepare(double sampleRate, int maxBlock) noexcept;
    // Clamps the record and moves the targets. Audio thread, before each block.
    void ApplySettings(const HembraSettings& settings) noexcept;
    void Reset() noexcept;
    // Transport start: smoothers and fades jump to their targets.
    void SnapSmoothers() noexcept;
    void Process(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept;

    // UI thread: per cut, the peaks since the previous call (which restarts them) and the latest line levels.
    void TakeCutReadings(HembraCutReading* out) noexcept;
    // UI thread: hands every waiting Find ring sample to sink(float), oldest first; returns how many.
    template <class Sink>
    int DrainFindRing(Sink&& sink)
    {
        const uint64_t written = mFindRing.writeCount.load(std::memory_order_acquire);
        uint64_t read = mFindRing.readCount.load(std::memory_order_relaxed);
        const int count = static_cast<int>(written - read);
        for (; read != written; ++read) sink(mFindRing.entries[read % HembraFindRing::kSize]);
        mFindRing.readCount.store(read, std::memory_order_release);
        return count;
    }

    MeterFeed& Meter() noexcept { return mMeter; }
    int Latency() const noexcept { return mLatency; }
    double SampleRate() const noexcept { return mSampleRate; }
    const HembraSettings& Settings() const noexcept { return mSettings; }

private:
    struct SvfCoefficients {
        double a1 = 0.0, a2 = 0.0, a3 = 0.0, k = 0.0;
    };
    struct SvfState {
        double s1 = 0.0, s2 = 0.0;
    };
    struct CutState {
        Smoother logFrequency, width, onGain;
        SvfCoefficients centre, lower, upper;
        double designedLogFrequency = -1.0, designedWidth = -1.0;
        bool isDesigned = false;
        SvfState detector[kMaxChannels], detector2[kMaxChannels], lowerDetector[kMaxChannels],
            upperDetector[kMaxChannels], cutDelayed[kMaxChannels], cutUndelayed[kMaxChannels];
        double bandEnvelope = 0.0, surroundEnvelope = 0.0;
        double fastFollower = 0.0, slowFollower = 0.0, cutDb = 0.0;
        double lineEnvelope = 0.0;  // the fixed line as an envelope value (band level = line there)
        double aboveRatio = 1.0;    // 10^(above / 10): "Sticks out" is over its line above this envelope ratio
        // The settings the three values above were made for (settings arrive every block, rarely changed).
        double frequencyHzUsed = -1.0, levelDbUsed = 1e9, aboveDbUsed = -1.0;
        std::atomic<float> peakCutDb{0.0f};
        std::atomic<float> peakLevelDb{-120.0f};
        std::atomic<float> lineDb{-20.0f};
        std::atomic<float> surroundingDb{-120.0f};
    };

    void SetSpeedCoefficients(double speed) noexcept;
    void Design(CutState& cut) noexcept;
    void ClearCut(CutState& cut) noexcept;

    HembraSettings mSettings;
    double mSampleRate = 48000.0;
    int32_t mLatency = 144;
    double mDetectorCoeff = 0.0, mSurroundCoeff = 0.0;
    double mFastAttack = 0.0, mFastRelease = 0.0, mSlowAttack = 0.0, mSlowRelease = 0.0;
    Smoother mDepthLimit, mMix, mOutputDb, mListen;
    CutState mCuts[kNumCuts];
    double mDelay[kMaxChannels][kDelaySize] = {};
    int32_t mDelayIndex[kMaxChannels] = {};
    PathSwitch mTrackFade, mInFade;
    MeterFeed mMeter;
    HembraFindRing mFindRing;
};

}  // namespace nuvel
