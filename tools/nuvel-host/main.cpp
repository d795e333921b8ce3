// nuvel-host: loads a plug-in through its binary interface and reports on it, checks it, renders audio through
// it or plays its page traffic. See CommandLine.cpp for the usage.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "tools/nuvel-host/CommandLine.h"
#include "tools/nuvel-host/Commands.h"

#if defined(_WIN32)
#include "kit/vst3/Vst3Strings.h"
#endif

namespace {

int Run(const std::vector<std::string>& args)
{
    using namespace nuvel::host;
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    CommandLine cmd;
    std::string error;
    if (!ParseCommandLine(args, {"param", "state", "save-state", "input", "tick", "command", "preset", "clock"}, cmd,
                          error)) {
        std::fprintf(stderr, "nuvel-host: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (cmd.command == "info") return RunInfo(cmd);
    if (cmd.command == "check") return RunCheck(cmd);
    if (cmd.command == "sweep") return RunSweep(cmd);
    if (cmd.command == "family") return RunFamily(cmd);
    if (cmd.command == "render") return RunRender(cmd);
    if (cmd.command == "page") return RunPage(cmd, std::cout);
    if (cmd.command == "bridge") return RunBridge(cmd, std::cin, std::cout);
    std::fprintf(stderr, "nuvel-host: unknown command \"%s\"\n%s", cmd.command.c_str(), kUsage);
    return 2;
}

} // namespace

#if defined(_WIN32)
// Arguments arrive as UTF-16 so that paths outside the ANSI code page survive; everything inside is UTF-8.
int wmain(int argc, wchar_t** argv)
{
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(nuvel::vst3::Utf16ToUtf8(reinterpret_cast<const char16_t*>(argv[i]), 32768));
    return Run(args);
}
#else
int main(int argc, char** argv)
{
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
