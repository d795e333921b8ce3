#pragma once
// The subcommands. Each returns the process exit status: 0 success, 1 a failed check or render, 2 a usage error
// or a plug-in that cannot be loaded.
#include <iosfwd>

#include "tools/nuvel-host/CommandLine.h"

namespace nuvel::host {

int RunInfo(const CommandLine& cmd);
int RunCheck(const CommandLine& cmd);
int RunSweep(const CommandLine& cmd);
int RunFamily(const CommandLine& cmd);
int RunRender(const CommandLine& cmd);
// The page's traffic (tools/nuvel-host/PageBridge.h); out is stdout in the program, in and out a stream pair in
// tests.
int RunPage(const CommandLine& cmd, std::ostream& out);
int RunBridge(const CommandLine& cmd, std::istream& in, std::ostream& out);

} // namespace nuvel::host
