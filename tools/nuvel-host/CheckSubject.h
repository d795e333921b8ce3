#pragma once
// The opening checks that `check` and `sweep` share: the plug-in loads and its factory lists an audio class.
#include <memory>
#include <string>

#include "tools/nuvel-host/CheckReport.h"
#include "tools/nuvel-host/PluginInstance.h"

namespace nuvel::host {

struct CheckSubject {
    std::unique_ptr<PluginModule> module;
    size_t classIndex = 0;
    std::string className;
};

// Loads `subject` under the report's "load" and "factory lists an audio module class" checks. False when either
// failed; the caller then finishes the report with `subject`.
bool OpenCheckSubject(CheckReport& report, const std::string& subject, CheckSubject& out);

} // namespace nuvel::host
