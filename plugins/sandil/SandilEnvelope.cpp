/*
 * Turns the engine's level pairs into two smoothed spectral envelopes, before and after, laid out
 * as one message. EnvelopeFeed keeps the newest pairs in a circular history, cuts a frame from its
 * end and lets the input's level decide whether the picture may change. EnvelopeAnalyzer does the
 * spectral work in buffers sized by Prepare; until that has run the frame length is 0 and Update
 * returns false.
 */
#include "plugins/sandil/SandilEnvelope.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/spectral/RealFft.h"
#include "dsp/core/Rounding.h"
#include "plugins/sandil/FormantEngine.h"

namespace nuvel {

namespace {

constexpr double kSilentDb = -70.0;
constexpr double kBelowPeakDb = 40.0;
constexpr double kPeakFallDbPerMs = 0.006;
constexpr double kSmoothingMs = 250.0;
constexpr float kNoLevel = -200.0f;

}  // namespace

// 96000 gives 2 and so 48000, 88200 also gives 2 and so 44100. Below 24000 the quotient rounds to
// 0, and the floor of 1 prevents a division by zero.
double envelopeAnalysisRate(double hostRate) noexcept
{
    const double rate = hostRate > 0.0 ? hostRate : 48000.0;
    return rate / std::max(1, roundToInt(rate / 48000.0));
}

void EnvelopeAnalyzer::Prepare(double rate)
{
    mRate = rate > 0.0 ? rate : 48000.0;
    // The length that lasts as long as 2048 samples at 48 kHz; the loops pick a power of two near
    // it. 44100 wants 1881.6 and keeps 2048, 22050 wants 940.8 and gets 1024.
    const double a = mRate * 2048.0 / 48000.0;
    int len = 2048;
    if (a - 1.0 > len)
        while (len < a - 1.0) len *= 2;
    while (len > 1.5 * a) {
        // At 512 one last halving gives 256 and the loop ends, so no rate gets a shorter frame.
        const bool isLast = len < 514;
        len /= 2;
        if (isLast) break;
    }
    mFrameLen = len;
    mPlan = FftPlan(len);
    mWindow.resize(size_t(len));
    for (int i = 0; i < len; ++i) mWindow[size_t(i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / len);
    mTime.assign(size_t(len), 0.0);
    mSpectrum.assign(size_t(len / 2 + 1), FftComplex{});
    mScratch.assign(size_t(len / 2), FftComplex{});
    mLogMagnitude.assign(size_t(len / 2 + 1), 0.0);
}

double EnvelopeAnalyzer::Envelope(const float* frame, float* out) noexcept
{
    const int len = mFrameLen;
    const int half = len / 2;
    const double level = Level(frame);
    for (int i = 0; i < len; ++i) mTime[size_t(i)] = frame[i] * mWindow[size_t(i)];

    RealFft::Forward(mPlan, mTime.data(), mSpectrum.data(), len, mScratch.data());
    // The Hann window sums to len / 2 and a sine puts half its amplitude in a bin, so a full-scale
    // sine centred on a bin reads 0 dB. The 1e-9 keeps the logarithm finite at about -180 dB.
    const double scale = len / 4.0;
    for (int k = 0; k <= half; ++k) mSpectrum[size_t(k)] = {std::log(std::abs(mSpectrum[size_t(k)]) / scale + 1e-9), 0.0};

    // Cepstral smoothing: keep the quefrencies under about 2 ms, the voice's envelope, and drop its harmonics.
    RealFft::Inverse(mPlan, mSpectrum.data(), mTime.data(), len, mScratch.data());
    // At 48 kHz c is 96 and the taper 24: weight 1 below 72, 0.5 at 84, 0 from 96. A pitch under
    // 500 Hz has a period above 96 samples, so its peak is cut.
    int c = roundToInt(0.002 * mRate);
    if (c <= 4) c = 4;
    const double taper = std::max(2.0, c / 4.0);
    const double flat = c - taper;
    for (int i = 0; i < len; ++i) {
        // The cepstrum of a real, even spectrum is symmetric; weighting both halves alike keeps
        // the next transform real.
        const int q = i <= half ? i : len - i;
        double w = 0.0;
        if (q < flat) w = 1.0;
        else if (q < c) w = 0.5 + 0.5 * std::cos((q - flat) * std::numbers::pi / taper);
        mTime[size_t(i)] *= w / len;
    }
    RealFft::Forward(mPlan, mTime.data(), mSpectrum.data(), len, mScratch.data());
    for (int k = 0; k <= half; ++k) mLogMagnitude[size_t(k)] = mSpectrum[size_t(k)].real();

    constexpr double kDbPerNeper = 20.0 / std::numbers::ln10;
    for (int i = 0; i < kPoints; ++i) {
        const double f = kLowHz * std::pow(kHighHz / kLowHz, double(i) / (kPoints - 1));
        const double p = f * len / mRate;
        // Stopping at half - 1 keeps k + 1 inside the array. When 20 kHz lies above half the rate,
        // the clamped fraction repeats the top bin.
        const int k = std::min(int(p), half - 1);
        const double lk = mLogMagnitude[size_t(k)];
        out[i] = float(kDbPerNeper * (lk + (mLogMagnitude[size_t(k + 1)] - lk) * std::min(p - k, 1.0)));
    }
    return level;
}

double EnvelopeAnalyzer::Level(const float* frame) const noexcept
{
    double energy = 0.0;
    for (int i = 0; i < mFrameLen; ++i) {
        const double x = frame[i];
        energy += x * x;
    }
    // The 1e-30 makes digital silence -300 dB instead of minus infinity.
    return 10.0 * std::log10(energy / mFrameLen + 1e-30);
}

void EnvelopeFeed::Prepare(double analysisRate)
{
    mAnalyzer.Prepare(analysisRate);
    mBefore.assign(size_t(mAnalyzer.FrameLength()), 0.0f);
    mAfter.assign(size_t(mAnalyzer.FrameLength()), 0.0f);
    mSmoothedBefore.fill(kNoLevel);
    mSmoothedAfter.fill(kNoLevel);
    mPeakLevel = -200.0;
    mStarted = false;
    // Set last: if an allocation above throws, the old rate stays and the next idle tick prepares
    // again while the rates differ.
    mFeedRate = analysisRate;
}

bool EnvelopeFeed::Update(FormantEngine& engine, double ms, bool isShown) noexcept
{
    bool isNew = false;
    EnvelopePair pair;
    while (engine.PopEnvelope(pair)) {
        mHistory[size_t(2 * mHead)] = pair.before;
        mHistory[size_t(2 * mHead + 1)] = pair.after;
        mHead = (mHead + 1) % kHistory;
        isNew = true;
    }
    const int len = mAnalyzer.FrameLength();
    if (!isNew || len > kHistory || len <= 0) return false;
    for (int i = 0; i < len; ++i) {
        // mHead is the next slot to write, so the frame ends just before it. With mHead 100 and
        // len 2048 it runs from 2148 through the wrap to 99; adding kHistory keeps the dividend
        // from going negative.
        const int at = (mHead - len + i + kHistory) % kHistory;
        mBefore[size_t(i)] = mHistory[size_t(2 * at)];
        if (isShown) mAfter[size_t(i)] = mHistory[size_t(2 * at + 1)];
    }
    const double level = isShown ? mAnalyzer.Envelope(mBefore.data(), mNewBefore.data()) : mAnalyzer.Level(mBefore.data());
    // The peak moves before the gate and on held frames too. After a peak of -10 dB a steady -55
    // dB input is held until the peak has fallen to -15, about 0.8 s.
    mPeakLevel = std::max(mPeakLevel - ms * kPeakFallDbPerMs, level);
    if (level < kSilentDb || level < mPeakLevel - kBelowPeakDb) return false;
    if (!isShown) {
        // Smoothing what nobody sees would only blend the picture the page opens on with an older one.
        mStarted = false;
        return false;
    }
    mAnalyzer.Envelope(mAfter.data(), mNewAfter.data());

    // Blending up from -200 dB would make the first picture rise slowly, so it is copied whole.
    if (!mStarted) {
        mSmoothedBefore = mNewBefore;
        mSmoothedAfter = mNewAfter;
        mStarted = true;
        return true;
    }
    // A 20 ms tick gives about 0.077, so each point covers roughly 8 % of its remaining distance.
    const float h = float(1.0 - std::exp(-ms / kSmoothingMs));
    for (int i = 0; i < EnvelopeAnalyzer::kPoints; ++i) {
        mSmoothedBefore[size_t(i)] += h * (mNewBefore[size_t(i)] - mSmoothedBefore[size_t(i)]);
        mSmoothedAfter[size_t(i)] += h * (mNewAfter[size_t(i)] - mSmoothedAfter[size_t(i)]);
    }
    return true;
}

const std::array<float, EnvelopeFeed::kMessageFloats>& EnvelopeFeed::Message() noexcept
{
    // The returned reference is to the feed's own buffer, which the next call overwrites.
    mMessage[0] = float(EnvelopeAnalyzer::kPoints);
    mMessage[1] = float(EnvelopeAnalyzer::kLowHz);
    mMessage[2] = float(EnvelopeAnalyzer::kHighHz);
    std::copy(mSmoothedBefore.begin(), mSmoothedBefore.end(), mMessage.begin() + 3);
    std::copy(mSmoothedAfter.begin(), mSmoothedAfter.end(), mMessage.begin() + 3 + EnvelopeAnalyzer::kPoints);
    return mMessage;
}

}  // namespace nuvel
