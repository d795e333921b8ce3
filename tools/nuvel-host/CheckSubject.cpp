#include "tools/nuvel-host/CheckSubject.h"

#include "platform/Platform.h"

namespace nuvel::host {

bool OpenCheckSubject(CheckReport& report, const std::string& subject, CheckSubject& out)
{
    std::string error;
    report.Begin("load " + subject);
    out.module = OpenPluginModule(platform::PathFromUtf8(subject), error);
    if (!out.module) report.Fail(error);
    if (!report.End()) return false;
    const int classIndex = out.module->FirstAudioClass();
    if (!report.Expect("factory lists an audio module class", classIndex >= 0, "no class of category \"Audio Module Class\""))
        return false;
    out.classIndex = static_cast<size_t>(classIndex);
    out.className = out.module->Description().classes[out.classIndex].name;
    return true;
}

} // namespace nuvel::host
