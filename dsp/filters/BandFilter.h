#pragma once
// Band filter: the realised recursive filter of one equaliser band. A cascade of 0 to 8 second-order
// sections in trapezoidal (zero-delay-feedback) state-variable form, run in place on one or two buffers
// of 64-bit samples.
//
//   x -> [section 0] -> ... -> [section n-1] -> y;  out = x + (y - x) * (0.5 - 0.5 cos(pi * fadePosition))
//
// Coefficients come from a BandDesign's biquads, converted exactly to state-variable form. A redesign
// while the filter is audible glides every coefficient linearly over one control block, landing exactly
// on the target; a redesign while faded out snaps and clears the states. The filter switches on and off
// with a raised-cosine crossfade against its own input; a settled filter runs on one buffer an unrolled loop
// for its exact section count, on two the series kernel (SvfKernels.h) as a BandFilterSeries does. No latency. Owns no heap memory; audio thread only.
//
// Non-finite input samples are read as 0 and non-finite states (an overflow) are cleared after each
// call, so the filter recovers at the next finite input.
//
// BandFilterSeries runs several settled filters on both buffers in one pass (SvfKernels.h), with the output of
// running them one after the other.

#include <cstdint>

#include "dsp/filters/BandDesign.h"
#include "dsp/core/SvfKernels.h"

namespace nuvel {

// g integrator gain, k damping, m0 m1 m2 weights of the high-pass, band-pass and low-pass outputs.
// The identity set (1, 2, 1, 2, 1) passes its input unchanged.
struct SvfCoefficients {
    double g = 1.0, k = 2.0, m0 = 1.0, m1 = 2.0, m2 = 1.0;
};

// Exact conversion of a biquad to a state-variable section.
SvfCoefficients svfFromBiquad(const Biquad& biquad) noexcept;

struct BandFilterState {
    double ic1 = 0.0, ic2 = 0.0;
};

struct BandFilter {
    bool active = false;
    bool silent = true;      // the last processing left the buffers untouched (faded out)
    bool designed = false;   // the targets hold a design
    std::int32_t builtType = 0;
    std::int32_t builtSlope = 1;
    std::int32_t builtChannel = 0;
    std::int32_t chainBits = 0;  // Stereo 3, Left 1, Right 2, Mid 4, Side 8
    double fadePosition = 0.0;   // 0..1
    double fadeTarget = 0.0;     // 0 or 1
    BandShape shape{kBandBell, 1000.0, 0.0, 0.7071, 1};
    bool flat = false;           // the last shape is a level type at exactly 0 dB
    BandDesign design;
    SvfCoefficients current[kMaxBandSections];
    SvfCoefficients increment[kMaxBandSections];
    SvfCoefficients target[kMaxBandSections];
    double a1[kMaxBandSections] = {};
    double a2[kMaxBandSections] = {};
    double a3[kMaxBandSections] = {};
    std::int32_t rampRemaining = 0;
    BandFilterState state[2][kMaxBandSections];

    // Audio thread, between blocks. Takes the new design (normally already stored in `design`) and glides
    // to it over controlBlock samples, or snaps when not yet designed or faded out.
    void setTargets(const BandDesign& newDesign, int controlBlock) noexcept;

    // Audio thread; in place. Either buffer may be null; a lone buffer uses state channel 0.
    void process(double fadeStep, double* left, double* right, int frameCount) noexcept;

    // One sample of one state channel through all sections and the fade blend.
    double processSample(int channel, double x) noexcept;
    // processSample on state channels 0 and 1 at once, the two in the lanes of one register: the same bits.
    void processPair(double& left, double& right) noexcept;

    // The most filters glideTogether takes at once.
    static constexpr int kMaxGlideGroup = 4;
    // process() of each filter in turn on both buffers (at most kMaxGlideGroup), all gliding through frameCount
    // samples: the cascades' sections side by side, each two samples behind the one before, where hasAvx(), else one
    // after the other; the same bits either way.
    static void glideTogether(BandFilter* const* filters, int numFilters, double* left, double* right,
                              int frameCount) noexcept;
    // The same work one filter after the other (the reference of glideTogether).
    static void glideOneByOne(BandFilter* const* filters, int numFilters, double* left, double* right,
                              int frameCount) noexcept;

    // Steps the coefficient ramp and the fade as process would, touching no audio and no state.
    void advance(double fadeStep, int frameCount) noexcept;

    // No ramp or fade under way and heard: process() would run the settled cascade and nothing else.
    bool isSettledHeard() const noexcept;
    // Heard, no fade under way and the coefficient glide lasting the whole of frameCount samples: process() on
    // both buffers then steps the coefficients of a stretch of samples ahead and runs the sections over it with
    // their states in registers, the same bits as a sample at a time.
    bool glidesThrough(int frameCount) const noexcept;
    // The sections' coefficients and both state channels for a series pass; returns their count.
    int packSections(SvfPairSection* sections) const noexcept;
    // Takes the states back after a series pass and ends as process() does.
    void unpackSections(const SvfPairSection* sections) noexcept;

private:
    void takeStates(const SvfPairSection* sections) noexcept;
    void glidePair(double* left, double* right, int frameCount) noexcept;
    template <class Table>
    void fillGlideTable(Table* table, int n) noexcept;
    void recomputeDerived() noexcept;
    bool stepRamp() noexcept;
    void stepFade(double fadeStep) noexcept;
    void clearNonFiniteStates() noexcept;
};

// Settled, heard filters on both buffers, collected in their order and run in one pass. Audio thread; no
// allocation.
class BandFilterSeries {
public:
    static constexpr int kMaxFilters = 48;

    // The filter must be isSettledHeard() and stay untouched until Run. At most kMaxFilters between runs.
    void Add(BandFilter& filter) noexcept;
    // Runs the collected filters on left and right (both non-null) and empties the series.
    void Run(double* left, double* right, int frameCount) noexcept;

private:
    int mNumFilters = 0;
    int mNumSections = 0;
    BandFilter* mFilters[kMaxFilters] = {};
    int mFirstSections[kMaxFilters] = {};
    SvfPairSection mSections[kMaxFilters * kMaxBandSections];
};

}  // namespace nuvel
