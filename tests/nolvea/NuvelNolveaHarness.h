#pragma once
// NOLVEA's amounts and Drive are percentages; the latency changes with Track. A fresh instance holds "Default".
// Auto Level's loudness meter keeps what it learnt across a reset: the reset check runs without it.
#include "plugins/nolvea/NuvelNolvea.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelNolvea> : HarnessTraits<void> {
    static std::vector<std::vector<ParamValue>> LatencyCases() { return {{{nolvea::kTrack, 1}}}; }
    static std::vector<ParamValue> ResetCheckBase() { return {{nolvea::kAutoLevel, 0}}; }
};

} // namespace nuvel::test
