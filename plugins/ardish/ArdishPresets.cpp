/*
 * Builds the factory presets from a compact table. Each row names up to three zones, a look-ahead
 * switch and an output gain; MakePreset expands it into pairs of parameter index and value,
 * filling in the settings that all presets share. The finished table is built once, on the first
 * request, and shared by all callers.
 */
#include "plugins/ardish/ArdishPresets.h"

#include <iterator>

#include "plugins/ardish/ArdishParams.h"

namespace nuvel::ardish {
namespace {

// The initializers also serve zones a preset leaves off: MakePreset gives only a frequency and
// takes the rest from here.
struct Zone {
    double freqHz = 0.0; // 0: the zone is off
    double widthOct = 1.0;
    int mode = kHoldDown;
    double lineDb = -24.0;
    double rangeDb = -6.0;
    double strength = 3.0;
    double speedPercent = 50.0;
};

// The two shapes most presets use, with their line, range and strength.
constexpr Zone Mud(double lineDb, double rangeDb, double strength)
{
    return {300.0, 1.2, kHoldDown, lineDb, rangeDb, strength, 50.0};
}
constexpr Zone Harsh(double lineDb, double rangeDb, double strength)
{
    return {3500.0, 1.0, kHoldDown, lineDb, rangeDb, strength, 70.0};
}

struct PresetRow {
    const char* name;
    Zone zones[3]; // zones 1, 2, 3; the others are off
    bool isLookahead;
    double outputDb;
};

// Zones omitted from a row are filled from Zone's initializers, so their frequency is 0 and they
// count as off. Zone values stand in member order: frequency, width, mode, line, range, strength,
// speed.
constexpr PresetRow kPresetRows[] = {
    {"Default", {Mud(-35, -3, 2.5), Harsh(-38, -3, 2.5)}, false, 0.25},
    {"Mud Ardish", {Mud(-36, -6, 3)}, false, 0.4},
    {"Boxy Ardish", {{500, 1, kHoldDown, -30, -4.5, 3, 50}}, false, 0.45},
    {"Honk Ardish", {{1000, 0.8, kHoldDown, -29, -3.5, 3, 55}}, false, 0.65},
    {"Harsh Ardish", {Harsh(-39, -6, 4)}, true, 0.1},
    {"Sibilance Ardish", {{7000, 1, kHoldDown, -44, -8, 5, 85}}, true, 0.0},
    {"Mud And Harsh", {Mud(-36, -5, 3), Harsh(-39, -5, 3.5)}, false, 0.45},
    {"Three-Ardish Polish", {Mud(-36, -4, 3), {1000, 0.8, kHoldDown, -29, -3, 3, 55}, Harsh(-39, -4, 3.5)}, false, 1.6},
    {"Belt Tamer", {{2000, 1.2, kHoldDown, -30, -2.5, 3, 55}, Harsh(-38, -2, 3)}, false, 0.1},
    {"Plosive Catch", {{80, 1.5, kHoldDown, -56, -12, 6, 90}}, true, 0.0},
    {"Presence When Soft", {{4000, 1.2, kHoldDown, -40, 3, 3, 45}}, false, -0.15},
    {"Air When Quiet", {{12000, 1.4, kHoldDown, -50, 4, 3, 40}}, false, -0.1},
    {"Whisper Opener", {{4000, 1.2, kHoldDown, -42, 4, 3, 40}, {12000, 1.4, kHoldDown, -52, 4, 3, 40}}, false, -0.2},
    {"Breath Tamer", {{5000, 2, kOpenUp, -48, -6, 2, 50}}, false, 0.0},
};
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    FactoryPreset preset;
    preset.name = row.name;
    // These five and eleven per zone make 71 of the 80 parameters. Track, Phase, Lift Floor and
    // the six Listen switches are not in the list.
    preset.params = {
        {kLookahead, row.isLookahead ? 1.0 : 0.0},
        {kMix, 100.0},
        {kOutputDb, row.outputDb},
        {kIn, 1.0},
        {kAutoLevel, 1.0},
    };
    for (int zone = 0; zone < kNumZones; ++zone) {
        // Rows hold three zones, so the array must not be indexed for zones 4 to 6; an empty Zone
        // stands for them.
        const Zone listed = zone < 3 ? row.zones[zone] : Zone{};
        const bool isOn = listed.freqHz > 0.0;
        // An off zone is still written in full, so nothing of an earlier sound remains in it. In
        // "Mud Ardish", zone 2 becomes 500 Hz, one octave wide, with On at 0.
        const Zone z = isOn ? listed : Zone{kDefaultZoneHz[size_t(zone)]};
        auto set = [&](int field, double value) { preset.params.push_back({ZoneParam(zone, field), value}); };
        set(kZoneOn, isOn ? 1.0 : 0.0);
        set(kZoneFreq, z.freqHz);
        set(kZoneWidth, z.widthOct);
        set(kZoneMode, double(z.mode));
        set(kZoneLine, z.lineDb);
        set(kZoneRange, z.rangeDb);
        set(kZoneStrength, z.strength);
        set(kZoneKnee, 6.0);
        set(kZoneAttack, 10.0);
        set(kZoneLetGo, 120.0);
        set(kZoneSpeed, z.speedPercent);
    }
    return preset;
}

} // namespace

const FactoryPresetTable& FactoryPresets()
{
    // Initialized on the first call, also when several threads arrive together; the reference
    // stays valid until the program's statics are destroyed.
    static const FactoryPresetTable table = FactoryPresetsFromRows(kPresetRows, MakePreset);
    return table;
}

} // namespace nuvel::ardish
