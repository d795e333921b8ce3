#pragma once

// ObraleEngine: the distortion pedal for vocals. Per channel (one or two):
//
//   x --focus high-pass--> [auto level in] --(+ Heavy: band-passed, squared, soft-limited copy)
//     --mode pre-filter and drive--> [Fold] --SaturationStage: 16x FIR (81) or 4x IIR "Track" (10)--> [Crush]
//     --mix against the clean path--> [auto level out] --tone low-pass, speaker voicing--> x make-up x trim
//     --mix against the raw input (delayed 81 or 10)--> Track crossfade --> Pedal In crossfade --> out
//
// Settings arrive as a PedalParams snapshot (SetParams, audio thread) and reach the sound through per-sample
// one-pole smoothers; filter coefficients move at most every 16 samples and only while a frequency glides.
// Track and Pedal In switch through 30 ms raised-cosine fades; both paths run during a Track fade and a path
// that stops is cleared before it runs again. Latency: 81 samples, 10 with Track. Meter records (4 ms frames)
// leave through a 1024-record single-producer single-consumer ring. The make-up gain (AutoGainDb) and the
// page's transfer picture (transferCurve) are computed from the settings alone.
//
// Allocates in the constructor only (the meter ring); Process never allocates, locks or touches files. Denormals
// are flushed for each Process call. Non-finite input is processed as 0; the dry terms carry it as received.

#include <array>
#include <complex>
#include <cstdint>

#include "dsp/saturation/AutoLevelGains.h"
#include "dsp/core/FixedDelay.h"
#include "dsp/dynamics/LoudnessMeter.h"
#include "dsp/filters/OnePole.h"
#include "dsp/core/PathSwitch.h"
#include "dsp/saturation/SaturationMeter.h"
#include "dsp/saturation/SaturationStage.h"
#include "dsp/core/Smoother.h"
#include "dsp/filters/Svf.h"

namespace nuvel {

struct PedalParams {
    double gainDb = 30.0;        // drive, 0..60
    int32_t mode = 0;            // 0 Drive, 1 Distortion, 2 Fuzz
    double focusHz = 80.0;       // high-pass before the dirt, 20 (off)..500
    double toneHz = 6000.0;      // low-pass after the dirt, 1000..12000
    double sag = 0.0;            // 0..1, Fuzz only
    double speaker = 0.35;       // speaker voicing, 0..1
    double mix = 1.0;            // wet share, 0..1
    double outputTrimDb = 0.0;   // -12..12
    bool autoGain = true;        // make-up gain
    bool track = false;          // low-latency path
    bool pedalIn = true;         // effect on (off: bypass)
    int32_t style = 0;           // 0 none, 1 Fold, 2 Crush
    double heavy = 0.0;          // 0..1
    bool autoLevel = false;      // automatic input level
};

// Every field limited to its range (values that are not numbers take the default).
PedalParams clampPedalParams(const PedalParams& p) noexcept;
// The stage's curve for the settings: the mode's hardness and asymmetry (plus 0.4 sag in Fuzz), ceiling 0.5,
// mix min(gain / 6 dB, 1), dead zone = sag in Fuzz.
SaturationShape stageShapeFor(const PedalParams& p) noexcept;
// The residual correction of the make-up gain in dB (interpolated over gain, and sag in Fuzz).
double autoGainTrim(const PedalParams& p) noexcept;

struct PreClipResponse {
    std::complex<double> full;   // focus, mode pre-filter and drive
    std::complex<double> focus;  // the focus high-pass alone
};
// The pre-clip chain's analog response at hz.
PreClipResponse preClipResponse(const PedalParams& p, double hz) noexcept;
// n floats of the signed transfer of one wave from -x to x through drive, Heavy, Fold, the stage curve and Crush
// (the value at input 0 when n < 2). Any thread; no allocation.
void transferCurve(const PedalParams& p, double x, float* values, int n) noexcept;

class ObraleEngine {
public:
    static constexpr int kFirLatency = 81;
    static constexpr int kIirLatency = 10;

    // Defaults, then SetParams(defaults) and Prepare(48000). Allocates the meter ring.
    ObraleEngine();

    // Rate (not positive: 48000); the block size is accepted and not used. Resets. No allocation.
    void Prepare(double sampleRate, int maxFrames) noexcept;
    // Clears every filter, stage, ring and fade; smoothers at their targets. Audio thread.
    void Reset() noexcept;
    // Takes a settings snapshot (clamped); recomputes the make-up gain when one of its inputs changed. Audio thread.
    void SetParams(const PedalParams& p) noexcept;
    // Every smoother and fade at its target, filters recomputed (host transport start). Audio thread.
    void SnapAll() noexcept;
    // Up to two channels are processed; further channels are copied. In place allowed. Audio thread.
    void Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept;

    // Metering and the stage's gain-reduction reading on or off (the editor's state, before each block).
    void SetMetering(bool isOn) noexcept;
    // 81, or 10 with Track.
    int LatencySamples() const noexcept { return mParams.track ? kIirLatency : kFirLatency; }
    // The meter records; the audio thread writes, the user-interface thread reads.
    SpscRing<MeterRecord>& MeterRing() noexcept { return mMeter.Ring(); }
    // Lets two channels run their filters before the stage as the two lanes of one register where Heavy and Fold
    // are at rest (the default), or keeps them to the per-channel form, whose arithmetic the paired form repeats
    // bit for bit: for tests comparing the forms. Any thread.
    static void AllowPairedChannels(bool isAllowed) noexcept;

