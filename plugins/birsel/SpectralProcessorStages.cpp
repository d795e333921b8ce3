// The detection stages of SpectralProcessor: they turn one row's spectra into the reduction it asks for.
//
//   peak stage        peaks of the average spectrum against a line fitted to their neighbours (+-width / 2)
//   persistence stage keeps the cuts where resonances stayed in place while the rest of the spectrum moved
//   Smooth stage      each region against a wide, slowly moving envelope (instead of the two above)
//   threshold / press makes the cuts depend on the band level; press adds cuts by level alone

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/LogKernels.h"
#include "plugins/birsel/PeakFit.h"
#include "dsp/core/Rounding.h"
#include "plugins/birsel/SpectralProcessor.h"

namespace nuvel {
namespace {

double smoothstep(double x) noexcept { return x * x * (3.0 - 2.0 * x); }

// The soft ceiling of shapeReduction alone: r limited to depth with a knee of min(depth, 1) dB.
double softCeiling(double r, double depth) noexcept
{
    const double knee = std::min(depth, 1.0);
    if (r >= depth + 0.5 * knee) return depth;
    if (r > depth - 0.5 * knee) {
        const double over = r - (depth - 0.5 * knee);
        return r - over * over / (2.0 * knee);
    }
    return r;
}

}  // namespace

double shapeReduction(double prominence, double selectivity, double depth) noexcept
{
    if (depth <= 0.0 || prominence <= 0.0) return 0.0;
    const double x = (prominence - (selectivity - 3.0)) / 6.0;
    if (x <= 0.0) return 0.0;
    return softCeiling(prominence * smoothstep(std::min(x, 1.0)), depth);
}

double SpectralProcessor::FocusWeight(double logHz, const FrameSettings& s) const noexcept
{
    const double j = FocusDistance(logHz, s);
    if (j <= 0.0) return 1.0;
    if (j >= 1.0) return 0.0;
    return 0.5 + 0.5 * std::cos(std::numbers::pi * j);
}

void SpectralProcessor::DetectPeaks(int row, const FrameSettings& s, double rampWeightNow, bool collecting) noexcept
{
    double* tgt = target[row].data();
    if (collecting)
        numCollected = 0;
    else
        std::fill(tgt, tgt + bins, 0.0);
    if (s.depth <= 0.0) return;
    const double* v = collecting ? power[row].data() : average[row].data();
    const double floorPower = reference * 1e-14;
    const int first = std::max(3, static_cast<int>(std::ceil(20.0 * frameSize / sampleRate)));
    // The peaks' bins without a branch per comparison: whether a bin beats its neighbours is as good as random,
    // and a mispredicted branch on each of them cost more than all the comparisons. Every bin is written, a
    // peak's kept.
    int found = 0;
    int32_t* pb = peakBin.data();
    for (int k = first; k <= bins - 4; ++k) {
        const double u = v[k];
        const bool isPeak = (u > floorPower) & (u > v[k - 1]) & (u >= v[k + 1]) & (u > v[k - 2]) & (u >= v[k + 2]) &
                            (u > v[k - 3]) & (u >= v[k + 3]);
        pb[found] = k;
        found += isPeak ? 1 : 0;
    }
    numPeaks = found;
    for (int i = 0; i < numPeaks; ++i) {
        const int k = pb[i];
        const double u = v[k];
        peakLogFreq[i] = logFreq[k];
        peakLevelDb[i] = u;  // in dB below, all peaks at once
        peakWeight[i] = s.weightExponent == 0.5 ? std::sqrt(u) : std::pow(u, s.weightExponent);
    }
    if (numPeaks < 3) return;
    log10ArrayAffine(peakLevelDb.data(), peakLevelDb.data(), numPeaks, 0.0, 10.0);
    const double t = 0.5 * s.width;
    const double inner = t * s.innerFraction;
    const double a = std::numbers::pi / (t - inner);
    const double* pf = peakLogFreq.data();
    // The peaks' angles from the first bin searched, kept per bin while the width and the frame size stand
    // still: a peak's bin mostly had its angle taken in an earlier frame or pass.
    if (a != angleScale || first != angleFirst) {
        angleScale = a;
        angleFirst = first;
        angles.Invalidate();
    }
    const double x0 = logFreq[first];
    for (int i = 0; i < numPeaks; ++i) {
        const int bin = peakBin[i];
        if (!angles.Take(bin)) {
            const double angle = a * (logFreq[bin] - x0);  // one argument: the two are taken by one sincos
            angles.first[bin] = std::cos(angle);
            angles.second[bin] = std::sin(angle);
        }
        peakCos[i] = angles.first[bin];
        peakSin[i] = angles.second[bin];
    }
    const PeakFitPoints points{pf, peakLevelDb.data(), peakWeight.data(), peakCos.data(), peakSin.data()};
    const double cosInner = std::cos(a * inner), sinInner = std::sin(a * inner);
    const bool useCurve = !CurveIdle();
    const double skipAt = collecting ? 1.0 + t : 1.0;
    // The neighbour window [lo, hi) over the peaks, and within it the ends of the runs left of and right of the
    // inner part [leftEnd, rightBegin): all four only move up with the peak.
    int lo = 0, hi = 0, leftEnd = 0, rightBegin = 0;
    for (int p = 0; p < numPeaks; ++p) {
        const double x = pf[p];
        const double focusDist = FocusDistance(x, s);
        while (lo < numPeaks && pf[lo] < x - t) ++lo;
        while (hi < numPeaks && pf[hi] <= x + t) ++hi;
        if (focusDist >= skipAt) continue;
        const double focusW = FocusWeightAt(peakBin[p], s);
        // The neighbours nearer than inner are left out: what stays is a run on each side.
        leftEnd = std::max(leftEnd, lo);
        while (leftEnd < p && !(x - pf[leftEnd] < inner)) ++leftEnd;
        rightBegin = std::max(rightBegin, p + 1);
        while (rightBegin < hi && pf[rightBegin] - x < inner) ++rightBegin;
        const PeakFitSums sums = peakFitSums(points, {p, lo, leftEnd, rightBegin, hi}, cosInner, sinInner);
        const double sw = sums.w, swd = sums.wd, swy = sums.wy, swdd = sums.wdd, swdy = sums.wdy;
        const double lw = sums.leftW, lwd = sums.leftWd, lwy = sums.leftWy;
        const double rw = sums.rightW, rwd = sums.rightWd, rwy = sums.rightWy;
        if (!(lw > 0.0 && rw > 0.0)) continue;
        const double den = sw * swdd - swd * swd;
        double slope = den <= 1e-12 * sw * sw ? 0.0 : (sw * swdy - swy * swd) / den;
        slope = std::clamp(slope, -12.0, 12.0);
        const double leftLine = lwy / lw - slope * (lwd / lw);
        const double rightLine = rwy / rw - slope * (rwd / rw);
        double prominence = peakLevelDb[p] - std::max(leftLine, rightLine);
        const int bin = peakBin[p];
        if (collecting) {
            collected[numCollected++] = {bin, prominence};
            continue;
        }
        if (!(focusW > 0.0)) continue;
        if (useCurve) prominence += curveCurrent[bin];
        const double r = shapeReduction(prominence, s.selectivity, s.depth) * focusW * rampWeightNow;
        if (r > 0.0)
            for (int j = std::max(0, bin - 2); j <= std::min(bins - 1, bin + 2); ++j) tgt[j] = std::max(tgt[j], r);
    }
}

void SpectralProcessor::PersistenceStage(int row, const FrameSettings& s, double hopMs, bool restart) noexcept
{
    const double binHz = sampleRate / frameSize;
    const double* pw = power[row].data();
    double* prev = previousDeviation[row].data();
    double* pp = persistentProminence[row].data();
    double* tgt = target[row].data();

    // 1. The deviation of each level from its +-150 Hz mean, 300 Hz .. 5 kHz.
    const int lo = std::max(1, static_cast<int>(std::ceil(300.0 / binHz)));
    const int hi = std::min(bins - 2, static_cast<int>(std::floor(5000.0 / binHz)));
    const int h = std::max(2, roundToInt(150.0 / binHz));
    double corr = 1.0;
    if (lo <= hi) {
        const int dbLo = std::max(0, lo - h), dbHi = std::min(bins - 1, hi + h);
        log10ArrayAffine(pw + dbLo, dbWork.data() + dbLo, dbHi - dbLo + 1, reference * 1e-12, 10.0);
        prefixA[dbLo] = 0.0;
        for (int k = dbLo; k <= dbHi; ++k) prefixA[k + 1] = prefixA[k] + dbWork[k];
        for (int k = lo; k <= hi; ++k) {
            const int a = std::max(dbLo, k - h), b = std::min(dbHi, k + h);
            const double mean = (prefixA[b + 1] - prefixA[a]) / (b - a + 1);
            deviation[k] = std::clamp(dbWork[k] - mean, -30.0, 30.0);
        }
        // 2. How much the shape changed against the smoothed previous deviations.
        const bool hasPrevious = persistenceHasPrevious[row] && !restart;
        if (hasPrevious) {
            double spd = 0, spp = 0, sdd = 0;
            for (int k = lo; k <= hi; ++k) {
                spd += prev[k] * deviation[k];
                spp += prev[k] * prev[k];
                sdd += deviation[k] * deviation[k];
            }
            if (spp > 0.0 && sdd > 0.0) corr = spd / std::sqrt(spp * sdd);
            const double e = std::exp(-hopMs / s.deviationMs);
            for (int k = lo; k <= hi; ++k) prev[k] = e * prev[k] + (1.0 - e) * deviation[k];
        } else {
            for (int k = lo; k <= hi; ++k) prev[k] = deviation[k];
        }
    }
    persistenceHasPrevious[row] = true;
    const double x = std::clamp((s.correlationHigh - corr) / (s.correlationHigh - s.correlationLow), 0.0, 1.0);
    changeAmount[row] = smoothstep(x);

    // 3. and 4. Learn the collected prominences while the spectrum moves.
    std::fill(peakMap.begin(), peakMap.begin() + bins, -1e9);
    for (int i = 0; i < numCollected; ++i) peakMap[collected[i].bin] = collected[i].prominence;
    if (changeAmount[row] > 0.0) {
        slidingBinMaximum(peakMap.data(), slideOut.data());
        const double f = std::sqrt(std::pow(0.05, s.speed) / std::pow(0.05, 0.5));
        const double rise = changeAmount[row] * (1.0 - std::exp(-hopMs / (f * s.riseMs)));
        const double fall = changeAmount[row] * (1.0 - std::exp(-hopMs / (f * s.fallMs)));
        for (int k = 0; k < bins; ++k) {
            const double m = slideOut[k];
            if (!(m > -1e9)) continue;
            const double v = std::clamp(m, -18.0, 18.0);
            pp[k] += (v > pp[k] ? rise : fall) * (v - pp[k]);
            pp[k] = std::clamp(pp[k], -18.0, 18.0);
        }
    }

    // 5. and 6. Each learnt prominence against lines through its two sides, then the gate.
    prefixA[0] = 0.0;
    for (int k = 0; k < bins; ++k) prefixA[k + 1] = prefixA[k] + pp[k];
    const double t = 0.5 * s.width;
    const double ap = std::exp2(t), ai = std::exp2(t * s.innerFraction);
    const bool useCurve = !CurveIdle();
    const double ramp = rampWeight;
    const double cutSelectivity = s.persistenceUsesSelectivity ? s.selectivity : -3.0;
    // The sides' bin ranges and their mean log frequencies change only with the width: kept from frame to frame
    // while it stands still.
    if (ap != sideRangesAp || ai != sideRangesAi || bins != sideRangesBins) {
        sideRangesAp = ap;
        sideRangesAi = ai;
        sideRangesBins = bins;
        prefixB[0] = 0.0;
        for (int k = 0; k < bins; ++k) prefixB[k + 1] = prefixB[k] + (k == 0 ? 0.0 : logFreq[k]);
        for (int i = 2; i < bins; ++i) {
            SideRange& side = sideRanges[i];
            side.l0 = std::max(1, static_cast<int>(std::ceil(i / ap)));
            side.l1 = static_cast<int>(std::floor(i / ai));
            side.r0 = static_cast<int>(std::ceil(i * ai));
            side.r1 = std::min(bins - 1, static_cast<int>(std::floor(i * ap)));
            side.isUsed = side.l0 <= side.l1 && side.r0 <= side.r1 && side.l1 < i && side.r0 > i;
            if (!side.isUsed) continue;
            const double meanLl = (prefixB[side.l1 + 1] - prefixB[side.l0]) / (side.l1 - side.l0 + 1);
            const double meanLr = (prefixB[side.r1 + 1] - prefixB[side.r0]) / (side.r1 - side.r0 + 1);
            side.logSpan = std::max(meanLr - meanLl, 1e-9);
            side.leftOffset = logFreq[i] - meanLl;
            side.rightOffset = logFreq[i] - meanLr;
        }
    }
    for (int i = 0; i < bins; ++i) {
        double r = pp[i];
        if (i >= 2 && sideRanges[i].isUsed) {
            const SideRange& side = sideRanges[i];
            const double nl = side.l1 - side.l0 + 1, nr = side.r1 - side.r0 + 1;
            const double meanRl = (prefixA[side.l1 + 1] - prefixA[side.l0]) / nl;
            const double meanRr = (prefixA[side.r1 + 1] - prefixA[side.r0]) / nr;
            const double slope = std::clamp((meanRr - meanRl) / side.logSpan, -12.0, 12.0);
            const double lineL = meanRl + side.leftOffset * slope;
            const double lineR = meanRr + side.rightOffset * slope;
            r = std::max(r, r - std::max(lineL, lineR) + s.persistenceOffset);
        }
        if (useCurve) r += curveCurrent[i];
        const double g = smoothstep(std::clamp((r - (s.selectivity - 3.0)) / s.persistenceRampDb, 0.0, 1.0));
        if (g > 0.0) {
            const double v = shapeReduction(r, cutSelectivity, s.depth) * FocusWeightAt(i, s) * ramp;
            tgt[i] = g * std::max(v, tgt[i]);
        } else {
            tgt[i] = 0.0;
        }
    }
}

void SpectralProcessor::SmoothModeStage(int row, const FrameSettings& s, double hopMs, bool restart) noexcept
{
    double* tgt = target[row].data();
    std::fill(tgt, tgt + bins, 0.0);
    const double* pw = power[row].data();
    double* env = smoothEnvelope[row].data();
    const double floorPower = reference * 1e-14;
    prefixA[0] = prefixB[0] = prefixC[0] = 0.0;
    for (int k = 0; k < bins; ++k) {
        const double inv = k == 0 ? 0.0 : 1.0 / k;
        prefixA[k + 1] = prefixA[k] + inv;
        prefixB[k + 1] = prefixB[k] + (k == 0 ? 0.0 : 10.0 * std::log10(pw[k] + floorPower) * inv);
        prefixC[k + 1] = prefixC[k] + pw[k];
    }
    const bool fresh = restart || !smoothHasPrevious[row];
    const double e = std::exp(-hopMs / s.persistenceTimeMs);
    const double innerSpread = std::exp2(s.width / 16.0) - 1.0;
    const double wide = std::exp2(s.width / 2.0);
    const bool useCurve = !CurveIdle();
    const int first = std::max(1, static_cast<int>(std::ceil(20.0 * frameSize / sampleRate)));
    auto logMean = [&](int a, int b) { return (prefixB[b + 1] - prefixB[a]) / (prefixA[b + 1] - prefixA[a]); };
    for (int k = first; k < bins; ++k) {
        const int h = std::max(6, roundToInt(k * innerSpread));
        const int i0 = std::max(1, k - h), i1 = std::min(bins - 1, k + h);
        const int e0 = std::max(1, std::min(static_cast<int>(std::floor(k / wide)), k - h - 1));
        const int e1 = std::min(bins - 1, std::max(k + h + 1, static_cast<int>(std::ceil(k * wide))));
        const double innerMean = logMean(i0, i1);
        const double envNow = logMean(e0, e1);
        env[k] = fresh ? envNow : e * env[k] + (1.0 - e) * envNow;
        if (s.depth <= 0.0) continue;
        const double innerPower = (prefixC[i1 + 1] - prefixC[i0]) / (i1 - i0 + 1);
        if (!(innerPower > floorPower) || FocusDistance(logFreq[k], s) >= 1.0) continue;
        double prominence = innerMean - env[k];
        if (useCurve) prominence += curveCurrent[k];
        tgt[k] = std::max(0.0, shapeReduction(prominence, s.selectivity, s.depth) * FocusWeightAt(k, s) * rampWeight);
    }
    smoothHasPrevious[row] = true;
}

void SpectralProcessor::ThresholdPressStage(int row, const FrameSettings& s) noexcept
{
    if (!s.thresholdOn || s.depth <= 0.0) return;
    const double* pw = power[row].data();
    double* tgt = target[row].data();
    prefixC[0] = 0.0;
    for (int k = 0; k < bins; ++k) prefixC[k + 1] = prefixC[k] + pw[k];
    const double n = frameSize;
    const double sineBandPower = 1.5 * n * n / 16.0;  // a full-scale sine's power summed over its Hann main lobe
    const double thrGain = std::pow(10.0, -s.thresholdDb / 20.0);
    const double gateHigh = std::pow(10.0, 6.0 / 20.0), gateLow = std::pow(10.0, -6.0 / 20.0);
    const double ratioLow = std::pow(10.0, -0.6), ratioHigh = std::pow(10.0, 0.6);
    const double sixth = std::exp2(1.0 / 6.0);
    const double wide = std::exp2(s.width / 2.0);
    const bool useCurve = !CurveIdle();
    const int first = std::max(1, static_cast<int>(std::ceil(20.0 * frameSize / sampleRate)));
    for (int k = first; k < bins; ++k) {
        const int b0 = std::max(0, std::min(k - 2, static_cast<int>(std::floor(k / sixth))));
        const int b1 = std::min(bins - 1, std::max(k + 2, static_cast<int>(std::ceil(k * sixth))));
        const double bandSum = prefixC[b1 + 1] - prefixC[b0];
        const double level = std::sqrt(bandSum / sineBandPower + 1e-30) * (useCurve ? curveGain[k] : 1.0) * thrGain;
        double gate;
        if (level >= gateHigh)
            gate = 1.0;
        else if (level <= gateLow)
            gate = 0.0;
        else
            gate = smoothstep((20.0 * std::log10(level) + 6.0) / 12.0);
        const double gated = gate * tgt[k];
        double result = gated;
        const double focusDist = FocusDistance(logFreq[k], s);
        if (s.pressDb > 0.0 && focusDist < 1.0) {
            double press = std::min(level, 1000.0) * s.pressDb * FocusWeightAt(k, s);
            if (!s.pressHard) {
                const int w0 = std::max(0, std::min(b0 - 1, static_cast<int>(std::floor(k / wide))));
                const int w1 = std::min(bins - 1, std::max(b1 + 1, static_cast<int>(std::ceil(k * wide))));
                const double bandMean = bandSum / (b1 - b0 + 1);
                const double wideMean = (prefixC[w1 + 1] - prefixC[w0]) / (w1 - w0 + 1);
                const double ratio = (bandMean + 1e-30) / (wideMean + 1e-30);
                if (ratio <= ratioLow)
                    press = 0.0;
                else if (ratio < ratioHigh)
                    press *= smoothstep((10.0 * std::log10(ratio) + 6.0) / 12.0);
            }
            const double total = press * rampWeight + gated;
            result = std::max(softCeiling(total, s.depth), gated);
        }
        tgt[k] = result;
    }
}

}  // namespace nuvel
