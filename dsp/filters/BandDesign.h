#pragma once
// Band design: one equaliser band's settings turned into filters, in two stages.
//
//   BandShape --designBand--> AnalogBand (up to 8 factors in s, rad/s)
//             --realizeBand-> BandDesign (up to 8 digital biquads + residual log magnitude)
//
// designBand gives the analog prototype for the eight band types and nine slopes; every consumer of the
// analog response (display curve, peak check, auto gain, linear-phase magnitudes) evaluates it.
// realizeBand maps the prototype's poles and zeros onto digital sections by a matched-z mapping, gives
// each section the gain that matches the analog magnitude best in the log sense over a fixed grid, and
// keeps what the sections still miss as a 257-point natural-log residual; the engine turns the summed
// residuals of a chain into a short minimum-phase correction FIR, BandFilter runs the sections.
//
// Everything here is pure and allocation-free (fixed-size locals), callable from the audio thread and the
// UI thread at once. The one shared datum, the elliptic prototype of the "Brickwall" cuts, is a
// function-local constant computed on first use.

#include <cstdint>

#include "dsp/filters/Biquad.h"

namespace nuvel {

// Band types, the values of BandShape::type and of the equaliser band's type setting.
enum BandType : std::int32_t {
    kBandBell = 0,
    kBandLowShelf = 1,
    kBandHighShelf = 2,
    kBandTilt = 3,
    kBandNotch = 4,
    kBandBandPass = 5,
    kBandLowCut = 6,
    kBandHighCut = 7,
};

inline constexpr int kMaxBandSections = 8;
inline constexpr int kResponseGridPoints = 257;  // grid angles 0..256 x pi/256
inline constexpr int kNumSlopes = 9;
inline constexpr std::int32_t kBrickwallSlope = 8;  // "Brickwall": elliptic cuts, 96 dB/oct shelves

// dB per octave by slope index; the prototype order is slope / 6.
inline constexpr double SlopeTable[kNumSlopes] = {6, 12, 18, 24, 36, 48, 72, 96, 96};

// What a band is designed with: the effective shape after Scale, macro and Proportional Q.
struct BandShape {
    std::int32_t type = kBandBell;  // BandType, 0..7; others design to a pass-through
    double freq = 1000.0;           // Hz
    double gain = 0.0;              // dB
    double q = 0.7071;
    std::int32_t slope = 1;         // slope index, clamped to 0..8 by the design

    bool operator==(const BandShape&) const = default;
};

// (num2 s^2 + num1 s + num0) / (den2 s^2 + den1 s + den0), s in rad/s.
struct AnalogSection {
    double num2 = 0.0, num1 = 0.0, num0 = 1.0;
    double den2 = 0.0, den1 = 0.0, den0 = 1.0;
};

// gain x product of the first numSections sections.
struct AnalogBand {
    double gain = 1.0;
    std::int32_t numSections = 0;
    AnalogSection sections[kMaxBandSections];
};

// Digital sections of one band and the natural-log magnitude they still miss, per ResponseGrid point.
struct BandDesign {
    std::int32_t numSections = 0;
    Biquad biquads[kMaxBandSections];
    double residual[kResponseGridPoints] = {};
};

// The fixed frequency grid of the section gain match and of the residual: angles i pi / 256 up to the
// last usable point (about 20.5 kHz, or 0.928 x Nyquist when that is lower), repeated above it.
struct ResponseGrid {
    double sampleRate = 48000.0;
    std::int32_t usableCount = 0;  // at most 256
    double w[kResponseGridPoints] = {};      // rad per sample
    double omega[kResponseGridPoints] = {};  // w x sampleRate, rad/s
    double cosW[kResponseGridPoints] = {};
    double sinW[kResponseGridPoints] = {};
    double cos2W[kResponseGridPoints] = {};
    double sin2W[kResponseGridPoints] = {};

    // Any thread; no allocation. A rate that is not positive is taken as 48000.
    void init(double sampleRate) noexcept;
};

// Analog prototype of a band. Pure; closed form apart from the one-time elliptic prototype.
AnalogBand designBand(const BandShape& shape) noexcept;

// Fills design from the band's analog prototype on the grid's sample rate. No allocation.
void realizeBand(const BandShape& shape, const ResponseGrid& grid, BandDesign& design) noexcept;
// Its two forms, which realizeBand picks from at run time: the grid's magnitude ratios in plain code (the
// reference) or four at a time in AVX without fused multiply-add, the same bits (only where hasAvx()).
void realizeBandPlain(const BandShape& shape, const ResponseGrid& grid, BandDesign& design) noexcept;
void realizeBandAvx(const BandShape& shape, const ResponseGrid& grid, BandDesign& design) noexcept;

// Magnitude of an analog band in dB at a frequency in Hz.
double analogBandDb(const AnalogBand& analog, double hz) noexcept;

// Ultrasonic boost limit: a band that boosts at 20 kHz (boostAt20kDb > 0) is faded to at most 0 dB at
// 22 kHz by a raised cosine; cuts and everything at or below 20 kHz pass unchanged.
double limitHighBoost(double db, double boostAt20kDb, double hz) noexcept;

}  // namespace nuvel
