#pragma once
// The offline rule of `nuvel-host sweep` (SweepOffline.cpp).
#include <functional>
#include <memory>

#include "tools/nuvel-host/CheckReport.h"
#include "tools/nuvel-host/PluginInstance.h"

namespace nuvel::host {

inline constexpr const char* kOfflineRuleName =
    "offline: the same host calls give the same output bits, with or without a pause of real time between them";

// The check's body after CheckReport::Begin(kOfflineRuleName); ends the check. newInstance gives a watched
// instance, or null after failing the check.
void CheckOfflineRepeatable(CheckReport& report, const std::function<std::unique_ptr<PluginInstance>()>& newInstance);

} // namespace nuvel::host
