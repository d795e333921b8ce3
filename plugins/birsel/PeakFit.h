#pragma once
// The neighbour sums of the resonance suppressor's peak fit: for one peak at x, each neighbour q weighted by
// weight[q] x (0.5 + 0.5 cos(a (|d| - inner))), d = logFreq[q] - x, the cosine taken from the stored angles
// (cos(a d) and sin(a |d|) by the angle-difference rule), summed with d and the neighbour's level y for a line
// fit: w, w d, w y, w d^2, w d y over both sides, and w, w d, w y over each side alone. A side is a run of peaks:
// the left one [leftBegin, leftEnd) lies below x, the right one [rightBegin, rightEnd) above it.
//
// Each sum runs in four interleaved partial sums (neighbour k into lane k mod 4, the lanes added pairwise at the
// end): four independent add chains, a shape that fills a vector register. Two forms, bit-identical to each
// other: the plain one (the reference) and the AVX one (no fused multiply-add), only where hasAvx()
// (dsp/core/CpuFeatures.h). Pure; no allocation.

namespace nuvel {

// The peaks, one array per field, in rising frequency.
struct PeakFitPoints {
    const double* logFreq;
    const double* levelDb;
    const double* weight;
    const double* cosAngle;
    const double* sinAngle;
};

struct PeakFitRuns {
    int peak;
    int leftBegin, leftEnd;
    int rightBegin, rightEnd;
};

struct PeakFitSums {
    double w = 0.0, wd = 0.0, wy = 0.0, wdd = 0.0, wdy = 0.0;
    double leftW = 0.0, leftWd = 0.0, leftWy = 0.0;
    double rightW = 0.0, rightWd = 0.0, rightWy = 0.0;
};

PeakFitSums peakFitSums(const PeakFitPoints& points, const PeakFitRuns& runs, double cosInner,
                        double sinInner) noexcept;
PeakFitSums peakFitSumsPlain(const PeakFitPoints& points, const PeakFitRuns& runs, double cosInner,
                             double sinInner) noexcept;
PeakFitSums peakFitSumsAvx(const PeakFitPoints& points, const PeakFitRuns& runs, double cosInner,
                           double sinInner) noexcept;

}  // namespace nuvel
