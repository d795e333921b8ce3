#pragma once
// YORVEL has no factory presets.
#include "plugins/yorvel/NuvelYorvel.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelYorvel> : HarnessTraits<void> {
    static constexpr bool kHasFactoryPresets = false;
};

} // namespace nuvel::test
