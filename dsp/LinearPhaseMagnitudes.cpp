/*
 * Turns equaliser settings into the magnitude curves of four convolution kernels. Each band's
 * curve is kept as a natural logarithm per frequency bin and recomputed only when its settings,
 * the bin count or the sample rate change. The curves are then summed per chain (left, right, mid,
 * side), exponentiated and combined into kernels. Unless forced, the work is spread over calls, so
 * the caller repeats Update until it returns true.
 */
#include "dsp/LinearPhaseMagnitudes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/EqBandRules.h"

namespace nuvel {

namespace {

constexpr double kFloor = 1e-300;
// exp(-700) is about 1e-304, still a normal double, so one band at the floor leaves a tiny
// positive magnitude.
constexpr double kLogFloor = -700.0;
constexpr double kDbPerNeper = 20.0 / std::numbers::ln10;

// A section ratio num^2 / den^2 of powers this large or larger cannot underflow or overflow a double.
constexpr double kSafePower = 1e-200;
// The running product is folded into the logarithm when it leaves this range.
constexpr double kProductLimit = 1e60;

}  // namespace

void bandLogMagnitude(const BandShape& shape, double fs, int n, float* out) noexcept
{
    if (n <= 0)
        return;
    // Written as a negation so that NaN also falls back to 48000.
    if (!(fs > 0.0))
        fs = 48000.0;
    const AnalogBand analog = designBand(shape);
    const double boostAt20kDb = analogBandDb(analog, 20000.0);
    const double logGain = std::log(std::max(std::abs(analog.gain), kFloor));
    // A single bin would give a span of 0 and a division by zero; with 1 it lies at 0 Hz.
    const int span = std::max(n - 1, 1);

    for (int i = 0; i < n; ++i) {
        // Bins run from 0 to half the rate inclusive: fs = 48000 and n = 5 give 0, 6000, 12000,
        // 18000 and 24000 Hz.
        const double omega = std::numbers::pi * fs * i / span;
        const double omega2 = omega * omega;
        // Sum of 0.5 ln(max(|num|^2, floor)) - 0.5 ln(max(|den|^2, floor)) over the sections, with one
        // logarithm per bin: the section ratios are multiplied while that is safe.
        double logSum = 0.0;
        double product = 1.0;
        for (int s = 0; s < analog.numSections; ++s) {
            const AnalogSection& sec = analog.sections[s];
            const double nr = sec.num0 - sec.num2 * omega2, ni = sec.num1 * omega;
            const double dr = sec.den0 - sec.den2 * omega2, di = sec.den1 * omega;
            const double num = std::max(nr * nr + ni * ni, kFloor);
            const double den = std::max(dr * dr + di * di, kFloor);
            if (num >= kSafePower && den >= kSafePower) {
                product *= num / den;
                if (product > kProductLimit || product < 1.0 / kProductLimit) {
                    logSum += std::log(product);
                    product = 1.0;
                }
            } else {
                logSum += std::log(num) - std::log(den);
            }
        }
        // The sections were gathered as squared magnitudes, hence the half; the gain is already a
        // plain magnitude.
        double logMag = logGain + 0.5 * (logSum + std::log(product));

        const double hz = fs * i / (2.0 * span);
        if (boostAt20kDb > 0.0 && hz > 20000.0)
            logMag = limitHighBoost(logMag * kDbPerNeper, boostAt20kDb, hz) / kDbPerNeper;
        out[i] = static_cast<float>(std::max(logMag, kLogFloor));
    }
}

// Every curve gets its full length here, and Update clamps its bin count to kMaxBins, so none has
// to grow later.
LinearPhaseMagnitudes::LinearPhaseMagnitudes()
{
    for (auto& curve : bandLogMagnitudes)
        curve.assign(kMaxBins, 0.0f);
    for (auto& chain : chainMagnitudes)
        chain.assign(kMaxBins, 1.0);
}

void LinearPhaseMagnitudes::Invalidate() noexcept
{
    for (auto& entry : bandMagnitudeCache)
        entry.valid = false;
}

bool LinearPhaseMagnitudes::Update(const EqSettings& settings, double sampleRate, int numBins, bool force,
                                   double* const kernelMagnitudes[kNumKernels], bool& hasCross) noexcept
{
    if (!(sampleRate > 0.0))
        sampleRate = 48000.0;
    const int n = std::clamp(numBins, 1, kMaxBins);
    if (n != cachedBins || sampleRate != cachedRate) {
        Invalidate();
        cachedBins = n;
        cachedRate = sampleRate;
    }

    bool taken = false;
    for (int b = 0; b < kNumEqBands; ++b) {
        const EqBandSettings band = clampBandSettings(settings.bands[b]);
        const BandShape shape = effectiveBandShape(band, settings.scale, 0.0);
        const bool active = isAudibleBand(band, shape);
        const std::int32_t bits = chainBits(band.channel);

        BandMagnitudeCacheEntry& entry = bandMagnitudeCache[b];
        // An inactive band has no curve computed, so changes to its shape do not matter; switching
        // it on makes entry.active differ and forces the computation.
        const bool sameShape = entry.type == shape.type && entry.freq == shape.freq && entry.gain == shape.gain &&
                               entry.q == shape.q && entry.slope == shape.slope;
        if (entry.valid && entry.active == active && entry.chainBits == bits && (!active || sameShape))
            continue;

        // The second stale band ends the call, with kernelMagnitudes and hasCross untouched. Three
        // stale bands therefore take three calls: two return false, and the third refreshes the
        // last band and goes on to the kernels. An inactive stale band uses up a turn too.
        if (!force && taken)
            return false;  // one band per call; the rest waits for later calls
        entry = {true, active, shape.type, shape.freq, shape.gain, shape.q, shape.slope, bits};
        if (active)
            bandLogMagnitude(shape, sampleRate, n, bandLogMagnitudes[b].data());
        taken = true;
    }

    hasCross = false;
    for (int c = 0; c < 4; ++c) {
        const std::int32_t bit = 1 << c;
        double* chain = chainMagnitudes[c].data();
        // Logarithms add where magnitudes multiply, so one exponential per bin serves however many
        // bands the chain has.
        std::fill_n(chain, n, 0.0);
        bool isEmpty = true;
        for (int b = 0; b < kNumEqBands; ++b) {
            const BandMagnitudeCacheEntry& entry = bandMagnitudeCache[b];
            if (!entry.active || !(entry.chainBits & bit))
                continue;
            isEmpty = false;
            if (bit & (kChainMid | kChainSide))
                hasCross = true;
            const float* curve = bandLogMagnitudes[b].data();
            for (int i = 0; i < n; ++i)
                chain[i] += curve[i];
        }
        if (isEmpty) {
            std::fill_n(chain, n, 1.0);
        } else {
            for (int i = 0; i < n; ++i)
                chain[i] = std::exp(chain[i]);
        }
    }

    const double* lc = chainMagnitudes[0].data();
    const double* rc = chainMagnitudes[1].data();
    const double* mc = chainMagnitudes[2].data();
    const double* sc = chainMagnitudes[3].data();
    // With mid and side both 1, the general form below gives d = 1 and x = 0, which is exactly
    // this: left and right alone, no crossfeed.
    if (!hasCross) {
        std::copy_n(lc, n, kernelMagnitudes[0]);
        std::fill_n(kernelMagnitudes[1], n, 0.0);
        std::fill_n(kernelMagnitudes[2], n, 0.0);
        std::copy_n(rc, n, kernelMagnitudes[3]);
        return true;
    }
    // Left and right gains apply to the inputs, then mid and side as a 2x2 matrix: d keeps a
    // channel on its own side, x carries it across. With mid 2, side 1 and left and right 1, d =
    // 1.5 and x = 0.5, so the kernels are 1.5, 0.5, 0.5 and 1.5.
    for (int i = 0; i < n; ++i) {
        const double d = 0.5 * (mc[i] + sc[i]);
        const double x = 0.5 * (mc[i] - sc[i]);
        kernelMagnitudes[0][i] = d * lc[i];
        kernelMagnitudes[1][i] = x * rc[i];
        kernelMagnitudes[2][i] = x * lc[i];
        kernelMagnitudes[3][i] = d * rc[i];
    }
    return true;
}

}  // namespace nuvel
