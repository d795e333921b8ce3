#pragma once
// VASKO's parameters: the enumerators, the table every parameter is declared from, the macro table and the
// parameters-to-settings step the engine and the page feeds share.
//
// 423 parameters: eleven globals, 24 bands of 17 parameters (band b, 0-based, at 11 + 17 b + offset, named
// "B<b+1> <name>" in group "Band <b+1>"), then Track, Body, Air and Mix. Hosts store automation by index, so
// an index never moves and a name never changes; new parameters are appended.
//
// Bands 23 and 24 belong to the two macros: BODY (a 0.7-Q bell, 220 Hz unless "Body at" moved) and AIR (a 0.7-Q
// high shelf, 10 kHz unless "Air from" moved), each -8 .. +8 dB from its dial, on top of the other bands.
#include <cstdint>
#include <string>

#include "dsp/eq/EqSettings.h"
#include "frame/NuvelMacros.h"
#include "frame/ParamAccess.h"
#include "frame/ParamTable.h"
#include "kit/IEditorDelegate.h"

namespace nuvel::vasko {

enum EParams : int {
    kOutputGain = 0,
    kScale,
    kAutoGain,
    kPhase,
    kQuality,
    kEqIn,
    kAnalyzer,
    kAnalyzerRes,
    kAnalyzerHold,
    kAnalyzerFreeze,
    kDisplayRange,
    kFirstBandParam, // B1 On; the 24 x 17 band parameters follow
    kTrack = 419,
    kBody,
    kAir,
    kMix,
    kNumParams
};

enum EBandParam : int {
    kBandOn = 0,
    kBandType,
    kBandFreq,
    kBandGain,
    kBandQ,
    kBandPropQ,
    kBandSlope,
    kBandChannel,
    kBandSolo,
    kBandBypass,
    kBandDynamic,
    kBandAutoThresh,
    kBandThreshold,
    kBandRange,
    kBandAutoTimes,
    kBandAttack,
    kBandRelease,
    kNumBandParams
};

inline constexpr int kNumBands = kNumEqBands;
inline constexpr int kBodyBand = 22; // band 23
inline constexpr int kAirBand = 23;  // band 24

constexpr int BandParam(int band, EBandParam param) noexcept { return kFirstBandParam + kNumBandParams * band + param; }

static_assert(kNumParams == 423);
static_assert(BandParam(kNumBands - 1, kBandRelease) + 1 == kTrack, "the bands end right before Track");
static_assert(BandParam(kBodyBand, kBandGain) == 388 && BandParam(kAirBand, kBandGain) == 405);

// Band types and slopes as the Type and Slope lists number them.
enum EBandType : int { kTypeBell = 0, kTypeLowShelf, kTypeHighShelf, kTypeTilt, kTypeNotch, kTypeBandPass, kTypeLowCut, kTypeHighCut };

// The defaults of a band's On, Type, Freq and Q, and the macro bands' fallbacks.
struct DefaultBandValues {
    bool isOn;
    int type;
    double freqHz;
    double q;
};
DefaultBandValues DefaultBand(int band) noexcept;

// The complete description of parameter index (0 .. kNumParams - 1): the table row with the band's defaults
// filled in, the full name ("B<n> <row name>" for band rows) and the group. Allocates.
ParamDecl DescribeParam(int index);

// Declares every parameter of the delegate from the table (globals, Body, Air and Mix, the bands, Track) and
// gives each switch and list the shared list display function. Constructing thread; allocates.
void DeclareParams(IEditorDelegate& plugin);

// The macro table: Body drives B23 Gain, Air drives B24 Gain, each through (0, -8) (0.5, 0) (1, +8) dB.
inline constexpr int kNumMacros = 2;
extern const MacroDef kMacroTable[kNumMacros];

// A macro target's breakpoint map at normalised position x (clamped to 0..1), to 0.01 dB.
double macroMapValue(const MacroTarget& target, double x) noexcept;

// The parameters as engine settings. Band gains are read through the macro engine; bands 23 and 24 are then
// rebuilt by applyMacroBand. Any thread (the audio thread builds it inside a settings snapshot): no allocation.
EqSettings readVaskoSettings(MacroHost& params, MacroEngine& macros);

// Writes macro band `band` (0-based) driven by parameter macroParam as a band of the given type.
void applyMacroBand(EqSettings& settings, const ParamAccess& params, int band, int macroParam, int type) noexcept;

} // namespace nuvel::vasko
