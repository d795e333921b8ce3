#pragma once
// NOLVEA's parameters: the enumerators, the table every parameter is declared from and the parameters-to-settings
// step. Hosts store automation by index: an index never moves, new parameters are appended. No macros.
#include <iterator>

#include "frame/ParamAccess.h"
#include "frame/ParamTable.h"
#include "plugins/nolvea/NolveaEngine.h"

namespace nuvel::nolvea {

enum EParams : int {
    kMidNolvea = 0,
    kHighNolvea,
    kMidFrom,
    kHighFrom,
    kDrive,
    kMix,
    kOutputDb,
    kIn,
    kTrack,
    kTransients,
    kTop,
    kSnap,
    kAutoLevel,
    kNumParams
};

namespace detail {
inline constexpr const char* kOffOn[] = {"off", "on"};
} // namespace detail

inline constexpr ParamRow kParamRows[] = {
    Percent("Mid Nolvea", 0.0, 100.0, 25.0),
    Percent("High Nolvea", 0.0, 100.0, 25.0),
    Real("Mid From", 1500.0, 5000.0, 3130.0, 1.0, "Hz", true),
    Real("High From", 5000.0, 12000.0, 8840.0, 1.0, "Hz", true),
    Percent("Drive", 0.0, 100.0, 50.0),
    Percent("Mix", 0.0, 100.0, 100.0),
    Real("Output", -12.0, 12.0, 0.0, 0.01, "dB"),
    Switch("In", true, detail::kOffOn),
    Switch("Track", false, detail::kOffOn),
    Percent("Transients", 0.0, 100.0, 0.0),
    Real("Top", -12.0, 12.0, 0.0, 0.01, "dB"),
    Percent("Snap", 0.0, 100.0, 0.0),
    Switch("Auto Level", false, detail::kOffOn),
};
static_assert(std::size(kParamRows) == kNumParams);

// The parameters as engine settings; the engine clamps. Any thread (the audio thread builds it inside a settings
// snapshot): no allocation.
NolveaSettings readNolveaSettings(const ParamAccess& params) noexcept;

} // namespace nuvel::nolvea
