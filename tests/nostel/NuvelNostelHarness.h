#pragma once
// NOSTEL's answers to the checks every plug-in owes: the latency is checked at Nostel 0, where the input passes
// exactly (the three bands' sum is an all-pass, which moves an impulse's peak a sample), with the look-ahead off
// and with Track on too (a fresh instance holds "Default", which has the look-ahead on).
#include "plugins/nostel/NuvelNostel.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelNostel> : HarnessTraits<void> {
    static std::vector<std::vector<ParamValue>> LatencyCases()
    {
        using namespace nostel;
        return {{{kLookahead, 0}}, {{kLookahead, 1}, {kTrack, 1}}};
    }
    static std::vector<ParamValue> LatencyBase() { return {{nostel::kNostel, 0}}; }
};

} // namespace nuvel::test
