#include "plugins/kethra/KethraLimiter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "dsp/OversamplerDesign.h"
#include "dsp/Rounding.h"

namespace nuvel {

namespace {

TruePeakTable buildTruePeakTable() noexcept
{
    TruePeakTable t{};
    const double i0 = besselI0(8.0);
    for (int p = 0; p < TruePeakTable::kPhases; ++p) {
        double sum = 0.0;
        for (int i = 0; i < TruePeakTable::kTaps; ++i) {
            const double d = i - 23.0 - p / 4.0;
            const double sinc = d == 0.0 ? 1.0 : std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
            const double r = d / 24.0;
            const double window = std::fabs(r) < 1.0 ? besselI0(8.0 * std::sqrt(1.0 - r * r)) / i0 : 0.0;
            t.taps[p][i] = sinc * window;
            sum += t.taps[p][i];
        }
        for (double& v : t.taps[p]) v /= sum;
    }
    return t;
}

// w: the history, oldest first (w[47] is the new sample); v: the examined sample w[23] and the sums of phases 1..3.
void interpolate1(const double* w, const TruePeakTable& table, double* v) noexcept
{
    double s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int i = 0; i < TruePeakTable::kTaps; ++i) {
        s1 += w[i] * table.taps[1][i];
        s2 += w[i] * table.taps[2][i];
        s3 += w[i] * table.taps[3][i];
    }
    v[0] = w[23];
    v[1] = s1;
    v[2] = s2;
    v[3] = s3;
}

void interpolate2(const double* w, const double* x, const TruePeakTable& table, double* v, double* u) noexcept
{
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, t1 = 0.0, t2 = 0.0, t3 = 0.0;
    for (int i = 0; i < TruePeakTable::kTaps; ++i) {
        const double a = table.taps[1][i], b = table.taps[2][i], c = table.taps[3][i];
        s1 += w[i] * a;
        t1 += x[i] * a;
        s2 += w[i] * b;
        t2 += x[i] * b;
        s3 += w[i] * c;
        t3 += x[i] * c;
    }
    v[0] = w[23];
    v[1] = s1;
    v[2] = s2;
    v[3] = s3;
    u[0] = x[23];
    u[1] = t1;
    u[2] = t2;
    u[3] = t3;
}

}  // namespace

const TruePeakTable& TruePeakTable::Get() noexcept
{
    static const TruePeakTable table = buildTruePeakTable();
    return table;
}

void BoxAverage::Init(int newLength) noexcept
{
    length = std::clamp(newLength, 1, kMaxLength);
    std::fill(buffer, buffer + length, 1.0);
    position = 0;
    nonUnity = 0;
    sum = length;
}

double BoxAverage::Step(double x) noexcept
{
    const double old = buffer[position];
    nonUnity += (x != 1.0) - (old != 1.0);
    buffer[position] = x;
    sum += x - old;
    const bool wrapped = ++position == length;
    if (wrapped) position = 0;
    if (nonUnity == 0) {
        sum = length;
        return 1.0;
    }
    // Once per length the sum is rebuilt, so rounding never drifts.
    if (wrapped) {
        sum = 0.0;
        for (int i = 0; i < length; ++i) sum += buffer[i];
    }
    return sum / length;
}

void PeakHoldRing::Fill(double value) noexcept
{
    std::fill(std::begin(ring), std::end(ring), value);
    resetValue = blockMax = heldMax = value;
    position = 0;
    count = 0;
}

KethraLimiter::Geometry KethraLimiter::GeometryFor(double sampleRate) noexcept
{
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    Geometry g;
    // 24 frames of detector delay plus at least 9 of smoothing; the delay lines hold 511.
    g.lookAhead = std::clamp(std::max(roundToInt(0.0015 * fs), 24), 33, kLineLength - 1);
    g.smoothSpan = std::max(g.lookAhead - 24, 1);
    g.windowLength = std::min(g.smoothSpan, kLineLength);
    g.boxFirst = (g.smoothSpan + 2) / 2;
    g.boxSecond = g.smoothSpan - g.boxFirst + 1;
    g.holdBlockLength = std::max(roundToInt(0.001 * fs), 1);
    return g;
}

