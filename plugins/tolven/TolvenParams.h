#pragma once
// TOLVEN's parameters: the enumerators, the table every parameter is declared from, and the parameters-to-settings
// step for the multiband engine.
//
// 49 parameters: eleven globals (the Tolven amount, the switches and choices, the three dividers), four bands of
// eight (B1 On .. B4 Listen), then Track, Crossover, Crossover Q, Ratio, Auto Level and Split. Hosts store
// automation by index, so an index never moves and a name never changes; new parameters are appended. The four
// Listen switches are kept across preset loads.
#include <array>

#include "dsp/dynamics/DynamicsSettings.h"
#include "frame/ParamAccess.h"

namespace nuvel {
class IEditorDelegate;
}

namespace nuvel::tolven {

inline constexpr int kNumBands = 4;
inline constexpr int kNumBandParams = 8;
inline constexpr int kFirstBandParam = 11;
inline constexpr int kNumDividers = 3;

// A band's fields, in the order of its eight parameters.
enum EBandField : int { kBandOn = 0, kBandLine, kBandRange, kBandAttack, kBandRelease, kBandGain, kBandSpeed, kBandListen };

// The index of a band's field, band 0 .. 3.
constexpr int BandParam(int band, int field) noexcept { return kFirstBandParam + kNumBandParams * band + field; }

enum EParams : int {
    kTolven = 0,
    kLookahead,
    kMix,
    kOutputDb,
    kIn,
    kKnee,
    kReleaseMode,
    kCharacter,
    kDiv1,
    kDiv2,
    kDiv3,
    kTrack = kFirstBandParam + kNumBands * kNumBandParams,
    kCrossover,
    kCrossoverQ,
    kRatio,
    kAutoLevel,
    kSplit,
    kNumParams
};

static_assert(kTrack == 43 && kNumParams == 49);

enum EKnee : int { kKneeSoft = 0, kKneeHard };
enum EReleaseMode : int { kReleaseAuto = 0, kReleaseManual };
enum ECharacter : int { kCharacterSmooth = 0, kCharacterPunchy };
enum ECrossover : int { kCrossoverSteep = 0, kCrossoverGentle };
enum ESplit : int { kSplitClassic = 0, kSplitTransparent };

// The Listen switches, which presets leave as they are.
inline constexpr std::array<int, kNumBands> kListenParams{BandParam(0, kBandListen), BandParam(1, kBandListen),
                                                          BandParam(2, kBandListen), BandParam(3, kBandListen)};

// Declares every parameter from the table, band rows under their "B<n> " names. Constructing thread; allocates.
void DeclareParams(IEditorDelegate& plugin);

// The parameters as engine settings: four bands split at the dividers (each at least 1.5 times the one below), by
// crossovers (Split "Classic") or as bells between the dividers ("Transparent"); the Tolven amount scales every
// range. Any thread (the audio thread builds it inside a settings snapshot): no allocation.
DynamicsSettings readTolvenSettings(const ParamAccess& params) noexcept;

// Where the engine divides the bands for these settings at a rate: its crossovers, or in the Bell topology the
// band edges between the bells (dividers, Hz). Any thread; no allocation.
std::array<double, kNumDividers> effectiveDividers(const DynamicsSettings& settings, double sampleRate) noexcept;

} // namespace nuvel::tolven
