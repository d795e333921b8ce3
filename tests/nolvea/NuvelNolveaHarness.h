#pragma once
// NOLVEA's amounts and Drive are percentages; the latency changes with Track. A fresh instance holds "Default".
#include "plugins/nolvea/NuvelNolvea.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelNolvea> : HarnessTraits<void> {
    static std::vector<std::vector<ParamValue>> LatencyCases() { return {{{nolvea::kTrack, 1}}}; }
};

} // namespace nuvel::test
