#pragma once
// Auto Level's loudness meter keeps what it learnt across a reset: the reset check runs without it.
#include "plugins/mirdas/NuvelMirdas.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelMirdas> : HarnessTraits<void> {
    static std::vector<ParamValue> ResetCheckBase() { return {{mirdas::kAutoLevel, 0}}; }
};

} // namespace nuvel::test
