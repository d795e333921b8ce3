#pragma once
// VocalStrip: MIRDAS's one-step vocal channel strip for one or two channels.
//
//   x --> low shelf --> body bell --> dip 1 bell --> dip 2 bell --> high shelf 1 --> high shelf 2 = e
//   e --> compressor 1 (G1) --> compressor 2 (G2) --> x output gain --> mix with x --> In crossfade with x --> y
//
//   x --> K-weighted loudness (auto level) --> offset A added to every threshold (dips and compressors)
//   x --> each dip's band-pass detector --> follower --> the dip's depth (a dip moves with the voice)
//
// Every stage sits at a fixed frequency and width of the voice profile (VocalStripProfile); the settings scale and
// shift it. The two compressors detect the channel-mean power of what reaches them (one gain for both channels)
// and blend their gain with unity. No latency. Gains and times move through 20 ms one-pole smoothers; a section is
// redesigned only while its smoothed gain moves; In crossfades over 30 ms.
//
// Page feeds: a MeterFeed (total reduction, largest input and output power), a ring of the dry input's channel mean
// for the spectrum, and the two dips' live gains (dB). Prepare allocates nothing (the rings are built with the
// engine); ApplySettings, Reset, SnapSmoothers and Process run on the audio thread without allocation. Channels
// from the third on are copied through.
#include <atomic>
#include <cstdint>

#include "dsp/dynamics/LoudnessMeter.h"
#include "dsp/core/MeterFeed.h"
#include "dsp/core/PathSwitch.h"
#include "dsp/core/Smoother.h"
#include "dsp/core/SpscRing.h"

namespace nuvel {

struct VocalStripCompressorSettings {
    double thresholdDb = -20.0; // -60 .. 0
    double ratio = 2.0;         // 1 .. 30
    double attackMs = 10.0;     // 0.05 .. 300
    double releaseMs = 150.0;   // 5 .. 5000
    double blend = 1.0;         // 0 .. 1
};

struct VocalStripSettings {
    double lowShelfDb = 0.0;     // -6 .. 12
    double bodyDb = 0.0;         // -6 .. 12
    double lowMidDipDb = 0.0;    // -12 .. 0
    double presenceDipDb = 0.0;  // -12 .. 0
    double highShelfDb = 0.0;    // -6 .. 6
    bool dipsFollow = true;
    double eqAmount = 1.0;       // 0 .. 1
    VocalStripCompressorSettings comp[2];
    double outputDb = 0.0;       // -12 .. 12
    double mix = 1.0;            // 0 .. 1
    bool isIn = true;
    bool track = false;          // no effect: the strip has no latency to save
    bool autoLevel = false;

    // Every value in its range; a value that is not a number takes its lower bound.
    VocalStripSettings Clamped() const noexcept;
};

// The fixed constants of the voice profile the strip was fitted to.
struct VocalStripProfile {
    struct Shelf {
        double freqHz, q, gainScale;
    };
    struct Dip {
        double freqHz, q, gainScale, followAmount, thresholdDb, rangeDb;
        bool deeperAbove; // deeper as the band rises above the threshold (else as it falls below)
        double detectorQFactor, envelopeMs, attackMs, releaseMs;
    };
    struct Compressor {
        double kneeDb, detectorMs, thresholdOffsetDb, attackScale, releaseScale;
    };
    Shelf lowShelf{172.919, 1.12924, 1.60908};
    double bodyHz = 246.87, bodyQ = 1.73274, bodyQAtDb = 4.116, bodyGainScale = 1.16761;
    Shelf highShelf1{5151.67, 0.095395, 6.74901};
    double highShelf2Hz = 8062.25, highShelf2Q = 0.746656, highShelf2Factor = -0.151813;
    Dip dips[2] = {{900.104, 0.3, 0.837195, 0.999987, -45.3581, 4.11233, true, 1.0, 5.0, 58.1599, 40.1553},
                   {2200.65, 0.53863, 2.12138, 0.378009, -23.0793, 1.12811, false, 1.0, 5.0, 205.744, 68.5386}};
    Compressor comps[2] = {{0.0104369, 99.1078, -8.08084, 0.259589, 1.03244},
                           {18.5105, 25.6511, -8.35837, 0.00100378, 0.0186343}};
};

// One section of the curve in state-variable form: band = a1 s1 + a2 (x - s2), low = s2 + a2 s1 + a3 (x - s2),
// output m0 x + m1 band + m2 low. Shelves keep their biquad form too, for the response.
struct StripSection {
    double a1 = 0.25, a2 = 0.25, a3 = 0.25, k = 2.0; // identity until designed: m0 1, m1 m2 0
    double m0 = 1.0, m1 = 0.0, m2 = 0.0;
    double g = 1.0;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, ba1 = 0.0, ba2 = 0.0;
    bool isPassThrough = false;
};

class VocalStrip {
public:
    static constexpr int kMaxChannels = 2;
    static constexpr int kRun = 64;  // samples Process takes stage by stage
    static constexpr int kSpectrumCapacity = 32768;
    static constexpr int kNumSections = 6;

