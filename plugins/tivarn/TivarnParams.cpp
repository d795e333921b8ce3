/*
 * Holds the constant tables that the parameters and macros are declared from, and turns the
 * current values into one DoublerSettings. The macro curves are in the unit of their target
 * parameter and pass through its default at the dial's default, so the default values already lie
 * on the curves. readTivarnSettings takes the four macro targets through the macro engine and
 * reads its other values directly, then converts list positions and percentages for the engine.
 */
#include "plugins/tivarn/TivarnParams.h"

#include <cmath>

#include "kit/TextFormat.h"

namespace nuvel::tivarn {
namespace {

constexpr const char* kOffOn[] = {"off", "on"};
constexpr const char* kOutIn[] = {"Out", "In"};
constexpr const char* kModeTexts[] = {"Insert", "Send"};
constexpr const char* kVoicesTexts[] = {"2", "4"};

// The default Tivarn of 60 % is position 0.6, which gives the default Doubles of -6 dB. The curve
// starts at -30 dB, so it never reaches Off by itself.
constexpr MacroBreakpoint kTivarnDoubles[] = {{0.0, -30.0}, {0.6, -6.0}, {1.0, 2.0}};
constexpr MacroBreakpoint kApartDetune[] = {{0.0, 3.0}, {0.35, 10.0}, {1.0, 25.0}};
constexpr MacroBreakpoint kApartTime[] = {{0.0, 8.0}, {0.35, 18.0}, {1.0, 32.0}};
constexpr MacroBreakpoint kApartHumanize[] = {{0.0, 10.0}, {0.35, 30.0}, {1.0, 70.0}};

constexpr MacroTarget kTivarnTargets[] = {{kDoubles, kTivarnDoubles, 3, false}};
constexpr MacroTarget kApartTargets[] = {
    {kDetune, kApartDetune, 3, false}, {kTime, kApartTime, 3, false}, {kHumanize, kApartHumanize, 3, false}};

} // namespace

// A row's position is its parameter index, so the order must match EParams.
const ParamRow kParamRows[kNumParams] = {
    List("Mode", 0, kModeTexts),
    List("Voices", 0, kVoicesTexts),
    Real("Detune", 0.0, 30.0, 10.0, 0.1, "cents"),
    Real("Time", 5.0, 40.0, 18.0, 0.1, "ms"),
    Percent("Humanize", 0.0, 100.0, 30.0),
    Percent("Width", 0.0, 100.0, 80.0),
    Real("Tone", -6.0, 0.0, -2.0, 0.1, "dB"),
    // Doubles shows its unit in the value text ("-6.0 dB", "Off"), so it declares none.
    Real("Doubles", -36.0, 6.0, -6.0, 0.1, ""),
    Percent("Mix", 0.0, 100.0, 100.0),
    Switch("Tivarn In", true, kOutIn),
    Switch("Track", false, kOffOn),
    Percent("Tivarn", 0.0, 100.0, 60.0),
    Percent("Apart", 0.0, 100.0, 35.0),
};

// The preset builder picks macros and their targets by position, so reordering either table
// changes what the presets load.
const MacroDef kMacroTable[kNumMacros] = {
    {kTivarn, kTivarnTargets, 1},
    {kApart, kApartTargets, 3},
};

void DoublesDisplay(const IParam&, double value, std::string& text)
{
    // AppendShown adds to the string, so old text has to go first.
    text.clear();
    if (text::ShownValue(value, 1) <= kDoublesOffDb) {
        text = "Off";
        return;
    }
    text::AppendShown(text, value, 1);
    text += " dB";
}

DoublerSettings readTivarnSettings(MacroHost& params, MacroEngine& macros)
{
    auto value = [&](int index) { return params.GetValue(index); };
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    auto effective = [&](int index) { return macros.ComputeTargetValue(params, index); };

    DoublerSettings s;
    // List values are truncated, not rounded: 1.0 is Send, while 0.99 still counts as Insert.
    s.mode = std::trunc(value(kMode)) == 1.0 ? 1 : 0;
    s.numVoices = std::trunc(value(kVoices)) == 1.0 ? 4 : 2;
    s.detuneCents = effective(kDetune);
    s.timeMs = effective(kTime);
    s.humanizeNorm = effective(kHumanize) / 100.0;
    s.widthNorm = value(kWidth) / 100.0;
    s.toneDb = value(kTone);
    const double doublesDb = effective(kDoubles);
    // The whole Off zone becomes exactly -36, so -35.97 from a host's round trip gives the same
    // settings as -36.
    s.doublesDb = doublesDb <= kDoublesOffDb ? -36.0 : doublesDb;
    s.mixNorm = value(kMix) / 100.0;
    s.isOn = isOn(kTivarnIn);
    s.track = isOn(kTrack);
    return s;
}

} // namespace nuvel::tivarn
