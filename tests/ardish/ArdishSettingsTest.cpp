// ARDISH's parameters as the engine takes them: the table, Phase with Track, the zone edges and times, the
// enabled rule and listen; and the factory presets with the kept Listen switches.
#include <cmath>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/ardish/NuvelArdish.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::ardish::test {
namespace {

using nuvel::test::SetParam;

// The plug-in with its preset record in reach.
class TestArdish : public NuvelArdish {
public:
    // Exposes the base class's modified check. The lock is held until the return value is made, so
    // a caller must not already hold currentPreset.mutex: a std::mutex cannot be taken twice by
    // one thread.
    bool IsModified()
    {
        std::lock_guard<std::mutex> lock(currentPreset.mutex);
        return IsPresetModified();
    }
};

// Every zone off, Auto Level off: a blank instance the cases set up as they need.
std::unique_ptr<TestArdish> MakeBlank()
{
    // A fresh instance starts as the "Default" preset, with two zones and Auto Level on, so those
    // switches have to be cleared here. Only the switches change: the zones keep that preset's
    // Line, Range and other values, and a case must set each value it depends on.
    auto plugin = std::make_unique<TestArdish>();
    for (int zone = 0; zone < kNumZones; ++zone)
        SetParam(*plugin, ZoneParam(zone, kZoneOn), 0);
    SetParam(*plugin, kAutoLevel, 0);
    return plugin;
}

// Converts the current parameter values straight to engine settings, with no PrepareProcessing and
// no audio. The result is a snapshot: a case that changes a parameter has to call this again.
DynamicsSettings Read(NuvelArdish& plugin) { return readArdishSettings(plugin.Params()); }

// The defaults in these rows are the parameters' own, not the values a fresh instance holds. Auto
// Level is 0 and Line is -24 here, while a new plug-in, which starts on the "Default" preset,
// shows 1 and, for its first zone, -35.
TEST(ArdishSettings, EveryParameterAsTheHostSeesIt)
{
    using T = IParam;
    using F = nuvel::test::ParamFacts;
    auto plugin = std::make_unique<NuvelArdish>();
    std::vector<F> rows = {
        {kLookahead, "Look Ahead", 0, 1, 0, "", true, 1, "On", T::kTypeBool, 1, F::kLinear},
        {kMix, "Mix", 0, 100, 100, "%", true, 100, "100", T::kTypeDouble, 1, F::kLinear},
        {kOutputDb, "Output", -12, 12, 0, "dB", true, 0.25, "0.25", T::kTypeDouble, 0.01, F::kLinear},
        {kIn, "In", 0, 1, 1, "", true, 0, "off", T::kTypeBool, 1, F::kLinear},
        {kTrack, "Track", 0, 1, 0, "", true, 1, "on", T::kTypeBool, 1, F::kLinear},
        {kPhase, "Phase", 0, 2, 0, "", true, 2, "Linear", T::kTypeEnum, 1, F::kLinear},
        {kLiftFloor, "Lift Floor", -110, -30, -110, "dB", true, -72.5, "-72.5", T::kTypeDouble, 0.1, F::kLinear},
        {kAutoLevel, "Auto Level", 0, 1, 0, "", true, 1, "on", T::kTypeBool, 1, F::kLinear},
    };
    // A deque leaves its elements in place as it grows at the end, so a row may point at a name's
    // characters while further names are added; a vector could move them. It has to outlive the
    // last use of rows.
    std::deque<std::string> names;
    // One template for all the zones: the call appends it once per zone, with absolute parameter
    // indices counted from kFirstZoneParam. The 0 given as Freq's default is only a filler,
    // overwritten below.
    nuvel::test::AppendGroupFacts(rows, names, 'R', kNumZones, kFirstZoneParam, {
        {kZoneOn, "On", 0, 1, 0, "", true, 1, "on", T::kTypeBool, 1, F::kLinear},
        {kZoneFreq, "Freq", 30, 18000, 0, "Hz", true, 300, "300.0", T::kTypeDouble, 0.1, F::kExponential},
        {kZoneWidth, "Width", 0.2, 6, 1, "oct", true, 1.2, "1.20", T::kTypeDouble, 0.01, F::kExponential},
        {kZoneMode, "Mode", 0, 1, 0, "", true, 1, "Open up", T::kTypeEnum, 1, F::kLinear},
        {kZoneLine, "Line", -60, 0, -24, "dB", true, -35, "-35.0", T::kTypeDouble, 0.1, F::kLinear},
        {kZoneRange, "Range", -24, 24, -6, "dB", true, 4, "4.0", T::kTypeDouble, 0.1, F::kLinear},
        {kZoneStrength, "Strength", 1, 20, 3, ":1", true, 2.5, "2.50", T::kTypeDouble, 0.01, F::kExponential},
        {kZoneKnee, "Knee", 0, 24, 6, "dB", true, 6, "6.0", T::kTypeDouble, 0.1, F::kLinear},
        {kZoneAttack, "Attack", 0.1, 300, 10, "ms", true, 10, "10.00", T::kTypeDouble, 0.01, F::kExponential},
        {kZoneLetGo, "Let Go", 5, 3000, 120, "ms", true, 120, "120.0", T::kTypeDouble, 0.1, F::kExponential},
        {kZoneSpeed, "Speed", 0, 100, 50, "%", true, 70, "70", T::kTypeDouble, 1, F::kLinear},
        {kZoneListen, "Listen", 0, 1, 0, "", false, 0, "off", T::kTypeBool, 1, F::kLinear},
    });
    // Each zone's Freq has a default of its own.
    const double zoneHz[] = {250, 500, 1000, 2500, 4000, 7000};
    // Works on the expanded rows, whose index is already absolute, and by reference so that the
    // write reaches the table. A row that is not a Freq matches no zone and keeps its default;
    // zone index 5 gets 7000. This has to come before ExpectParamFacts.
    for (F& row : rows)
        for (int zone = 0; zone < kNumZones; ++zone)
            if (row.index == ZoneParam(zone, kZoneFreq))
                row.defaultValue = zoneHz[zone];
    nuvel::test::ExpectParamFacts(*plugin, rows);
    // A host lists each zone's parameters under that zone's number, the others under no group.
    for (int zone = 0; zone < kNumZones; ++zone)
        for (int field = 0; field < kNumZoneParams; ++field) {
            // Held as a std::string so that EXPECT_EQ compares the text; on two C strings it would
            // compare pointers. Zone index 0 is expected under "Zone 1".
            const std::string group = plugin->GetParam(ZoneParam(zone, field))->GetGroup();
            EXPECT_EQ(group, "Zone " + std::to_string(zone + 1)) << zone << " " << field;
        }
    for (int i : {kLookahead, kMix, kOutputDb, kIn, kTrack, kPhase, kLiftFloor, kAutoLevel})
        EXPECT_STREQ(plugin->GetParam(i)->GetGroup(), "") << i;
    // Logarithmic where the table says exponential: the middle of Freq is the geometric mean.
    EXPECT_NEAR(plugin->GetParam(ZoneParam(2, kZoneFreq))->FromNormalized(0.5), std::sqrt(30.0 * 18000.0), 1e-6);
    // Switch and choice texts beside those above, the value rounded to the nearer item.
    nuvel::test::ExpectShownValues(*plugin, {{kLookahead, 0, "Off"}, {kIn, 1, "on"}, {ZoneParam(3, kZoneMode), 0, "Hold down"},
                                             {kPhase, 1.4, "Classic"}, {kPhase, 0, "Transparent"}, {kAutoLevel, 0.4, "off"}});
}

// Track changes the mode only with Linear, which then gives kDynamicsBand, the mode Classic has.
// Transparent stays kDynamicsBell with Track on or off.
TEST(ArdishSettings, PhaseAndTrackSelectTheMode)
{
    const struct {
        int phase;
        bool isTrack;
        int mode;
    } rows[] = {{kPhaseTransparent, false, kDynamicsBell}, {kPhaseClassic, false, kDynamicsBand},
                {kPhaseLinear, false, kDynamicsLinearBand}, {kPhaseLinear, true, kDynamicsBand},
                {kPhaseTransparent, true, kDynamicsBell}};
    for (const auto& row : rows) {
        // A new instance for each row, so that no Phase or Track value carries over from the row
        // before.
        auto plugin = MakeBlank();
        SetParam(*plugin, kPhase, row.phase);
        SetParam(*plugin, kTrack, row.isTrack ? 1 : 0);
        const DynamicsSettings s = Read(*plugin);
        EXPECT_EQ(s.mode, row.mode) << row.phase << " " << row.isTrack;
        // Six bands even though every zone is off: band i stays zone i, which is why other cases
        // can read bands[3] with a single zone on.
        EXPECT_EQ(s.bandCount, 6);
        // The flag follows the switch even where it leaves the mode alone, as in the Transparent
        // row with Track on.
        EXPECT_EQ(s.track, row.isTrack);
    }
}

TEST(ArdishSettings, ZoneEdgesTimesAndCurve)
{
    // The edges lie half the width to each side of Freq: 1000 Hz and 2 octaves give 1000 / 2 = 500
    // and 1000 * 2 = 2000. Speed scales both times: 50 leaves them, 100 divides by 4 (5 ms becomes
    // 1.25), 0 multiplies by 4 (300 ms becomes 1200). The last row's upper edge is 56000 Hz, so
    // the conversion does not hold edges to Freq's own 18000 Hz limit.
    const struct {
        double freqHz, widthOct, speed, attackMs, letGoMs;
        double lowHz, highHz, engineAttackMs, engineReleaseMs;
    } rows[] = {
        {1000, 2, 50, 10, 120, 500, 2000, 10, 120},
        {1000, 0.2, 50, 10, 120, 1000 / std::pow(2.0, 0.1), 1000 * std::pow(2.0, 0.1), 10, 120},
        {250, 1, 100, 0.1, 5, 250 / std::sqrt(2.0), 250 * std::sqrt(2.0), 0.025, 1.25},
        {7000, 6, 0, 300, 3000, 7000 / 8.0, 7000 * 8.0, 1200, 12000},
    };
    for (const auto& row : rows) {
        auto plugin = MakeBlank();
        SetParam(*plugin, ZoneParam(3, kZoneOn), 1);
        SetParam(*plugin, ZoneParam(3, kZoneFreq), row.freqHz);
        SetParam(*plugin, ZoneParam(3, kZoneWidth), row.widthOct);
        SetParam(*plugin, ZoneParam(3, kZoneSpeed), row.speed);
        SetParam(*plugin, ZoneParam(3, kZoneAttack), row.attackMs);
        SetParam(*plugin, ZoneParam(3, kZoneLetGo), row.letGoMs);
        // Copied out, because the settings Read returns are a temporary that ends with this
        // statement.
        const DynamicsBandSettings b = Read(*plugin).bands[3];
        SCOPED_TRACE(testing::Message() << row.freqHz << " Hz, " << row.widthOct << " oct");
        // The host's normalised value round trip moves a value by a few ulps at most.
        EXPECT_NEAR(b.lowHz, row.lowHz, 1e-6 * row.lowHz);
        EXPECT_NEAR(b.highHz, row.highHz, 1e-6 * row.highHz);
        // The tolerances scale with the expected value because the times run from 0.025 to 12000
        // ms; one absolute tolerance would be too loose for the short ones or too tight for the
        // long ones.
        EXPECT_NEAR(b.attackMs, row.engineAttackMs, 1e-9 * row.engineAttackMs);
        EXPECT_NEAR(b.releaseMs, row.engineReleaseMs, 1e-9 * row.engineReleaseMs);
    }

    auto plugin = MakeBlank();
    SetParam(*plugin, ZoneParam(1, kZoneOn), 1);
    SetParam(*plugin, ZoneParam(1, kZoneMode), kOpenUp);
    SetParam(*plugin, ZoneParam(1, kZoneLine), -40);
    SetParam(*plugin, ZoneParam(1, kZoneRange), 4.5);
    SetParam(*plugin, ZoneParam(1, kZoneStrength), 2.5);
    SetParam(*plugin, ZoneParam(1, kZoneKnee), 12);
    SetParam(*plugin, kLiftFloor, -60);
    SetParam(*plugin, kMix, 40);
    SetParam(*plugin, kOutputDb, -2.5);
    const DynamicsSettings s = Read(*plugin);
    const DynamicsBandSettings& b = s.bands[1];
    // Open up becomes the expanding curve, and Line, Range and Strength reach curve A unscaled,
    // Strength as its ratio.
    EXPECT_EQ(b.curveA.mode, kCurveExpand);
    EXPECT_NEAR(b.curveA.lineDb, -40, 1e-9);
    EXPECT_NEAR(b.curveA.rangeDb, 4.5, 1e-9);
    EXPECT_NEAR(b.curveA.ratio, 2.5, 1e-9);
    EXPECT_NEAR(b.kneeDb, 12, 1e-9);
    // A zone drives curve A alone: curve B stays off and no make-up gain is added.
    EXPECT_EQ(b.curveB.mode, kCurveOff);
    EXPECT_EQ(b.makeupDb, 0.0);
    // This zone still holds the "Default" preset's Line of -35 and Range of -3, so it is the On
    // switch that removes the curve, not neutral values.
    EXPECT_EQ(s.bands[0].curveA.mode, kCurveOff) << "a zone that is off has no curve";
    EXPECT_NEAR(s.floorDb, -60, 1e-9);
    // Mix goes from percent to a fraction, 40 to 0.4, while Lift Floor and Output stay in dB.
    EXPECT_NEAR(s.mix, 0.4, 1e-9);
    EXPECT_NEAR(s.outputGainDb, -2.5, 1e-9);
    // True although MakeBlank turned Auto Level off, so this flag does not mirror that switch.
    EXPECT_TRUE(s.autoLevelFloor);
    // Only Mode changes; Range is still +4.5. The curve's kind therefore comes from Mode, not from
    // the sign of Range.
    SetParam(*plugin, ZoneParam(1, kZoneMode), kHoldDown);
    EXPECT_EQ(Read(*plugin).bands[1].curveA.mode, kCurveCompress);
}

// Enabled takes In on, and a zone that is on with a Range other than 0, of either sign: -6 and 3
// both count. Auto Level alone does not enable the engine, as the second and third rows show.
TEST(ArdishSettings, EnabledNeedsInAndAZoneThatCanMove)
{
    const struct {
        bool isIn, isZoneOn;
        double rangeDb;
        bool isAutoLevel, isEnabled;
    } rows[] = {{true, false, -6, false, false}, {true, false, -6, true, false}, {true, true, 0, true, false},
                {true, true, -6, false, true},  {true, true, 3, false, true},   {false, true, -6, false, false}};
    for (const auto& row : rows) {
        auto plugin = MakeBlank();
        SetParam(*plugin, kIn, row.isIn ? 1 : 0);
        // The other zones are off in a blank instance, so this one alone decides the row.
        SetParam(*plugin, ZoneParam(4, kZoneOn), row.isZoneOn ? 1 : 0);
        SetParam(*plugin, ZoneParam(4, kZoneRange), row.rangeDb);
        SetParam(*plugin, kAutoLevel, row.isAutoLevel ? 1 : 0);
        EXPECT_EQ(Read(*plugin).enabled, row.isEnabled)
            << "in " << row.isIn << " zone " << row.isZoneOn << " range " << row.rangeDb << " auto " << row.isAutoLevel;
    }
}

TEST(ArdishSettings, ListenNeedsTheZoneOn)
{
    auto plugin = MakeBlank();
    // The switch is stored while the zone is off and only masked in the settings: turning the zone
    // on below brings listen out without setting it again.
    SetParam(*plugin, ZoneParam(2, kZoneListen), 1);
    EXPECT_FALSE(Read(*plugin).bands[2].listen);
    SetParam(*plugin, ZoneParam(2, kZoneOn), 1);
    EXPECT_TRUE(Read(*plugin).bands[2].listen);
}

TEST(ArdishSettings, FactoryPresetsFollowTheirRuleAndKeepListen)
{
    auto plugin = std::make_unique<TestArdish>();
    // An assertion that stops the test, because 14 is also the length of names and the bound of
    // both preset loops; all of them have to change together.
    ASSERT_EQ(plugin->NPresets(), 14);
    const char* names[] = {"Default", "Mud Ardish", "Boxy Ardish", "Honk Ardish", "Harsh Ardish",
                           "Sibilance Ardish", "Mud And Harsh", "Three-Ardish Polish", "Belt Tamer",
                           "Plosive Catch", "Presence When Soft", "Air When Quiet", "Whisper Opener", "Breath Tamer"};
    for (int k = 0; k < 14; ++k)
        EXPECT_STREQ(plugin->GetPresetName(k), names[k]);

    // A fresh instance is "Default": the mud and harsh shapes, Auto Level on.
    const struct {
        // Zones that are off are listed too: zone index 2 at 1000 Hz and index 5 at 7000 Hz with
        // Range -6 still carry the parameters' own defaults.
        int index;
        double value;
    } fresh[] = {{ZoneParam(0, kZoneOn), 1},      {ZoneParam(0, kZoneFreq), 300},   {ZoneParam(0, kZoneWidth), 1.2},
                 {ZoneParam(0, kZoneLine), -35},  {ZoneParam(0, kZoneRange), -3},   {ZoneParam(0, kZoneStrength), 2.5},
                 {ZoneParam(1, kZoneOn), 1},      {ZoneParam(1, kZoneFreq), 3500},  {ZoneParam(1, kZoneSpeed), 70},
                 {ZoneParam(1, kZoneLine), -38},  {ZoneParam(2, kZoneOn), 0},       {ZoneParam(2, kZoneFreq), 1000},
                 {ZoneParam(5, kZoneFreq), 7000}, {ZoneParam(5, kZoneRange), -6},   {kAutoLevel, 1},
                 {kOutputDb, 0.25},               {kLookahead, 0},                  {kPhase, 0},
                 {kLiftFloor, -110},              {kMix, 100},                      {kIn, 1}};
    for (const auto& e : fresh)
        EXPECT_NEAR(plugin->GetParam(e.index)->Value(), e.value, 1e-9) << plugin->GetParam(e.index)->GetName();

    // Presets set Phase and Lift Floor back to their defaults; Track and every Listen stay.
    SetParam(*plugin, kPhase, kPhaseLinear);
    // Moved off its default of -110, so that the check after the restore can tell a written value
    // from an untouched one.
    SetParam(*plugin, kLiftFloor, -50);
    SetParam(*plugin, kTrack, 1);
    for (int listen : kListenParams)
        SetParam(*plugin, listen, 1);
    // Presets count from 0, so 13 is the last name in the list, "Breath Tamer".
    ASSERT_TRUE(plugin->RestorePreset(13));
    EXPECT_EQ(plugin->GetParam(ZoneParam(0, kZoneMode))->Value(), double(kOpenUp)) << "Breath Tamer opens up";
    EXPECT_NEAR(plugin->GetParam(ZoneParam(0, kZoneWidth))->Value(), 2, 1e-9);
    // The "Default" preset had this zone on, so a restore also has to write the zones its preset
    // leaves off.
    EXPECT_EQ(plugin->GetParam(ZoneParam(1, kZoneOn))->Value(), 0.0);
    EXPECT_EQ(plugin->GetParam(kPhase)->Value(), 0.0);
    EXPECT_EQ(plugin->GetParam(kLiftFloor)->Value(), -110.0);
    EXPECT_EQ(plugin->GetParam(kTrack)->Value(), 1.0);
    for (int listen : kListenParams)
        EXPECT_EQ(plugin->GetParam(listen)->Value(), 1.0) << plugin->GetParam(listen)->GetName();
    // Listen does not count as a change of the preset; a zone field does.
    EXPECT_FALSE(plugin->IsModified());
    SetParam(*plugin, kListenParams[2], 0);
    EXPECT_FALSE(plugin->IsModified());
    // Shows a change only as long as the restored preset's own Line for this zone is not -20.
    SetParam(*plugin, ZoneParam(0, kZoneLine), -20);
    EXPECT_TRUE(plugin->IsModified());

    // The same instance is used throughout, so each preset lands on what the one before left, and
    // the values checked must hold whatever came earlier.
    for (int k = 0; k < 14; ++k) {
        ASSERT_TRUE(plugin->RestorePreset(k));
        SCOPED_TRACE(plugin->GetPresetName(k));
        for (int index : {int(kIn), int(kAutoLevel)})
            EXPECT_EQ(plugin->GetParam(index)->Value(), 1.0);
        EXPECT_EQ(plugin->GetParam(kMix)->Value(), 100.0);
        // Every zone is checked, also those a preset leaves off; 6, 10 and 120 are the parameter
        // defaults.
        for (int zone = 0; zone < kNumZones; ++zone) {
            EXPECT_NEAR(plugin->GetParam(ZoneParam(zone, kZoneKnee))->Value(), 6, 1e-9);
            EXPECT_NEAR(plugin->GetParam(ZoneParam(zone, kZoneAttack))->Value(), 10, 1e-9);
            EXPECT_NEAR(plugin->GetParam(ZoneParam(zone, kZoneLetGo))->Value(), 120, 1e-9);
        }
        // Auto Level is on in each preset but cannot enable the engine by itself, so this needs at
        // least one zone that is on with a nonzero Range.
        EXPECT_TRUE(Read(*plugin).enabled) << "every preset moves something";
    }
}

} // namespace
} // namespace nuvel::ardish::test