KethraLimiter::KethraLimiter()
{
    mWindow.Prepare(kLineLength);
    mWindow.SetWindow(mGeometry.windowLength);
    TruePeakTable::Get();
    Clear();
}

void KethraLimiter::Configure(double sampleRate) noexcept
{
    mSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    mGeometry = GeometryFor(mSampleRate);
    mWindow.SetWindow(mGeometry.windowLength);
    // A 1 s time constant for the release blend, both ways.
    mRiseCoef = mFallCoef = std::exp(-1.0 / mSampleRate);
    Clear();
}

void KethraLimiter::ClearDetector() noexcept
{
    std::memset(mPreviousPeak, 0, sizeof mPreviousPeak);
    std::memset(mQuarterHistory, 0, sizeof mQuarterHistory);
    mWindow.Reset();
    mHold.Fill(1.0);
    mReleaseBlend = 0.0;
    mGainFactor = 1.0;
    mLastGain = 1.0;
    mBoxFirst.Init(mGeometry.boxFirst);
    mBoxSecond.Init(mGeometry.boxSecond);
}

void KethraLimiter::Clear() noexcept
{
    std::memset(mHistory, 0, sizeof mHistory);
    mHistoryPos = 0;
    mMonoRun = 0;
    ClearDetector();
    for (DelayLine& line : mLines) line = DelayLine{};
}

void KethraLimiter::Rearm() noexcept { ClearDetector(); }

void KethraLimiter::PushHistory(const double* in, int channels) noexcept
{
    if (channels == 2)
        mMonoRun = std::bit_cast<uint64_t>(in[0]) == std::bit_cast<uint64_t>(in[1])
                       ? std::min(mMonoRun + 1, kMonoRunMax)
                       : 0;
    for (int k = 0; k < channels; ++k) {
        const double x = std::isfinite(in[k]) ? in[k] : 0.0;
        mHistory[k][mHistoryPos] = x;
        mHistory[k][mHistoryPos + kHistory] = x;
    }
}

double KethraLimiter::ExaminePeak(int channel, const double* v) noexcept
{
    double* q = mQuarterHistory[channel];
    for (int i = 0; i < 8; ++i) q[i] = q[i + 4];
    for (int p = 0; p < 4; ++p) q[8 + p] = std::fabs(v[p]);

    double peak = std::max(std::max(q[4], q[5]), std::max(q[6], q[7]));
    for (int c = 4; c <= 7; ++c) {
        if (!(q[c] >= q[c - 1] && q[c] >= q[c + 1] && q[c] > 0.0)) continue;
        // The quartic through q[c-2..c+2], t in quarter samples around c.
        const double m2 = q[c - 2], m1 = q[c - 1], z = q[c], p1 = q[c + 1], p2 = q[c + 2];
        const double c1 = (m2 - 8.0 * m1 + 8.0 * p1 - p2) / 12.0;
        const double c2 = (-m2 + 16.0 * m1 - 30.0 * z + 16.0 * p1 - p2) / 24.0;
        const double c3 = (-m2 + 2.0 * m1 - 2.0 * p1 + p2) / 12.0;
        const double c4 = (m2 - 4.0 * m1 + 6.0 * z - 4.0 * p1 + p2) / 24.0;
        double t = c2 < 0.0 ? std::clamp(-c1 / (2.0 * c2), -0.5, 0.5) : 0.0;
        for (int step = 0; step < 4; ++step) {
            const double curvature = 2.0 * c2 + 6.0 * c3 * t + 12.0 * c4 * t * t;
            if (!(curvature < 0.0)) break;
            const double slope = c1 + 2.0 * c2 * t + 3.0 * c3 * t * t + 4.0 * c4 * t * t * t;
            const double next = std::clamp(t - slope / curvature, -1.0, 1.0);
            // A step that stays put repeats itself: the remaining steps cannot move t.
            if (next == t) break;
            t = next;
        }
        const double value = z + t * (c1 + t * (c2 + t * (c3 + t * c4)));
        peak = std::max(peak, std::max(value, z));
    }
    return peak;
}

