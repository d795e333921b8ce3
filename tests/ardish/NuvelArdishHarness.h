#pragma once
// ARDISH's latency changes with Look Ahead, Phase and Track: the impulse check runs on each delay.
// Auto Level's loudness meter keeps what it learnt across a reset: the reset check runs without it.
#include "plugins/ardish/NuvelArdish.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelArdish> : HarnessTraits<void> {
    static std::vector<std::vector<ParamValue>> LatencyCases()
    {
        using namespace ardish;
        return {{{kLookahead, 1}},
                {{kPhase, kPhaseLinear}},
                {{kLookahead, 1}, {kPhase, kPhaseLinear}},
                {{kLookahead, 1}, {kTrack, 1}}};
    }
    static std::vector<ParamValue> ResetCheckBase() { return {{ardish::kAutoLevel, 0}}; }
};

} // namespace nuvel::test
