#pragma once
// SANDIL's envelope picture data: the before and after level pairs FormantEngine writes (about 48 kHz) become two
// smoothed spectral envelopes at 144 points from 20 Hz to 20 kHz, for the page's two mountains.
//
//   engine ring --Update--> history (4096 pairs) --newest frameLen--> Hann --> log |FFT| --> cepstral lifter
//     (about 2 ms of quefrency kept) --> dB at the 144 points --> gated by level --> 250 ms one-pole --> message
//
// A frame whose input is below -70 dB, or 40 dB under the input's recent peak (falling 6 dB a second), changes
// nothing: the page keeps the last picture. Everything runs on the user-interface thread; Prepare allocates.
#include <array>
#include <cstdint>
#include <vector>

#include "dsp/spectral/FftPlan.h"

namespace nuvel {

class FormantEngine;

class EnvelopeAnalyzer {
public:
    static constexpr int kPoints = 144;
    static constexpr double kLowHz = 20.0;
    static constexpr double kHighHz = 20000.0;

    // The analysis frame for a rate (48000 when not positive): about 2048 points at 48 kHz. Allocates.
    void Prepare(double rate);
    // The frame's level in dB; out gets the smoothed envelope in dB at the kPoints points.
    double Envelope(const float* frame, float* out) noexcept;
    // The frame's level in dB alone, as Envelope gives it.
    double Level(const float* frame) const noexcept;

    int FrameLength() const noexcept { return mFrameLen; }
    double Rate() const noexcept { return mRate; }

private:
    double mRate = 48000.0;
    int mFrameLen = 0;
    std::vector<double> mWindow, mTime;
    std::vector<FftComplex> mSpectrum, mScratch;
    std::vector<double> mLogMagnitude;
    FftPlan mPlan{1};
};

class EnvelopeFeed {
public:
    static constexpr int kHistory = 4096;
    static constexpr int kMessageFloats = 3 + 2 * EnvelopeAnalyzer::kPoints;

    // Prepares for the analysis rate and forgets the smoothed envelopes (-200 dB). Allocates.
    void Prepare(double analysisRate);
    // Drains the engine's ring into the history and refreshes the smoothed envelopes from the newest frame, ms
    // after the previous call; true when they changed. Not shown (no page open), only the level gate follows the
    // frames and the envelopes wait: the first frame shown after one that passed the gate unseen replaces them.
    bool Update(FormantEngine& engine, double ms, bool isShown = true) noexcept;
    // [144, 20, 20000, before x 144, after x 144].
    const std::array<float, kMessageFloats>& Message() noexcept;

    double FeedRate() const noexcept { return mFeedRate; }
    int FrameLength() const noexcept { return mAnalyzer.FrameLength(); }
    bool Started() const noexcept { return mStarted; }
    const std::array<float, EnvelopeAnalyzer::kPoints>& SmoothedBefore() const noexcept { return mSmoothedBefore; }
    const std::array<float, EnvelopeAnalyzer::kPoints>& SmoothedAfter() const noexcept { return mSmoothedAfter; }

private:
    EnvelopeAnalyzer mAnalyzer;
    std::vector<float> mBefore, mAfter;
    std::array<float, 2 * kHistory> mHistory{};  // {before, after} pairs
    std::int32_t mHead = 0;
    std::array<float, EnvelopeAnalyzer::kPoints> mSmoothedBefore{}, mSmoothedAfter{};
    std::array<float, EnvelopeAnalyzer::kPoints> mNewBefore{}, mNewAfter{};
    double mPeakLevel = -200.0;
    bool mStarted = false;
    double mFeedRate = 0.0;
    std::array<float, kMessageFloats> mMessage{};
};

// The rate the envelope pairs arrive at from an engine at hostRate (48000 when not positive): the host rate
// divided by the engine's decimation, round(hostRate / 48000), at least 1.
double envelopeAnalysisRate(double hostRate) noexcept;

}  // namespace nuvel