void KethraLimiter::Delay(const double* in, double* out, int channels, double gain, const double* sideIn,
                          double* sideOut, int sideCount) noexcept
{
    const int delay = mGeometry.lookAhead;
    for (int k = 0; k < channels; ++k) out[k] = mLines[k].Process(in[k], delay) * gain;
    for (int s = 0; s < sideCount; ++s)
        for (int k = 0; k < channels; ++k)
            sideOut[k + 2 * s] = mLines[2 + k + 2 * s].Process(sideIn[k + 2 * s], delay);
}

double KethraLimiter::Process(const double* in, double* out, int channels, double ceiling, const double* sideIn,
                              double* sideOut, int sideCount) noexcept
{
    channels = std::clamp(channels, 0, kMaxChannels);
    sideCount = std::clamp(sideCount, 0, kMaxSideStreams);
    PushHistory(in, channels);

    const TruePeakTable& table = TruePeakTable::Get();
    const bool isDualMono = mHasMonoShortcut && channels == 2 && mMonoRun >= kHistory;
    double need = 1.0;
    // v[k]: channel k's examined sample and its three quarter-sample points. Two distinct channels run in one
    // loop: six independent sums instead of two chains of three, each in the same order as alone.
    double v[kMaxChannels][4] = {};
    const int distinct = isDualMono ? 1 : channels;
    if (distinct == 2)
        interpolate2(mHistory[0] + mHistoryPos + 1, mHistory[1] + mHistoryPos + 1, table, v[0], v[1]);
    else if (distinct == 1)
        interpolate1(mHistory[0] + mHistoryPos + 1, table, v[0]);
    for (int k = 0; k < channels; ++k) {
        const double peak = ExaminePeak(k, v[k < distinct ? k : 0]);
        // A peak counts for two frames: its neighbourhood spans the frame boundary.
        need = std::max(need, std::max(mPreviousPeak[k], peak) / ceiling);
        mPreviousPeak[k] = peak;
    }

    mHistoryPos = mHistoryPos + 1 == kHistory ? 0 : mHistoryPos + 1;
    const double windowMax = mWindow.Push(need);

    PeakHoldRing& h = mHold;
    h.blockMax = std::max(h.blockMax, windowMax);
    const double held = std::max(h.heldMax, h.blockMax);
    if (++h.count >= mGeometry.holdBlockLength) {
        h.ring[h.position] = h.blockMax;
        h.position = (h.position + 1) % PeakHoldRing::kSlots;
        h.heldMax = *std::max_element(std::begin(h.ring), std::end(h.ring));
        h.blockMax = h.resetValue;
        h.count = 0;
    }

    if (windowMax > 1.0)
        mReleaseBlend = 1.0 - (1.0 - mReleaseBlend) * mRiseCoef;
    else if (mGainFactor == 1.0)
        mReleaseBlend *= mFallCoef;

    double released = 1.0;
    if (mGainFactor != 1.0) {
        // 100 ms plus 400 ms x the blend; the blend holds still during most releases.
        if (mReleaseBlend != mReleaseBlendSeen) {
            mReleaseBlendSeen = mReleaseBlend;
            mReleaseCoef = std::exp(-1000.0 / ((400.0 * mReleaseBlend + 100.0) * mSampleRate));
        }
        released = 1.0 + (mGainFactor - 1.0) * mReleaseCoef;
    }
    mGainFactor = std::max(released, held);
    if (mGainFactor - 1.0 < 1e-12) mGainFactor = 1.0;

    const double gain = mBoxSecond.Step(mBoxFirst.Step(1.0 / mGainFactor));
    Delay(in, out, channels, gain, sideIn, sideOut, sideCount);
    mLastGain = gain;
    return gain;
}

void KethraLimiter::PassIdle(const double* in, double* out, int channels, const double* sideIn, double* sideOut,
                             int sideCount) noexcept
{
    channels = std::clamp(channels, 0, kMaxChannels);
    sideCount = std::clamp(sideCount, 0, kMaxSideStreams);
    PushHistory(in, channels);
    mHistoryPos = mHistoryPos + 1 == kHistory ? 0 : mHistoryPos + 1;
    Delay(in, out, channels, 1.0, sideIn, sideOut, sideCount);
    mLastGain = 1.0;
}

}  // namespace nuvel
