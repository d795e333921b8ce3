#pragma once
// ARDISH's parameters: the enumerators, the table every parameter is declared from, and the parameters-to-settings
// step for the multiband engine.
//
// 80 parameters: four globals, six zones of twelve (R1 On .. R6 Listen), then Track, Phase, Lift Floor and Auto
// Level. Hosts store automation by index, so an index never moves and a name never changes; new parameters are
// appended. The six Listen switches are kept across preset loads.
#include <array>
#include <cstdint>

#include "dsp/dynamics/DynamicsSettings.h"
#include "frame/ParamAccess.h"

namespace nuvel {
class IEditorDelegate;
}

namespace nuvel::ardish {

inline constexpr int kNumZones = 6;
inline constexpr int kNumZoneParams = 12;
inline constexpr int kFirstZoneParam = 4;

// A zone's fields, in the order of its twelve parameters.
enum EZoneField : int {
    kZoneOn = 0,
    kZoneFreq,
    kZoneWidth,
    kZoneMode,
    kZoneLine,
    kZoneRange,
    kZoneStrength,
    kZoneKnee,
    kZoneAttack,
    kZoneLetGo,
    kZoneSpeed,
    kZoneListen,
};

// The index of a zone's field, zone 0 .. 5.
constexpr int ZoneParam(int zone, int field) noexcept { return kFirstZoneParam + kNumZoneParams * zone + field; }

enum EParams : int {
    kLookahead = 0,
    kMix,
    kOutputDb,
    kIn,
    kTrack = kFirstZoneParam + kNumZones * kNumZoneParams,
    kPhase,
    kLiftFloor,
    kAutoLevel,
    kNumParams
};

static_assert(kTrack == 76 && kNumParams == 80);

enum EZoneMode : int { kHoldDown = 0, kOpenUp };
enum EPhase : int { kPhaseTransparent = 0, kPhaseClassic, kPhaseLinear };

// Where a zone sits when nothing set it (and where the page adds it from its button).
inline constexpr std::array<double, kNumZones> kDefaultZoneHz{250.0, 500.0, 1000.0, 2500.0, 4000.0, 7000.0};

// The Listen switches, which presets leave as they are.
inline constexpr std::array<int, kNumZones> kListenParams{
    ZoneParam(0, kZoneListen), ZoneParam(1, kZoneListen), ZoneParam(2, kZoneListen),
    ZoneParam(3, kZoneListen), ZoneParam(4, kZoneListen), ZoneParam(5, kZoneListen)};

// Declares every parameter from the table, zone rows under their "R<n> " names. Constructing thread; allocates.
void DeclareParams(IEditorDelegate& plugin);

// The parameters as engine settings: six bands in the mode Phase selects (Linear becomes Classic with Track), each
// zone Width octaves around Freq, Speed scaling its times; processing only with In on and a zone that can move.
// Any thread (the audio thread builds it inside a settings snapshot): no allocation.
DynamicsSettings readArdishSettings(const ParamAccess& params) noexcept;

} // namespace nuvel::ardish
