/*
 * Declares the plug-in's parameters from three constant tables and turns their current values into
 * settings for the dynamics engine. The tables follow the index order: globals, one set of zone
 * rows reused for all six zones, then the tail. Declaration and reading meet only in the indices
 * of the header, so a row and its enumerator must move together. Reading works on ParamAccess
 * alone and keeps no state between calls.
 */
#include "plugins/ardish/ArdishParams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "frame/ParamTable.h"
#include "kit/IEditorDelegate.h"

namespace nuvel::ardish {
namespace {

constexpr const char* kOffOnCapital[] = {"Off", "On"};
constexpr const char* kOffOn[] = {"off", "on"};
// The position of a text is the parameter's value, so this order must match EZoneMode, and the
// next list EPhase.
constexpr const char* kModeTexts[] = {"Hold down", "Open up"};
constexpr const char* kPhaseTexts[] = {"Transparent", "Classic", "Linear"};

constexpr ParamRow kGlobalRows[] = {
    Switch("Look Ahead", false, kOffOnCapital),
    Percent("Mix", 0.0, 100.0, 100.0),
    Real("Output", -12.0, 12.0, 0.0, 0.01, "dB"),
    Switch("In", true, kOffOn),
};
// Checks the count, not the order: a row's position is its parameter index.
static_assert(std::size(kGlobalRows) == kFirstZoneParam);

// Offsets 0 .. 11 of every zone; Freq takes the zone's own default.
constexpr ParamRow kZoneRows[] = {
    Switch("On", false, kOffOn),
    Real("Freq", 30.0, 18000.0, 1000.0, 0.1, "Hz", true),
    Real("Width", 0.2, 6.0, 1.0, 0.01, "oct", true),
    List("Mode", kHoldDown, kModeTexts),
    Real("Line", -60.0, 0.0, -24.0, 0.1, "dB"),
    Real("Range", -24.0, 24.0, -6.0, 0.1, "dB"),
    Real("Strength", 1.0, 20.0, 3.0, 0.01, ":1", true),
    Real("Knee", 0.0, 24.0, 6.0, 0.1, "dB"),
    Real("Attack", 0.1, 300.0, 10.0, 0.01, "ms", true),
    Real("Let Go", 5.0, 3000.0, 120.0, 0.1, "ms", true),
    Percent("Speed", 0.0, 100.0, 50.0),
    Switch("Listen", false, kOffOn, false),
};
static_assert(std::size(kZoneRows) == kNumZoneParams);

// Row 0 is parameter kTrack. An appended parameter needs a row at the end here and an enumerator
// just before kNumParams.
constexpr ParamRow kTailRows[] = {
    Switch("Track", false, kOffOn),
    List("Phase", kPhaseTransparent, kPhaseTexts),
    Real("Lift Floor", -110.0, -30.0, -110.0, 0.1, "dB"),
    Switch("Auto Level", false, kOffOn),
};
static_assert(kTrack + int(std::size(kTailRows)) == kNumParams);

} // namespace

void DeclareParams(IEditorDelegate& plugin)
{
    for (int i = 0; i < kFirstZoneParam; ++i)
        DeclareParam(*plugin.GetParam(i), kGlobalRows[i]);
    for (int zone = 0; zone < kNumZones; ++zone) {
        char group[16];
        std::snprintf(group, sizeof(group), "Zone %d", zone + 1);
        for (int field = 0; field < kNumZoneParams; ++field) {
            // A copy, because the default differs by zone. For zone 1, field kZoneFreq, the index
            // is 4 + 12 + 1 = 17, declared as "R2 Freq" in "Zone 2" with a default of 500 Hz.
            ParamRow row = kZoneRows[field];
            if (field == kZoneFreq)
                row.defaultValue = kDefaultZoneHz[size_t(zone)];
            char name[32];
            std::snprintf(name, sizeof(name), "R%d %s", zone + 1, row.name);
            DeclareParam(*plugin.GetParam(ZoneParam(zone, field)), row, name, group);
        }
    }
    for (int i = kTrack; i < kNumParams; ++i)
        DeclareParam(*plugin.GetParam(i), kTailRows[i - kTrack]);
}

DynamicsSettings readArdishSettings(const ParamAccess& params) noexcept
{
    auto value = [&](int index) { return params.GetValue(index); };
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    // List values arrive as doubles and are rounded to the nearest entry.
    auto choice = [&](int index) { return std::lround(params.GetValue(index)); };

    DynamicsSettings s;
    const bool isTrack = isOn(kTrack);
    // Any value other than Classic or Linear falls to the bell mode, so a mode is set in every
    // case.
    switch (choice(kPhase)) {
    case kPhaseClassic: s.mode = kDynamicsBand; break;
    case kPhaseLinear: s.mode = isTrack ? kDynamicsBand : kDynamicsLinearBand; break;
    default: s.mode = kDynamicsBell; break;
    }
    s.bandCount = kNumZones;
    bool canMove = false;
    for (int zone = 0; zone < kNumZones; ++zone) {
        auto field = [&](int f) { return ZoneParam(zone, f); };
        DynamicsBandSettings& band = s.bands[size_t(zone)];
        band.on = isOn(field(kZoneOn));
        const double freqHz = value(field(kZoneFreq));
        // Half the width goes to each side in octaves: 1000 Hz with Width 2 gives a factor of 2
        // and a band from 500 to 2000 Hz. The lower limit of 0.2 keeps the band from collapsing.
        const double halfWidth = std::pow(2.0, std::max(value(field(kZoneWidth)), 0.2) / 2.0);
        band.lowHz = freqHz / halfWidth;
        band.highHz = freqHz * halfWidth;
        // A zone that is off still gets its numbers; only kCurveOff marks it as idle.
        band.curveA.mode = !band.on ? kCurveOff : choice(field(kZoneMode)) == kOpenUp ? kCurveExpand : kCurveCompress;
        band.curveA.lineDb = value(field(kZoneLine));
        band.curveA.ratio = std::max(value(field(kZoneStrength)), 1.0);
        band.curveA.rangeDb = value(field(kZoneRange));
        band.kneeDb = value(field(kZoneKnee));
        // One factor scales both times, so Speed keeps the proportion of Attack to Let Go.
        const double speed = dynamicsSpeedFactor(value(field(kZoneSpeed)));
        band.attackMs = speed * value(field(kZoneAttack));
        band.releaseMs = speed * value(field(kZoneLetGo));
        band.listen = band.on && isOn(field(kZoneListen));
        // A zone with a Range of exactly 0 dB cannot change the level and does not count.
        canMove = canMove || (band.on && band.curveA.rangeDb != 0.0);
    }
    s.floorDb = value(kLiftFloor);
    s.mix = value(kMix) / 100.0;
    s.outputGainDb = value(kOutputDb);
    s.lookAheadMs = isOn(kLookahead) ? 5.0 : 0.0;
    s.track = isTrack;
    s.autoLevel = isOn(kAutoLevel);
    s.autoLevelFloor = true;
    // With In on but every zone off or at zero Range, the engine stays disabled.
    s.enabled = isOn(kIn) && canMove;
    return s;
}

} // namespace nuvel::ardish
