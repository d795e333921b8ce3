/*
 * Takes a command from its arguments to a loaded plug-in with a chosen audio class, filling `out`
 * step by step. The first step that fails ends the command with an exit status; an empty result
 * means `out` is complete.
 */
#include "tools/nuvel-host/CheckSubject.h"

#include <cstdio>

#include "platform/Platform.h"

namespace nuvel::host {

std::optional<int> StartCheckCommand(const CommandLine& cmd, const char* command, CheckReport& report,
                                     CheckSubject& out)
{
    if (cmd.positional.size() != 1 || !cmd.options.empty()) {
        std::fprintf(stderr, "usage: nuvel-host %s PLUGIN\n", command);
        return 2;
    }
    // Installed before the load, which already runs plug-in code, so that a crash there is
    // reported under the "load" check.
    CheckReport::InstallCrashHandler();
    const std::string& subject = cmd.positional[0];
    std::string error;
    report.Begin("load " + subject);
    out.module = OpenPluginModule(platform::PathFromUtf8(subject), error);
    if (!out.module) report.Fail(error);
    if (!report.End()) return report.Finish(subject);
    const int classIndex = out.module->FirstAudioClass();
    if (!report.Expect("factory lists an audio module class", classIndex >= 0, "no class of category \"Audio Module Class\""))
        return report.Finish(subject);
    // The cast is sound only after the check above, since a negative index stands for no audio
    // class.
    out.classIndex = static_cast<size_t>(classIndex);
    out.className = out.module->Description().classes[out.classIndex].name;
    return std::nullopt;
}

} // namespace nuvel::host
