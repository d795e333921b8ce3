#pragma once
// WENDAL's parameters: the enumerators, the table every parameter is declared from and the parameters-to-settings
// step the engine and the curve feed share.
//
// 43 parameters: seven globals, five bands of seven (band n, 0-based, at 7 + 7 n + offset, named "B<n+1> <name>"
// in group "Band <n+1>"), then Track. Hosts store automation by index: an index never moves, new parameters are
// appended. Only the first five of the engine's 24 band records are used.
#include <cstdint>
#include <string>

#include "dsp/eq/EqSettings.h"
#include "frame/ParamAccess.h"
#include "frame/ParamTable.h"
#include "kit/IEditorDelegate.h"

namespace nuvel::wendal {

enum EParams : int {
    kOutputGain = 0,
    kAutoGain,
    kPhase,
    kQuality,
    kAnalyzer,
    kEqIn,
    kMix,
    kFirstBandParam, // B1 On; the 5 x 7 band parameters follow
    kTrack = 42,
    kNumParams
};

enum EBandParam : int { kBandOn = 0, kBandShape, kBandFreq, kBandGain, kBandWidth, kBandSteep, kBandListen, kNumBandParams };

inline constexpr int kNumBands = 5;

constexpr int BandParam(int band, EBandParam param) noexcept { return kFirstBandParam + kNumBandParams * band + param; }

static_assert(kNumParams == 43);
static_assert(BandParam(kNumBands - 1, kBandListen) + 1 == kTrack, "the bands end right before Track");

// The Shape list, and the engine's filter type for each.
enum EShape : int { kShapeBell = 0, kShapeLowCut, kShapeHighCut, kShapeLowShelf, kShapeHighShelf, kShapeNotch };
// The Steepness list: 6, 12, 24, 48 dB/oct.
enum ESteep : int { kSteep6 = 0, kSteep12, kSteep24, kSteep48 };

// A band's defaults (Gain is always 0 and Listen off).
struct BandDefaults {
    bool isOn;
    int shape;
    double freqHz;
    double widthOct;
    int steep;
};
const BandDefaults& DefaultBand(int band) noexcept;

// The complete description of parameter index: the table row with the band's defaults filled in, the full name
// and the group. Allocates.
ParamDecl DescribeParam(int index);

// Declares every parameter from the table. Constructing thread; allocates.
void DeclareParams(IEditorDelegate& plugin);

// The five Listen switches: presets leave them as they are.
std::vector<int32_t> ListenParams();

// Q of a bell or shelf Width octaves wide: 1 / (2 sinh(ln 2 / 2 x Width)).
double QOfWidth(double widthOct) noexcept;

// The parameters as engine settings (bands 6 .. 24 off). Any thread: no allocation.
EqSettings readWendalSettings(const ParamAccess& params) noexcept;

} // namespace nuvel::wendal
