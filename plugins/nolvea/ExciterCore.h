#pragma once
// ExciterCore: NOLVEA's harmonic generator at twice the host rate, for one channel pair and two bands (mid and
// high) at once, four lanes: (channel 0 mid, channel 0 high, channel 1 mid, channel 1 high).
//
//   x --band high-pass (0.6 x from)--> band low-pass --> u --Hilbert pair--> re + j im --> |.|^2 --4-stage follower--> r
//   h = gain (w2 (re^2 - im^2) / (E + r) + F (re^3 - 3 re im^2) / (E + r)^2), clamped to +-8
//   h --output high-pass (from)--> anti-alias low-pass --> mid lane + high lane = y
//
// For a band sinusoid of amplitude a the odd term is the third harmonic, gain F a^3 / (E + a)^2: it grows with the
// cube of the level below the knee E and in proportion above it. Every filter is an 8th-order Butterworth made of
// four trapezoidal state-variable sections. Plain values; no allocation; audio thread.
#include "dsp/filters/AllpassNetwork.h"

namespace nuvel::nolvea {

// Four sections' coefficients, one value per section.
struct Svf8Design {
    double a1[4] = {};
    double a2[4] = {};
    double a3[4] = {};
    double k[4] = {};
};

// The 8th-order Butterworth at f (limited to 0.45 rate; not a number counts as the limit) for a section cascade at
// rate.
void designButterworthSvf8(Svf8Design& out, double frequencyHz, double rate) noexcept;

// The states of one cascade on two channels, the channels of a section side by side.
struct Svf8PairState {
    double s1[4][2] = {};
    double s2[4][2] = {};
};
// Two channels' samples, each through its states of the four sections in order, the high-pass output of each
// section feeding the next; the channels side by side, each channel's arithmetic that of one.
void runSvf8HighPassPair(const Svf8Design& design, Svf8PairState& state, const double (&x)[2],
                         double (&y)[2]) noexcept;

inline constexpr int kLanes = 4;
// The lane of a channel's band: band 0 mid, 1 high.
constexpr int Lane(int channel, int band) noexcept { return 2 * channel + band; }

// The states of one cascade on the four lanes, the lanes of a section side by side so that a section's step runs
// on all four at once.
struct Svf8LaneState {
    double s1[4][kLanes] = {};
    double s2[4][kLanes] = {};
};

// One section's coefficients on the four lanes; lane l takes band l & 1's.
struct Svf8LaneSection {
    double a1[kLanes] = {};
    double a2[kLanes] = {};
    double a3[kLanes] = {};
    double k[kLanes] = {};
};

// What every core of an engine shares: the four filter tables per band (mid, high) and the envelope follower.
struct CoreDesign {
    Svf8Design bandInputHighPass[2];
    Svf8Design bandLowPass[2];
    Svf8Design bandOutputHighPass[2];
    Svf8Design antiAlias[2];
    // The four tables spread over the lanes as the core reads them, per cascade (input high-pass, low-pass,
    // output high-pass, anti-alias) and section: made with the tables, so no sample spreads them again.
    Svf8LaneSection lanes[4][4];
    double hilbert[AllpassNetwork::kSections] = {};
    double attack = 0.0;
    double release = 0.0;
    double secondHarmonicWeight = 0.0;
};

// The four cascades of both bands (b: 0 mid from midHz, 1 high from highHz) at rate, with their lanes: the band's
// high-pass at lowFactor x from and low-pass at the next band's from (the high band's at top), the output
// high-pass at from and the anti-alias low-pass at top.
void designCoreCascades(CoreDesign& design, double lowFactor, double midHz, double highHz, double top,
                        double rate) noexcept;

struct ExciterCore {
    Svf8LaneState bandInputHighPass;
    Svf8LaneState bandLowPass;
    Svf8LaneState bandOutputHighPass;
    Svf8LaneState antiAlias;
    AllpassNetworkLanes<kLanes> hilbert;
    double envelope[4][kLanes] = {}; // stage by stage, the lanes side by side

    // The Hilbert coefficients of design in; their states to 0 (the first design after a Prepare).
    void ClearHilbert(const CoreDesign& design) noexcept;
    void Clear() noexcept;
    // One 2x sample of each channel of the pair; gains {mid, high, mid, high}; E the knee, F the odd-term
    // coefficient. Writes one harmonic sample per channel.
    void Process(const CoreDesign& design, double x0, double x1, const double* gains, double knee, double oddCoef,
                 double& y0, double& y1) noexcept;
    // Two successive 2x samples of each channel of the pair (first, then second) with the same settings: to the
    // bit what Process gives for each in turn, with the two chains overlapping.
    void ProcessTwo(const CoreDesign& design, const double (&first)[2], const double (&second)[2],
                    const double* gains, double knee, double oddCoef, double (&firstOut)[2],
                    double (&secondOut)[2]) noexcept;
    // The forms ProcessTwo chooses between, bit-identical to each other: the plain one (the reference), and the AVX
    // one (four lanes to a register, no fused multiply-add), only where hasAvx() (dsp/core/CpuFeatures.h).
    void ProcessTwoPlain(const CoreDesign& design, const double (&first)[2], const double (&second)[2],
                         const double* gains, double knee, double oddCoef, double (&firstOut)[2],
                         double (&secondOut)[2]) noexcept;
    void ProcessTwoAvx(const CoreDesign& design, const double (&first)[2], const double (&second)[2],
                       const double* gains, double knee, double oddCoef, double (&firstOut)[2],
                       double (&secondOut)[2]) noexcept;
};

} // namespace nuvel::nolvea
