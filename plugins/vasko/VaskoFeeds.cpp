/*
 * Turns equaliser settings and band measurements into the float values the page draws.
 * appendCurves does the shared work: the curve block and an active live block each write their
 * header first and then let it add one curve per chain to the same vector. ComputeBandErrors
 * stands apart, filling a fixed array and keeping its measurements in a cache that the caller must
 * hold between calls.
 */
#include "plugins/vasko/VaskoFeeds.h"

#include <algorithm>
#include <cmath>

#include "dsp/eq/EqBandRules.h"

namespace nuvel::vasko {
namespace {

double RateOrDefault(double sampleRate) noexcept { return sampleRate > 0.0 ? sampleRate : 48000.0; }

} // namespace

void appendCurves(const EqSettings& settings, double sampleRate, int mask, const float* dynamicGains,
                  std::vector<float>& payload)
{
    const double rate = RateOrDefault(sampleRate);
    for (int chain = 0; chain < kNumChains; ++chain) {
        if ((mask & (1 << chain)) == 0)
            continue;
        const size_t start = payload.size();
        // Growing the vector can move its storage, so the write pointer is taken after the resize.
        payload.resize(start + kCurvePoints);
        float* curve = payload.data() + start;
        computeResponseCurve(settings, rate, chain, dynamicGains, curve, kCurvePoints, kCurveLoHz, kCurveHiHz);
        for (int i = 0; i < kCurvePoints; ++i)
            if (!std::isfinite(curve[i]))
                curve[i] = kNotFiniteDb;
    }
}

void BuildCurveBlock(const EqSettings& settings, double sampleRate, std::vector<float>& payload)
{
    // Or-ing in kChainLeft guarantees at least one curve even when the settings' mask is 0.
    const int mask = chainMask(settings) | kChainLeft;
    payload.assign({float(kCurvePoints), kCurveLoHz, kCurveHiHz, float(mask)});
    appendCurves(settings, sampleRate, mask, nullptr, payload);
}

bool IsLiveActive(const float* dynamicGains) noexcept
{
    return std::any_of(dynamicGains, dynamicGains + kNumEqBands,
                       [](float gainDb) { return std::fabs(gainDb) > kLiveActiveDb; });
}

void BuildLiveBlock(const float* bandValues, const float* dynamicGains, const EqSettings& settings, double sampleRate,
                    std::vector<float>& payload)
{
    const bool isActive = IsLiveActive(dynamicGains);
    // An idle block has mask 0 and ends after 52 floats; an active one with one chain has 52 + 512
    // = 564.
    const int mask = isActive ? (chainMask(settings) | kChainLeft) : 0;
    payload.assign(bandValues, bandValues + kNumEqBands);
    payload.insert(payload.end(), dynamicGains, dynamicGains + kNumEqBands);
    payload.insert(payload.end(), {isActive ? float(kCurvePoints) : 0.0f, kCurveLoHz, kCurveHiHz, float(mask)});
    if (isActive)
        appendCurves(settings, sampleRate, mask, dynamicGains, payload);
}

int LinearKernelSize(int quality, double sampleRate) noexcept
{
    const double rate = RateOrDefault(sampleRate);
    // Quality 1 at 96000 Hz gives 8192 x 2 = 16384; at exactly 50000 Hz it stays 8192.
    int size = quality < 1 ? 4096 : (quality == 1 ? 8192 : 16384);
    if (rate > 100000.0)
        size *= 4;
    else if (rate > 50000.0)
        size *= 2;
    return size;
}

void ComputeBandErrors(const EqSettings& settings, double sampleRate, ResponseProbe& probe,
                       BandErrorCacheEntry (&cache)[kNumEqBands], float (&errorsDb)[kNumEqBands])
{
    // Bands skipped below keep this 0.
    std::fill(std::begin(errorsDb), std::end(errorsDb), 0.0f);
    if (settings.phase != 1 || settings.track)
        return;
    const double rate = RateOrDefault(sampleRate);
    const int kernelSize = LinearKernelSize(settings.quality, rate);
    for (int b = 0; b < kNumEqBands; ++b) {
        const EqBandSettings band = clampBandSettings(settings.bands[b]);
        if (!band.on || band.bypass)
            continue;
        const BandShape shape = effectiveBandShape(band, ClampSetting(settings.scale, 0.0, 2.0), 0.0);
        BandErrorCacheEntry& entry = cache[b];
        // The comparison is exact and uses the effective shape, so a raw setting that changes
        // without altering the shape costs no new measurement.
        const bool isCurrent = entry.isValid && entry.kernelSize == kernelSize && entry.sampleRate == rate &&
                               entry.type == shape.type && entry.freqHz == shape.freq && entry.gainDb == shape.gain &&
                               entry.q == shape.q && entry.slope == shape.slope;
        if (!isCurrent) {
            PeakReport report;
            findResponsePeak(probe, report, shape, rate, kernelSize);
            double valueDb = 0.0;
            // A stop band of 45 dB yields at least 61 - 45 = 16 dB.
            if (report.valid) {
                valueDb = std::max(report.shortfallDb, 0.0);
                // A brickwall cut whose stop band stays short of 60 dB shows the missing attenuation, plus 1 dB.
                if (report.stopbandDb > 0.0 && report.stopbandDb < 60.0)
                    valueDb = std::max(valueDb, 61.0 - report.stopbandDb);
            }
            // An invalid report is stored as 0 too, so a failed measurement is not repeated until
            // the shape, kernel size or rate changes.
            entry = {true, shape.type, shape.freq, shape.gain, shape.q, shape.slope, kernelSize, rate, float(valueDb)};
        }
        errorsDb[b] = entry.valueDb;
    }
}

} // namespace nuvel::vasko
