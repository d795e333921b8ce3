#pragma once
// LUVIAN's latency changes with Track: the impulse check runs on the low-latency path too. Auto Level's loudness
// meter keeps what it learnt across a reset, so the reset check runs without it.
#include "plugins/luvian/NuvelLuvian.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelLuvian> : HarnessTraits<void> {
    static std::vector<std::vector<ParamValue>> LatencyCases() { return {{{luvian::kTrack, 1}}}; }
    static std::vector<ParamValue> ResetCheckBase() { return {{luvian::kAutoLevel, 0}}; }
};

} // namespace nuvel::test
