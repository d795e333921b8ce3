#pragma once
// JOSSEL's parameters: the enumerators, the table every parameter is declared from, the macro table and the
// parameters-to-settings step.
//
// Seventeen parameters. Hosts store automation by index, so an index never moves and a name never changes; new
// parameters are appended. Two macros, mirrored by the page's macros.js: Jossel drives Input, Ratio and Make-up
// (more drive, a firmer ratio past 55 and 85, the make-up that keeps the loudness), Speed drives Attack and
// Release (0 a fast attack and slow release, 100 the other way round).
#include <iterator>
#include <string>

#include "plugins/jossel/FetCompressor.h"
#include "frame/NuvelMacros.h"
#include "frame/ParamAccess.h"
#include "frame/ParamTable.h"

namespace nuvel {
class IEditorDelegate;
}

namespace nuvel::jossel {

enum EParams : int {
    kInputGain = 0,
    kOutputGain,
    kAttack,
    kRelease,
    kRatio,
    kMeter,
    kScHpf,
    kMix,
    kTrack,
    kJossel,
    kSpeed,
    kMakeup,
    kPower,
    kHeadroom,
    kWideGain,
    kVoicing,
    kAutoLevel,
    kNumParams
};

inline constexpr const char* kOffOn[] = {"off", "on"};
inline constexpr const char* kRatioTexts[] = {"4:1", "8:1", "12:1", "20:1", "All"};
inline constexpr const char* kMeterTexts[] = {"GR", "+4", "+8"};
inline constexpr const char* kScHpfTexts[] = {"Off", "60 Hz", "120 Hz"};
inline constexpr const char* kVoicingTexts[] = {"Open", "Vintage"};

// Attack and Release are knob positions (7 the fastest); their texts carry the time, so the rows have no unit.
inline constexpr ParamRow kParamRows[] = {
    Real("Input", -20.0, 40.0, 0.0, 0.1, "dB"),
    Real("Output", -30.0, 20.0, 0.0, 0.1, "dB"),
    Real("Attack", 1.0, 7.0, 3.0, 0.01, ""),
    Real("Release", 1.0, 7.0, 5.0, 0.01, ""),
    List("Ratio", 0, kRatioTexts),
    List("Meter", 0, kMeterTexts, false), // stored with the state; nothing reads it
    List("SC HPF", 0, kScHpfTexts),
    Percent("Mix", 0.0, 100.0, 100.0),
    Switch("Track", false, kOffOn),
    Percent("Jossel", 0.0, 100.0, 15.0),
    Percent("Speed", 0.0, 100.0, 45.0),
    Real("Make-up", -24.0, 24.0, 0.0, 0.01, "dB"),
    Switch("On", true, kOffOn),
    Real("Headroom", 0.0, 30.0, 0.0, 0.01, "dB"),
    Switch("Wide Gain", false, kOffOn),
    List("Voicing", 0, kVoicingTexts),
    Switch("Auto Level", false, kOffOn),
};
static_assert(std::size(kParamRows) == kNumParams);

inline constexpr int kNumMacros = 2;
extern const MacroDef kMacroTable[kNumMacros];

// "3.00 (260 us)": the position to 0.01 and the attack time it gives; "5.00 (140 ms)" for the release.
void attackDisplay(const IParam& param, double value, std::string& text);
void releaseDisplay(const IParam& param, double value, std::string& text);

// Declares every parameter from the table, Attack and Release with their own displays. Constructing thread;
// allocates.
void DeclareParams(IEditorDelegate& plugin);

// The parameters as engine settings, the macro targets through the macro engine. Any thread (the audio thread
// builds it inside a settings snapshot): no allocation.
JosselSettings readJosselSettings(MacroHost& params, MacroEngine& macros);

} // namespace nuvel::jossel
