#pragma once

// SoftKneeClipper: the one curve every saturation in the family clips through, a signed soft clipper with a
// quartic knee, a separately scaled negative half-wave and an optional dead zone around zero, with its first
// and second antiderivatives in closed form; and AdaaClipper::Process, second-order antiderivative
// anti-aliasing on a pre-emphasised stream.
//
//   x --pre-emphasis (-1/3, 5/3, -1/3)--> e --2 (D(e, e1) - D(e1, e2)) / (e - e2)--> y
//
// With the curve f and F2 its second antiderivative, D(a, b) = (F2(a) - F2(b)) / (a - b). The stream is
// delayed by two sub-samples (one from the emphasis, one from the second-order step). Near-equal arguments
// never divide by a tiny difference: relative fallbacks at 1e-9 take over. Pure arithmetic on doubles; the
// only state is the caller's AdaaClipperState. No allocation; any thread.

#include <cstdint>

namespace nuvel {

struct KneeShape {
    double knee = 0.5;      // half-width k of the knee on the unit scale (0: hard clip at 1)
    double negScale = 1.0;  // negative inputs clip at -negScale
    double deadZone = 0.0;  // magnitudes at or below this give 0

    bool operator==(const KneeShape&) const = default;
};

// The unit knee g(u; k), u >= 0, and its first and second antiderivatives (zero at u = 0).
double kneeCurve(double u, double k) noexcept;
double kneeCurveIntegral1(double u, double k) noexcept;
double kneeCurveIntegral2(double u, double k) noexcept;

// The signed clipper f and its antiderivatives F1, F2 (all zero on the dead zone).
double clipperCurve(double x, const KneeShape& shape) noexcept;
double clipperIntegral1(double x, const KneeShape& shape) noexcept;
double clipperIntegral2(double x, const KneeShape& shape) noexcept;

// The divided difference of F2 between a and b; F1 of the midpoint when they nearly coincide. Symmetric.
double adaaDivide(double a, double b, const KneeShape& shape) noexcept;

// A value as the clipper sees it: sign, side scale, reduced magnitude u = (|x| - d) / s and its region
// (-1 dead zone, 0 linear, 1 knee, 2 clipped).
struct KneePoint {
    double value = 0.0;
    double sign = 1.0;
    double scale = 1.0;
    double reduced = 0.0;
    int32_t region = -1;
};

KneePoint classifyKneePoint(double x, const KneeShape& shape) noexcept;

// One stream's memory: the raw and the emphasised history, the cached divided difference and second
// antiderivatives, and the shape the cached classifications hold for. A default state is a cleared one.
struct AdaaClipperState {
    double r1 = 0.0, r2 = 0.0;
    KneePoint e1, e2;
    double d12 = 0.0;
    double f2e1 = 0.0, f2e2 = 0.0;
    bool hasD12 = false;
    bool hasF2e1 = false;
    bool hasF2e2 = false;
    KneeShape shape;

    void Clear() noexcept { *this = AdaaClipperState{}; }
};

struct AdaaClipper {
    // One raw sub-sample in, one anti-aliased clipped sub-sample out; the shape may change on any call.
    static double Process(AdaaClipperState& state, double x, const KneeShape& shape) noexcept;
    // n sub-samples of one shape, x to y (not overlapping): the values of n calls of Process, bit for bit, at a
    // fraction of the cost where the points stay on linear pieces.
    static void ProcessRun(AdaaClipperState& state, const double* x, double* y, int n, const KneeShape& shape) noexcept;
    // Lets ProcessRun use its AVX form where the processor has it (the default), or keeps it to the SSE2 form:
    // for tests comparing the forms. Any thread.
    static void AllowAvx(bool isAllowed) noexcept;
};

}  // namespace nuvel
