#pragma once
// The subcommands. Each returns the process exit status: 0 success, 1 a failed check or render, 2 a usage error
// or a plug-in that cannot be loaded.
#include "tools/nuvel-host/CommandLine.h"

namespace nuvel::host {

int RunInfo(const CommandLine& cmd);
int RunCheck(const CommandLine& cmd);
int RunRender(const CommandLine& cmd);

} // namespace nuvel::host
