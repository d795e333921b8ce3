#pragma once
// LUVIAN's latency changes with Track: the impulse check runs on the low-latency path too.
#include "plugins/luvian/NuvelLuvian.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelLuvian> : HarnessTraits<void> {
    static std::vector<std::vector<ParamValue>> LatencyCases() { return {{{luvian::kTrack, 1}}}; }
};

} // namespace nuvel::test
