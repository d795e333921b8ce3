#pragma once

// SvfKernels: a series of trapezoidal state-variable sections (Svf.h) on a left and a right buffer in one pass,
// both channels in the two lanes of one register. The sections share their coefficients between the channels
// and keep a state per channel.
//
//   x -> [section 0] -> [section 1] -> ... -> [section n-1] -> y,  per channel
//   each section: y = m0 hp + m1 bp + m2 lp of svfStep(a1, a2, a3, k, x)
//
// A section that starts a band reads its input finite-or-zero (a non-finite sample as 0), as a band filter
// does. Each section's recursion waits on itself, so the vector form runs the sections as a wavefront: in one
// step section s takes sample t - s, and all sections of a step are independent of each other.
// No latency, no allocation; any thread.
//
// Forms: the plain one (the reference: scalar, one channel after the other, one sample through all sections
// after the other), the two-lane SSE2 one (the same operations in the same order, so bit-identical to the
// plain one; every x86-64 processor has SSE2) and the four-lane AVX2 one, two sections to a register, chosen at
// run time where the processor has AVX2 and FMA (CpuFeatures.h). The AVX2 form runs each section as the same
// linear recursion in a state-space form with fused multiply-adds, about half the operations and half the wait
// of a step on its own state, so it agrees with the plain form to rounding, not bit for bit. Its values do not
// depend on how the samples are cut into calls, and a settled stereo band filter always runs in the series, so
// the equaliser's output does not depend on how a host splits its blocks. The AVX2 form tests no input inside
// its loop: where a non-finite value reached a band start it runs that stretch again with the test, so such
// input costs about twice the time.

namespace nuvel {

// Coefficients are stored twice (one per lane) so that the two-lane forms load them without a shuffle.
struct alignas(16) SvfPairSection {
    double a1[2], a2[2], a3[2], k[2], m0[2], m1[2], m2[2];
    double ic1[2], ic2[2];  // left, right
    double pipe[2];         // the vector form's last output of this section
    bool startsBand;        // the input is read finite-or-zero

    void SetCoefficients(double a1v, double a2v, double a3v, double kv, double m0v, double m1v, double m2v,
                         bool isBandStart) noexcept
    {
        startsBand = isBandStart;
        a1[0] = a1[1] = a1v;
        a2[0] = a2[1] = a2v;
        a3[0] = a3[1] = a3v;
        k[0] = k[1] = kv;
        m0[0] = m0[1] = m0v;
        m1[0] = m1[1] = m1v;
        m2[0] = m2[1] = m2v;
    }
};

// sections[0 .. numSections) run on left and right in place over n samples. The states in `sections` hold the
// moved values on return.
void svfPairSeries(SvfPairSection* sections, int numSections, double* left, double* right, int n) noexcept;
void svfPairSeriesPlain(SvfPairSection* sections, int numSections, double* left, double* right, int n) noexcept;
// Bit-identical to the plain form; the plain form where SSE2 is missing.
void svfPairSeriesSse2(SvfPairSection* sections, int numSections, double* left, double* right, int n) noexcept;
// The plain form to rounding; only where hasAvx2Fma() (elsewhere than x86-64 the SSE2 form).
void svfPairSeriesAvx2(SvfPairSection* sections, int numSections, double* left, double* right, int n) noexcept;

}  // namespace nuvel
