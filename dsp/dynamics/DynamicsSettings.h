#pragma once
// DynamicsSettings: the plain record through which the multiband plug-ins drive DynamicsEngine. The plug-in
// builds a fresh record from its parameters before every block (defaults below, then what its parameters set)
// and hands it over whole; the engine copies it and derives its smoothed targets (deriveDynamicsTargets).
// Nothing here is a pointer. Units are in the names; frequencies in Hz, gains in dB, times in ms.

#include <array>
#include <cmath>
#include <cstdint>

namespace nuvel {

enum DynamicsMode : int32_t {
    kDynamicsCrossover = 0,   // split by a crossover network, bands scaled and summed
    kDynamicsBell = 1,        // a bell per band in series; a steep band-pass feeds each detector
    kDynamicsBand = 2,        // each band cut out by steep minimum-phase filters and scaled alone
    kDynamicsLinearBand = 3,  // as Band, cut out by linear-phase FFT filters (needs the linear-phase path)
};

enum CurveMode : int32_t { kCurveOff = 0, kCurveCompress = 1, kCurveExpand = 2 };

struct DynamicsCurve {
    int32_t mode = kCurveOff;
    double lineDb = -24.0;  // threshold against the band's detector level
    double ratio = 4.0;     // raised to at least 1 when used
    double rangeDb = -12.0; // signed bound: negative cuts, positive lifts, 0 makes the curve inactive
};

struct DynamicsBandSettings {
    bool on = true;  // off crossfades the band's gain to unity over 30 ms
    double lowHz = 20.0;
    double highHz = 20000.0;
    DynamicsCurve curveA;
    DynamicsCurve curveB;  // the dB gains of both curves add
    double kneeDb = 6.0;
    double attackMs = 10.0;   // while the gain falls
    double releaseMs = 120.0; // while the gain rises
    double makeupDb = 0.0;
    bool listen = false;      // solo among the bands in use that are on and listened
};

inline constexpr int kDynamicsMaxBands = 6;
inline constexpr int kDynamicsMaxCrossovers = kDynamicsMaxBands - 1;

struct DynamicsSettings {
    int32_t mode = kDynamicsCrossover;
    int32_t bandCount = 4;  // clamped to 1..6
    std::array<double, kDynamicsMaxCrossovers> crossoverHz{120.0, 1000.0, 5000.0, 10000.0, 15000.0};
    int32_t gentleCrossover = 0;     // 1: Gentle (12 dB/octave, Q below); anything else: Steep (LR 24 dB/octave)
    double crossoverQ = 0.70710678;  // clamped to 0.5..1
    double floorDb = -110.0;         // upward compression fades out over the 20 dB above this level
    std::array<DynamicsBandSettings, kDynamicsMaxBands> bands{};
    bool autoRelease = false;
    bool fastDetector = false;  // detector averaging 1 ms instead of 5 ms
    double lookAheadMs = 0.0;   // clamped to 0..10; 0 while track is set
    double inputGainDb = 0.0;
    double outputGainDb = 0.0;
    double mix = 1.0;           // processed share, 0..1
    bool enabled = true;        // off fades to the delayed input over 30 ms
    bool track = false;         // low latency: no look-ahead
    bool autoLevel = false;     // every line follows the input loudness
    bool measureLoudness = false;
    bool autoLevelFloor = false;  // the loudness offset also moves the floor
};

// What the engine derives from a record at a sample rate, before smoothing. Frequencies in Hz (the engine's
// smoothers run on their natural logarithms).
struct DynamicsTargets {
    int bandCount = 4;
    std::array<double, kDynamicsMaxCrossovers> crossoverHz{};
    std::array<double, kDynamicsMaxBands> lowHz{};
    std::array<double, kDynamicsMaxBands> highHz{};
    std::array<double, kDynamicsMaxBands> makeupLin{};
    std::array<double, kDynamicsMaxBands> rangeADb{};  // 0 for a curve whose mode is Off
    std::array<double, kDynamicsMaxBands> rangeBDb{};
    std::array<double, kDynamicsMaxBands> onTarget{};
    std::array<double, kDynamicsMaxBands> listenTarget{};
    double globalListenTarget = 0.0;
    double crossoverQ = 0.70710678;
    double mix = 1.0;
    double inputGainLin = 1.0;
    double outputGainLin = 1.0;
    double detectorCoeff = 0.0;
    int lookAheadSamples = 0;  // at most kDynamicsMaxLookAhead
};

inline constexpr int kDynamicsMaxLookAhead = 1023;

// The Speed control of the multiband plug-ins' bands (0 .. 100 %) as a factor on their attack and release: four
// times longer at 0, as set at 50, four times shorter at 100.
inline double dynamicsSpeedFactor(double speedPercent) noexcept { return std::pow(4.0, (50.0 - speedPercent) / 50.0); }

// Pure; any thread. A rate that is not positive counts as 48000.
DynamicsTargets deriveDynamicsTargets(const DynamicsSettings& settings, double sampleRate) noexcept;

}  // namespace nuvel
