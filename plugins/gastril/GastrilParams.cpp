/*
 * Holds the delay's parameter rows and macro curves as constant tables, and turns the current
 * parameter values into one DelaySettings for the engine. Most values are read directly and only
 * rescaled, while the macro-driven ones are asked of the macro engine, so the macro dials
 * themselves are not read here. The tables are tied together by position: rows follow EParams, and
 * a list text's place is the value it stands for.
 */
#include "plugins/gastril/GastrilParams.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/fx/FxCommon.h"

namespace nuvel::gastril {
namespace {

constexpr const char* kOffOn[] = {"off", "on"};
// Sync has to stay at position 1, the value readGastrilSettings tests for; the same holds for Tape
// in the next list.
constexpr const char* kTimeModeTexts[] = {"ms", "Sync"};
constexpr const char* kTimeChangeTexts[] = {"Crossfade", "Tape"};
constexpr const char* kRepeatTexts[kNumRepeats] = {"1 beat", "1/2 beat", "1/4 beat", "Dotted", "Triplet"};

// The note names, as the engine's note table has them (checked by the tests).
constexpr const char* kNoteTexts[kNumDelayNotes] = {"1/32T", "1/32", "1/32D", "1/16T", "1/16", "1/16D",
                                                    "1/8T",  "1/8",  "1/8D",  "1/4T",  "1/4",  "1/4D",
                                                    "1/2T",  "1/2",  "1/2D",  "1/1T",  "1/1",  "1/1D"};

// Repeat Every always turns sync on and picks "1/4", "1/8", "1/16", "1/8D" or "1/8T".
constexpr MacroBreakpoint kRepeatTimeMode[] = {{0.0, 1.0}, {1.0, 1.0}};
// The five choices lie at index / 4 and the values are positions in kNoteTexts: Dotted is index 3,
// so 0.75 gives 8, "1/8D". Adding a choice or moving a note means renumbering these points.
constexpr MacroBreakpoint kRepeatNote[] = {{0.0, 10.0}, {0.25, 7.0}, {0.5, 4.0}, {0.75, 8.0}, {1.0, 6.0}};
// In percent of Feedback. The last point is 100 although the parameter goes to 110; the point at
// 0.35 gives 35, so the defaults of Repeats and Feedback agree.
constexpr MacroBreakpoint kRepeatsFeedback[] = {{0.0, 0.0}, {0.35, 35.0}, {0.9, 85.0}, {1.0, 100.0}};
constexpr MacroBreakpoint kLoudnessMix[] = {{0.0, 5.0}, {0.35, 25.0}, {1.0, 50.0}};

// The number after each curve is its breakpoint count and has to change with the array. MakePreset
// picks these targets by position: 0 is Time Mode, 1 is Note.
constexpr MacroTarget kRepeatTargets[] = {{kTimeMode, kRepeatTimeMode, 2, true}, {kNote, kRepeatNote, 5, true}};
constexpr MacroTarget kRepeatsTargets[] = {{kFeedback, kRepeatsFeedback, 4, false}};
constexpr MacroTarget kLoudnessTargets[] = {{kMix, kLoudnessMix, 3, false}};

} // namespace

// Rows must stand in EParams order. Two swapped rows still compile, but each index then carries
// the other's name, range and default.
const ParamRow kParamRows[kNumParams] = {
    List("Time Mode", 1, kTimeModeTexts),
    Real("Time", 5.0, 5000.0, 375.0, 0.01, "ms", true),
    List("Note", 10, kNoteTexts),
    Real("Feedback", 0.0, 110.0, 35.0, 0.1, "%"),
    // The cuts show their unit in the value text (Hz below, kHz above), so they declare none.
    Real("Low Cut", 20.0, 2000.0, 200.0, 1.0, "", true),
    Real("High Cut", 1000.0, 20000.0, 6000.0, 1.0, "", true),
    Percent("Drive", 0.0, 100.0, 15.0),
    Percent("Wow", 0.0, 100.0, 10.0),
    Switch("Ping-Pong", false, kOffOn),
    Percent("Width", 0.0, 100.0, 100.0),
    Percent("Duck", 0.0, 100.0, 0.0),
    Real("Duck Release", 50.0, 2000.0, 300.0, 1.0, "ms", true),
    Percent("Mix", 0.0, 100.0, 25.0),
    List("Time Change", 0, kTimeChangeTexts),
    Switch("In", true, kOffOn),
    Switch("Track", false, kOffOn),
    List("Repeat Every", kRepeatHalfBeat, kRepeatTexts),
    Percent("Repeats", 0.0, 100.0, 35.0),
    Percent("Loudness", 0.0, 100.0, 35.0),
    Switch("Send", false, kOffOn),
    Switch("Half Time", false, kOffOn),
};

// MakePreset fetches the macros by position, so this order is fixed too; the last number is the
// length of the target array.
const MacroDef kMacroTable[kNumMacros] = {
    {kRepeat, kRepeatTargets, 2},
    {kRepeats, kRepeatsTargets, 1},
    {kLoudness, kLoudnessTargets, 1},
};

DelaySettings readGastrilSettings(MacroHost& params, MacroEngine& macros, double tempoBpm)
{
    auto value = [&](int index) { return params.GetValue(index); };
    auto norm = [&](int index) { return params.GetValue(index) / 100.0; };
    auto isOn = [&](int index) { return params.GetValue(index) >= 0.5; };
    auto effective = [&](int index) { return macros.ComputeTargetValue(params, index); };

    DelaySettings s;
    s.timeMode = std::round(effective(kTimeMode)) == 1.0 ? 1 : 0;
    s.timeMs = value(kTime);
    // The macro value is a double, so it is rounded to the nearest note and then held within
    // 0..17, the positions kNoteTexts has.
    s.note = int32_t(std::clamp(std::round(effective(kNote)), 0.0, double(kNumDelayNotes - 1)));
    s.tempoBpm = tempoBpm;
    s.feedbackNorm = effective(kFeedback) / 100.0;
    // Everything at or beyond a cut's off threshold becomes exactly 20 or 20000, the values at
    // which the engine treats that cut as off.
    s.lowCutHz = value(kLowCut) <= kLowCutOffHz ? 20.0 : value(kLowCut);
    s.highCutHz = value(kHighCut) >= kHighCutOffHz ? 20000.0 : value(kHighCut);
    s.driveNorm = norm(kDrive);
    s.wowNorm = norm(kWow);
    s.isPingPong = isOn(kPingPong);
    s.widthNorm = norm(kWidth);
    s.duckNorm = norm(kDuck);
    s.duckReleaseMs = value(kDuckRelease);
    s.mixNorm = effective(kMix) / 100.0;
    s.isSend = isOn(kSend);
    s.isHalfTime = isOn(kHalfTime);
    // Truncated, not rounded as Time Mode is: 0.9 is still crossfade, and 1.4 is tape.
    s.timeChange = std::trunc(value(kTimeChange)) == 1.0 ? 1 : 0;
    s.isOn = isOn(kIn);
    s.track = isOn(kTrack);
    return s;
}

} // namespace nuvel::gastril
