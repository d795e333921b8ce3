#pragma once
// HEMBRA's latency drops to 0 with Track: the impulse check runs on that path too. A restored project comes back
// with Find off whatever it saved.
#include "plugins/hembra/NuvelHembra.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelHembra> : HarnessTraits<void> {
    static std::vector<std::vector<ParamValue>> LatencyCases() { return {{{hembra::kTrack, 1}}}; }
    static std::vector<ParamValue> RestoreSets() { return {{hembra::kFind, 0}}; }
};

} // namespace nuvel::test
