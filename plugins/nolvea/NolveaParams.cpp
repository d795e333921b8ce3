/*
 * Converts parameter values into engine settings: percentages become fractions from 0 to 1,
 * switches become booleans, and Hz and dB pass through unchanged.
 */
#include "plugins/nolvea/NolveaParams.h"

namespace nuvel::nolvea {

NolveaSettings readNolveaSettings(const ParamAccess& params) noexcept
{
    auto value = [&](int index) { return params.GetValue(index); };
    NolveaSettings s;
    s.midAmount = value(kMidNolvea) / 100.0;
    s.highAmount = value(kHighNolvea) / 100.0;
    s.midFromHz = value(kMidFrom);
    s.highFromHz = value(kHighFrom);
    s.drive = value(kDrive) / 100.0;
    s.mix = value(kMix) / 100.0;
    s.outputDb = value(kOutputDb);
    // Switch values arrive as doubles, so 0.5 is the threshold between off and on.
    s.effectIn = value(kIn) >= 0.5;
    s.track = value(kTrack) >= 0.5;
    s.transients = value(kTransients) / 100.0;
    s.topDb = value(kTop);
    s.snap = value(kSnap) / 100.0;
    s.autoLevel = value(kAutoLevel) >= 0.5;
    return s;
}

} // namespace nuvel::nolvea
