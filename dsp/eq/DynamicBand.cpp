#include "dsp/eq/DynamicBand.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/filters/Svf.h"

namespace nuvel {

namespace {

constexpr double kLevelFloor = 1e-24;
// The action begins at the threshold and is complete this many dB above it.
constexpr double kActionSpanDb = 12.0;

double OnePoleCoef(double seconds, double fs) noexcept
{
    return fs > 0.0 ? std::exp(-1.0 / (seconds * fs)) : 0.0;
}

double FiniteOrZero(double x) noexcept
{
    return std::isfinite(x) ? x : 0.0;
}

// One trapezoidal state-variable step; returns the ripple-free power of the band-pass and its quadrature
// partner, which for a sine at the centre is the sine's mean power.
double DetectorPower(DynamicBand& s, int ch, double x) noexcept
{
    const SvfOutputs y = svfStep(s.a1[ch], s.a2[ch], s.a3[ch], s.k[ch], x, s.ic1[ch], s.ic2[ch]);
    const double bp = s.k[ch] * y.bp;
    const double qd = 0.5 * s.k[ch] * (y.lp - y.hp);
    return 0.5 * (bp * bp + qd * qd);
}

}  // namespace

void DynamicDetectorParams::Prepare(double sampleRateHz) noexcept
{
    sampleRate = sampleRateHz;
    fastCoef = OnePoleCoef(0.005, sampleRateHz);
    slowCoef = OnePoleCoef(0.3, sampleRateHz);
    holdRiseCoef = OnePoleCoef(0.5, sampleRateHz);
    holdFallCoef = OnePoleCoef(2.0, sampleRateHz);
}

void DynamicBand::Reset() noexcept
{
    for (int ch = 0; ch < kNumDetectorChannels; ++ch) {
        ic1[ch] = 0.0;
        ic2[ch] = 0.0;
        fastLevel[ch] = 0.0;
        slowLevel[ch] = 0.0;
    }
    amount = 0.0;
    hold = 0.0;
    dynamicGainDb = 0.0;
}

double DynamicBand::FreqFromLog(double lnFreq) noexcept
{
    if (lnFreq != lnFreqCache) {
        lnFreqCache = lnFreq;
        freqCache = std::exp(lnFreq);
    }
    return freqCache;
}

double DynamicBand::QFromLog(double lnQ) noexcept
{
    if (lnQ != lnQCache) {
        lnQCache = lnQ;
        qCache = std::exp(lnQ);
    }
    return qCache;
}

void setDetectorFilter(DynamicBand& dynamicState, double freq, double q, double fs) noexcept
{
    if (!(fs > 0.0))
        fs = 48000.0;
    const double qc = std::clamp(q, 0.3, 40.0);
    const double fc = std::min({freq, 0.45 * fs, 0.49 * fs});
    const double g = std::tan(std::numbers::pi * fc / fs);
    const double k = 1.0 / qc;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    for (int ch = 0; ch < DynamicBand::kNumDetectorChannels; ++ch) {
        dynamicState.k[ch] = k;
        dynamicState.a1[ch] = a1;
        dynamicState.a2[ch] = a2;
        dynamicState.a3[ch] = a3;
    }
}

void detectBand(const DynamicDetectorParams& processor, const EqBandSettings& band, DynamicBand& s, bool active,
                double sideL, double sideR) noexcept
{
    const double l = FiniteOrZero(sideL);
    const double r = FiniteOrZero(sideR);

    double fast = 0.0;
    double slow = 0.0;
    auto feed = [&](int ch, double x) {
        const double p = DetectorPower(s, ch, x);
        s.fastLevel[ch] = p + (s.fastLevel[ch] - p) * processor.fastCoef;
        s.slowLevel[ch] = p + (s.slowLevel[ch] - p) * processor.slowCoef;
        fast = std::max(fast, s.fastLevel[ch]);
        slow = std::max(slow, s.slowLevel[ch]);
    };
    switch (band.channel) {
    case 1: feed(0, l); break;
    case 2: feed(0, r); break;
    case 3: feed(0, 0.5 * (l + r)); break;
    case 4: feed(0, 0.5 * (l - r)); break;
    default:
        feed(0, l);
        feed(1, r);
        break;
    }

    double target = 0.0;
    if (active) {
        const double levelDb = 10.0 * std::log10(fast + kLevelFloor);
        double thresholdDb = band.threshold;
        if (band.autoThresh)
            thresholdDb += 10.0 * std::log10(slow + kLevelFloor);
        target = std::clamp((levelDb - thresholdDb) / kActionSpanDb, 0.0, 1.0);
    }

    const double rangeDb = band.range * processor.scale;

    double attackMs = band.attack;
    double releaseMs = band.release;
    if (band.autoTimes) {
        const double releaseFactor = 2.0 * s.hold + 1.0;
        if (rangeDb < 0.0) {
            attackMs = 2.0;
            releaseMs = releaseFactor * 60.0;
        } else {
            attackMs = 15.0;
            releaseMs = releaseFactor * 150.0;
        }
        if (s.amount > 0.25)
            s.hold = (s.hold - 1.0) * processor.holdRiseCoef + 1.0;
        else
            s.hold = s.hold * processor.holdFallCoef;
    }

    const double timeMs = target > s.amount ? attackMs : releaseMs;
    const double timeSamples = timeMs * 0.001 * processor.sampleRate;
    if (timeSamples != s.timeSamples) {
        s.timeSamples = timeSamples;
        s.timeCoef = timeSamples > 0.0 ? std::exp(-1.0 / timeSamples) : 0.0;
    }

    s.amount = target + (s.amount - target) * s.timeCoef;
    if (s.amount < 1e-9 && target == 0.0)
        s.amount = 0.0;
    s.dynamicGainDb = s.amount * rangeDb;
}

}  // namespace nuvel
