#pragma once
// HEMBRA's parameters: the enumerators, the table of the global ones, the six fields every cut repeats, the
// declaration of all 58 and the parameters-to-settings step. Hosts store automation by index: an index never
// moves, new parameters are appended.
//
// Cut c (0..7) field f sits at kFirstCut + 6 c + f, named "S<c+1> <field>" in the group "Hembra <c+1>" (the
// indices HembraFinder reads and writes). Find and Listen cannot be automated and no preset changes them; Find
// Sensitivity and Find go to the Find search, not to the engine.
#include <iterator>

#include "frame/ParamAccess.h"
#include "frame/ParamTable.h"
#include "plugins/hembra/HembraEngine.h"
#include "plugins/hembra/HembraFinder.h"

namespace nuvel {
class IEditorDelegate;
}

namespace nuvel::hembra {

enum EParams : int {
    kSpeed = 0,
    kDepthLimit,
    kFindSensitivity,
    kQuality,
    kMix,
    kOutputDb,
    kIn,
    kFind,
    kListen,
    kFirstCut,
    kTrack = kFirstCut + HembraEngine::kNumCuts * HembraFindParams::kNumCutFields,
    kNumParams
};
static_assert(kFindSensitivity == HembraFindParams::kFindSensitivity && kFind == HembraFindParams::kFind &&
              kFirstCut == HembraFindParams::kFirstCut);

using CutField = HembraFindParams::CutField;
constexpr int CutParam(int cut, CutField field) { return HembraFindParams::CutParam(cut, field); }

// The cuts' default frequencies, cut 1 to 8.
inline constexpr double kDefaultCutHz[HembraEngine::kNumCuts] = {1900, 3400, 560, 2600, 1200, 4800, 800, 6500};

namespace detail {
inline constexpr const char* kOffOn[] = {"off", "on"};
inline constexpr const char* kCutOffOn[] = {"Off", "On"};
inline constexpr const char* kQualities[] = {"Normal", "High"};
inline constexpr const char* kLines[] = {"Fixed", "Sticks out"};
} // namespace detail

// The parameters before the cuts, in index order; Track follows the cuts.
inline constexpr ParamRow kGlobalRows[] = {
    Percent("Speed", 0.0, 100.0, 60.0),
    Real("Depth Limit", 6.0, 30.0, 12.0, 0.01, "dB"),
    Percent("Find Sensitivity", 0.0, 100.0, 50.0),
    List("Quality", 0, detail::kQualities),
    Percent("Mix", 0.0, 100.0, 100.0),
    Real("Output", -12.0, 12.0, 0.0, 0.01, "dB"),
    Switch("In", true, detail::kOffOn),
    Switch("Find", false, detail::kOffOn, false),
    Switch("Listen", false, detail::kOffOn, false),
};
static_assert(std::size(kGlobalRows) == kFirstCut);
inline constexpr ParamRow kTrackRow = Switch("Track", false, detail::kOffOn);

// One cut's fields, in field order; the frequency's default is the cut's own (kDefaultCutHz).
inline constexpr ParamRow kCutRows[] = {
    Switch("On", false, detail::kCutOffOn),
    Real("Freq", 200.0, 20000.0, 1000.0, 0.1, "Hz", true),
    Real("Width", 0.1, 2.0, 0.25, 0.001, "oct", true),
    List("Line", 0, detail::kLines),
    Real("Level", -36.0, 0.0, -20.0, 0.01, "dB"),
    Real("Above", 0.0, 24.0, 6.0, 0.01, "dB"),
};
static_assert(std::size(kCutRows) == HembraFindParams::kNumCutFields);

// Declares all parameters in index order. Constructing thread; allocates.
void DeclareParams(IEditorDelegate& plugin);

// The parameters as engine settings. Any thread (the audio thread builds it inside a settings snapshot): no
// allocation.
HembraSettings readHembraSettings(const ParamAccess& params);

} // namespace nuvel::hembra
