#pragma once
// The offline rule of `nuvel-host sweep` (SweepOffline.cpp).
#include <functional>
#include <memory>

#include "tools/nuvel-host/CheckReport.h"
#include "tools/nuvel-host/PluginInstance.h"

namespace nuvel::host {

inline constexpr const char* kOfflineRuleName =
    "offline: the same host calls give the same output bits, with or without a pause of real time between them";

inline constexpr const char* kOfflineStartRuleName =
    "offline: a render after a second of silence in real time gives the bits of a fresh instance's render";

// The checks' bodies after CheckReport::Begin(kOffline...RuleName); each ends its check. newInstance gives a
// watched instance, or null after failing the check.
void CheckOfflineRepeatable(CheckReport& report, const std::function<std::unique_ptr<PluginInstance>()>& newInstance);
void CheckOfflineStart(CheckReport& report, const std::function<std::unique_ptr<PluginInstance>()>& newInstance);

} // namespace nuvel::host
