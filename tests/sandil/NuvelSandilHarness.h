#pragma once
// SANDIL's latency follows Quality, Track and Input Type: the impulse check runs on each path too.
#include "plugins/sandil/NuvelSandil.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelSandil> : HarnessTraits<void> {
    static std::vector<std::vector<ParamValue>> LatencyCases()
    {
        return {{{sandil::kQuality, 1}},
                {{sandil::kQuality, 1}, {sandil::kTrack, 1}},
                {{sandil::kInputType, 2}},
                {{sandil::kFormantIn, 0}, {sandil::kQuality, 1}}};
    }
};

} // namespace nuvel::test
