#pragma once
// VASKO's answers to the checks every plug-in owes: a band's Q is a plain number, and the latency is checked in
// the linear-phase path too.
#include "plugins/vasko/NuvelVasko.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelVasko> : HarnessTraits<void> {
    static std::vector<std::string> UnitlessNameEnds() { return {" Q"}; }
    static std::vector<std::vector<ParamValue>> LatencyCases()
    {
        using namespace vasko;
        return {{{kPhase, 1}, {kQuality, 0}}, {{kPhase, 1}, {kQuality, 2}}, {{kPhase, 1}, {kTrack, 1}}};
    }
};

} // namespace nuvel::test