    // The make-up gain in dB for a reference input at -18 dB RMS (0 with Auto Gain off). Pure.
    static double AutoGainDb(const PedalParams& p, double sampleRate) noexcept;

    // Tone low-pass and speaker voicing after one path, both channels side by side: six state-variable sections
    // (tone, 90 Hz, 120 Hz, 2500 Hz, 4500 Hz twice) whose coefficients the channels share.
    struct ToneSpeakerChain {
        Svf design[6];  // coefficients only
        double ic1[6][2] = {}, ic2[6][2] = {};
        void Clear() noexcept
        {
            for (int s = 0; s < 6; ++s) ic1[s][0] = ic1[s][1] = ic2[s][0] = ic2[s][1] = 0.0;
        }
    };

    // The voicing's gains, each already multiplied by the damping of the section output it scales.
    struct SpeakerVoicing {
        double toneIn;  // 1: tone low-pass in, 0: open (above 12 kHz)
        double lp90, bp90, bp120, bp2500, sh1, shelfBp[2];
    };

private:
    struct Channel {
        Svf focus;
        OnePole modeHighPass, lowPass720, modeLowPass;
        OnePole heavyHighPass, heavyDc;
        Svf heavyA, heavyB;
        bool isHeavyRunning = false;
        double foldState = 0.0;
        FixedDelay<128, kFirLatency> dry81;
        FixedDelay<16, kIirLatency> dry10;
        double firHold = 0.0, iirHold = 0.0;
    };

    // The control values of one sample, shared by both channels.
    struct Control {
        double stageMix, drive, totalDrive, foldGain, blend, highPassShare, blendUndriven, focusBp, focusLp;
        double mix, outGain, fold, crush, heavy, crushBits;
        double preGain, postGain;
        double track, bypass;
        bool isNewHold, isFirNeeded, isIirNeeded, isVoicingNew;
    };

    static constexpr int kChunk = 16;

    PedalParams mParams;
    double mSampleRate = 48000.0;
    bool mIsApplied = false;
    bool mAreFiltersDirty = true;
    uint64_t mSampleCounter = 0;

    Smoother mGain, mFocus, mTone, mSpeaker, mMix, mOutput, mMakeup, mBlend, mModeLowPass, mModeHighPass, mExtra,
        mFold, mCrush, mHeavy;
    AutoLevelGains mAutoLevel;

    // Values derived from the smoothed ones, with what they were made from.
    struct Caches {
        bool isValid = false;
        double gainDb = 0.0, extraDb = 0.0, focus = 0.0, tone = 0.0, speaker = 0.0, makeupDb = 0.0;
        double drive = 1.0, undriven = 0.0, totalDrive = 1.0, foldGain = 1.0, crushBits = 12.0;  // undriven: 1 - 1 / drive
        int crushPeriod = 1;
        double focusBp = 0.0, focusLp = 0.0;
        SpeakerVoicing voicing = {};
        double makeupGain = 1.0;
    } mCache;
    int mCrushCounter = 0;

    PathSwitch mTrackFade, mBypassFade;
    SaturationStage mStage;
    Channel mChannels[2];
    ToneSpeakerChain mFirChain, mIirChain;
    bool mFirChainNeedsClear = false, mIirChainNeedsClear = false;
    LoudnessMeter mLoudness;

    bool mIsMetering = true;
    SaturationMeter mMeter;

    std::array<Smoother*, 16> AllSmoothers() noexcept;
    void UpdateFilters() noexcept;
    void ClearChannels() noexcept;
    void StepControl(Control& c, const double* const* in, int frame, int n, bool gainsApply) noexcept;
    // What moves every sample even with the settings at rest: the sample count (and the filters' 16-sample
    // grid), the Crush hold count, Auto Level and its gains.
    void StepCounters(Control& c, const double* const* in, int frame, int n, bool gainsApply) noexcept;
    // Every smoother but Auto Level's and both fades at their targets, so the next sample's control values
    // are this one's.
    bool IsSteady() noexcept;
    void PreClip(Channel& ch, const Control& c, double x, bool gainsApply, double& clean, double& driven) noexcept;
    // PreClip of both channels over a chunk's samples, each channel in a lane, where neither Heavy nor Fold runs.
    void PreClipPair(const double (*x)[kChunk], const Control* control, int length, bool gainsApply,
                     double (*clean)[kChunk], double (*driven)[kChunk]) noexcept;
    // Samples begin..end of y (two channels) through the tone low-pass and speaker voicing, each with its voicing.
    static void ToneSpeakerRun(ToneSpeakerChain& chain, double (*y)[kChunk], int begin, int end,
                               const SpeakerVoicing* voicings, const int* voicingOf) noexcept;
    static void WetBranch(ToneSpeakerChain& chain, bool& needsClear, const bool* isNeeded,
                          const double (*clean)[kChunk], const double (*wet)[kChunk], const Control* control,
                          const SpeakerVoicing* voicings, const int* voicingOf, int length, bool gainsApply,
                          double (*y)[kChunk]) noexcept;
    void ProcessChunk(const double* const* in, double* const* out, int n, int offset, int length,
                      bool gainsApply) noexcept;
};

}  // namespace nuvel