    // The parameter defaults of the plug-in: the strip as the profile was fitted.
    static VocalStripSettings Nominal() noexcept;

    // Fresh settings, identity sections, prepared at 48 kHz. Allocates the meter and spectrum rings.
    VocalStrip();

    // Rate not positive: 48000. Coefficients, the loudness meter, the In ramp, the meter frame, the dip detectors,
    // the stored settings again, then Reset. No allocation.
    void Prepare(double sampleRate) noexcept;
    // Clamps and stores the settings and sets every target. Audio thread.
    void ApplySettings(const VocalStripSettings& settings) noexcept;
    // Smoothers on their targets, states and followers cleared, every section due for redesign, auto level 0.
    void Reset() noexcept;
    // Smoothers and the In ramp on their targets; nothing else changes (the host transport started).
    void SnapSmoothers() noexcept;
    void Process(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept;

    const VocalStripSettings& Settings() const noexcept { return mSettings; }
    double SampleRate() const noexcept { return mSampleRate; }

    // The designs, shared with the page's response curve. Pure.
    static StripSection DesignBell(double freqHz, double q, double gainDb, double sampleRate) noexcept;
    static StripSection DesignShelf(bool isHigh, double freqHz, double q, double gainDb, double sampleRate) noexcept;
    // The analog shelf's squared magnitude at v times its frequency (A = 10^(gain / 40)).
    static double ShelfMagnitude(bool isHigh, double a, double q, double v) noexcept;
    // The body bell narrows as it grows.
    static double BodyQ(double gainDb) noexcept;
    // Dip 0 (low-mid) or 1 (presence) at its full depth: its setting scaled by EQ amount and the profile.
    static double StaticDipDb(const VocalStripSettings& settings, int dip) noexcept;

    // The six sections the settings ask for, dips at d1Db and d2Db, as the engine designs them once settled.
    static void DesignCurve(const VocalStripSettings& settings, double d1Db, double d2Db, double sampleRate,
                            StripSection (&sections)[kNumSections]) noexcept;
    // The curve's level in dB at each of numPoints frequencies: the sum over the sections of 10 log10 |H|^2
    // (|H|^2 floored at 1e-30), minus infinity at and above half the rate. UI thread; no allocation.
    static void ResponseDb(const StripSection (&sections)[kNumSections], double sampleRate, const double* freqsHz,
                           float* out, int numPoints) noexcept;

    // The level meter (total reduction of both compressors), drained by the plug-in's idle tick.
    MeterFeed meters;
    // The dry input's channel mean for the page's spectrum; a full ring drops samples.
    SpscRing<float> spectrumRing{kSpectrumCapacity};
    // The dips' current gains in dB after each block, for the response curve.
    std::atomic<float> dipGainDb[2] = {0.0f, 0.0f};

private:
    struct Compressor {
        Smoother detector, threshold, slope, blend, attack, release;
        double envelope = 0.0;
        double followerDb = 0.0;
    };
    struct Dip {
        StripSection bell;
        double bellG = 1.0; // the bell's and the detector's integrator gain, fixed by the frequency
        double bellState[kMaxChannels][2] = {};
        double detA1 = 0.0, detA2 = 0.0, detA3 = 0.0, detK = 1.0;
        double detState[kMaxChannels][2] = {};
        double envelope = 0.0, envelopeCoeff = 0.0;
        Smoother gain, follow;
        double follower = 0.0, attackCoeff = 0.0, releaseCoeff = 0.0;
        double gainDb = 0.0, designedDb = 1e9;
    };
    enum { kLowShelf, kBody, kHighShelf, kNumEqGains };

    void SetSmootherTimes() noexcept;
    void DesignDetectors() noexcept;
    // A run of the compressor: the mean powers and auto-level offsets in, the gains out.
    void RunCompressor(Compressor& c, const VocalStripProfile::Compressor& profile, const double* power,
                       const double* offsetDb, double* gain, int count) noexcept;
    template <class Fn>
    static void ForEachSmoother(VocalStrip* self, Fn fn, double rate) noexcept;

    VocalStripSettings mSettings;
    VocalStripProfile mProfile;
    double mSampleRate = 48000.0;

    Smoother mEqGain[kNumEqGains];
    double mDesignedDb[kNumEqGains] = {1e9, 1e9, 1e9};
    StripSection mLowShelf, mBody, mHighShelf1, mHighShelf2;
    double mBodyG = 1.0;
    double mState[4][kMaxChannels][2] = {}; // low shelf, body, high shelf 1, high shelf 2
    Dip mDips[2];
    Compressor mComps[2];
    Smoother mOutputDb, mMix, mAutoLevel;
    PathSwitch mBypass;
    LoudnessMeter mLoudness;
    double mAutoLevelDb = 0.0;
    double mOutputDbUsed = 1e9; // the output gain below is 10^(this / 20)
    double mOutputGain = 1.0;
};

} // namespace nuvel
