#pragma once
// FormantEstimator: puts the formants of a resampled voice back where the input had them.
//
//   frame (owner fills) --decimate to ~11 kHz--> pre-emphasis, Hann --> order-12 linear prediction
//     --> roots (Aberth-Ehrlich) --> formants 150..4000 Hz, bandwidth <= 400 Hz --> up to 12 followed tracks
//     --> 12 sections: zeros where a formant lands after scaling by the factor, poles where the input has it;
//         a gain that keeps the envelope-weighted level
//   samples --> 12 sections (coefficients crossfaded linearly over one hop) --> x gain --> samples
//
// Frame 30 ms, hop 4 ms (1440 and 192 samples at 48 kHz). No latency. Buffers are allocated by the
// constructor for 192 kHz, so Prepare, Analyze and Process never allocate. One owner, one thread.

#include <array>
#include <cstdint>
#include <vector>

namespace nuvel {

class FormantEstimator {
public:
    static constexpr int kMaxTracks = 12;
    static constexpr int kMaxOrder = 24;

    struct FormantTrack {
        bool active = false;
        double freqHz = 0.0;
        double radius = 0.0;  // pole radius at the sample rate
        double weight = 0.0;  // 1 when found in the latest analysis
    };
    // y = x + c0 x1 + c1 x2 - c2 y1 - c3 y2; all zero is the neutral section.
    struct FormantSection {
        double c0 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0;
    };

    FormantEstimator();

    // Derives the sizes for the rate (48 kHz when not above 0), designs the tables, then Reset.
    void Prepare(double sampleRate) noexcept;
    // Neutral: no tracks, identity sections, gain 1, memories cleared.
    void Reset() noexcept;

    std::int32_t FrameLength() const noexcept { return mFrameLength; }
    std::int32_t Hop() const noexcept { return mHop; }
    // The analysis frame, FrameLength() samples, oldest first; the owner fills it before Analyze.
    double* Frame() noexcept { return mFrame.data(); }

    // Analyses the frame and starts the move to a new design for a voice scaled in frequency by factor
    // (clamped to 0.5..2; not finite: 1; exactly 1: no analysis, every track fades out). snap jumps at once.
    void Analyze(double factor, bool snap) noexcept;
    // Filters one sample of min(channels, 2) channels in place. Audio thread.
    void Process(double* samples, std::int32_t channels) noexcept;

    const FormantTrack& Track(int slot) const noexcept { return mTracks[slot]; }
    double Gain() const noexcept { return mGain; }
    bool IsNeutral() const noexcept { return mNeutral; }
    std::int32_t Decimation() const noexcept { return mDecimation; }
    std::int32_t FirLength() const noexcept { return mFirLength; }
    std::int32_t DecimatedLength() const noexcept { return mDecimatedLength; }
    double AnalysisRate() const noexcept { return mAnalysisRate; }

private:
    struct Formant {
        double freqHz, radius;
    };
    bool predict(std::array<double, kMaxOrder + 1>& a) noexcept;
    int findFormants(const std::array<double, kMaxOrder + 1>& a, Formant* out) const noexcept;
    FormantSection design(const FormantTrack& t, double exponent) const noexcept;

    double mSampleRate = 48000.0;
    std::int32_t mDecimation = 4;
    double mAnalysisRate = 12000.0;
    std::int32_t mOrder = 12;
    std::int32_t mFrameLength = 1440, mHop = 192, mFirLength = 33, mDecimatedLength = 352;

    std::vector<double> mFrame, mDecimated, mAnalysisWindow, mDecimationFir;
    double mLagWindow[kMaxOrder + 1] = {};

    FormantTrack mTracks[kMaxTracks];
    FormantSection mCurrent[kMaxTracks], mStep[kMaxTracks], mTarget[kMaxTracks];
    double mGain = 1.0, mGainStep = 0.0, mTargetGain = 1.0;
    std::int32_t mRampLeft = 0;
    bool mNeutral = true;
    struct Memory {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };
    Memory mState[2][kMaxTracks];
};

}  // namespace nuvel
