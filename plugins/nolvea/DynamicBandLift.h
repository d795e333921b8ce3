#pragma once
// DynamicBandLift: the dry signal's own top end added back, for one channel pair at the host rate. Per channel the
// aligned dry sample is high-passed at Mid From and at High From; each band is scaled by its gain and pressed down
// by its own level, (1 + sqrt(e) / L)^-2.98, so quiet passages get the most lift; Transients sets how fast the level
// envelope reacts, Snap lifts sharp transients further, Top shapes the high band's content above 12 kHz.
// Lanes as the core's: (channel 0 mid, channel 0 high, channel 1 mid, channel 1 high). Plain values; no allocation;
// audio thread.
namespace nuvel::nolvea {

// What every lift of an engine shares: the coefficients and the smoothed controls.
struct LiftDesign {
    // Band high-pass sections (one second-order state-variable section each) at Mid From and High From.
    double a1[2] = {}, a2[2] = {}, a3[2] = {};
    double k = 1.0 / 0.789;
    double topCoef = 0.0;   // the 12 kHz one-pole's g / (1 + g)
    double topBoost = 0.0;  // 10^(Top / 20) - 1
    double attack = 0.0;    // from Transients
    double release = 0.0;   // 159 ms
    double snap = 0.0;      // 0 .. 1
    double peakFall = 0.0;  // 2 ms
    double average = 0.0;   // 30 ms
    double rise = 0.0;      // 1 ms
    double fall = 0.0;      // 10 ms
    double exponent = 2.98;
    double outputScale = 1.0;

    // The band high-passes for Mid From and High From at rate fs.
    void SetBands(double midFromHz, double highFromHz, double fs) noexcept;
};

struct DynamicBandLift {
    double s1[4] = {}, s2[4] = {};
    double top[2] = {};
    double envelope[4] = {};
    double peak[4] = {};
    double mean[4] = {};
    double z[4] = {};

    static constexpr int kMaxBlock = 64;

    void Clear() noexcept { *this = DynamicBandLift{}; }
    // The pair's aligned dry samples in; the lift of each channel out. level is L, the lift reference level.
    void Process(const LiftDesign& design, double d0, double d1, double midGain, double highGain, double level,
                 double& out0, double& out1) noexcept
    {
        ProcessBlock(design, &d0, &d1, 1, midGain, highGain, &level, &out0, &out1);
    }
    // count (1 .. kMaxBlock) successive samples with the same design and gains, levels[k] the L of each: to the
    // bit what Process gives for each in turn, the presses' powers taken over the whole run at once.
    void ProcessBlock(const LiftDesign& design, const double* d0, const double* d1, int count, double midGain,
                      double highGain, const double* levels, double* out0, double* out1) noexcept;
};

} // namespace nuvel::nolvea
