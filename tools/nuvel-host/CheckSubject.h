#pragma once
// The start that `check` and `sweep` share: the command line, the crash handler, and the plug-in loaded with an
// audio class in its factory.
#include <memory>
#include <optional>
#include <string>

#include "tools/nuvel-host/CheckReport.h"
#include "tools/nuvel-host/CommandLine.h"
#include "tools/nuvel-host/PluginInstance.h"

namespace nuvel::host {

struct CheckSubject {
    std::unique_ptr<PluginModule> module;
    size_t classIndex = 0;
    std::string className;
};

// The start of `check` and `sweep`: the command line names one plug-in (else the usage line of `command` on
// stderr, status 2), the crash handler is in, and the plug-in loads under the report's "load" and "factory lists
// an audio module class" checks (else the report finished with its name). Empty when the command goes on, else
// its exit status.
std::optional<int> StartCheckCommand(const CommandLine& cmd, const char* command, CheckReport& report,
                                     CheckSubject& out);

} // namespace nuvel::host
