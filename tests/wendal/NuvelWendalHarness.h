#pragma once
// WENDAL's latency changes with Phase, Quality and Track: the impulse check runs in the linear-phase path too.
#include "plugins/wendal/NuvelWendal.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelWendal> : HarnessTraits<void> {
    static std::vector<std::vector<ParamValue>> LatencyCases()
    {
        using namespace wendal;
        return {{{kPhase, 1}, {kQuality, 0}}, {{kPhase, 1}, {kQuality, 2}}, {{kPhase, 1}, {kTrack, 1}}};
    }
};

} // namespace nuvel::test
