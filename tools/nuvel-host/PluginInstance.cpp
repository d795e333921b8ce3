/*
 * Small shared parts on top of the two loaders: the choice of a module's class, the start-up
 * before processing, and the choice of loader by file extension.
 */
#include "tools/nuvel-host/PluginInstance.h"

#include "tools/nuvel-host/AudioBuffers.h"
#include "tools/nuvel-host/ClapPlugin.h"
#include "tools/nuvel-host/Vst3Plugin.h"

namespace nuvel::host {

int PluginModule::FirstAudioClass() const
{
    const auto& classes = Description().classes;
    for (size_t i = 0; i < classes.size(); ++i)
        if (classes[i].isAudioProcessor) return static_cast<int>(i);
    return -1;
}

bool StartProcessing(PluginInstance& plugin, double rateHz, int blockFrames, std::string& error)
{
    AudioBuffers flush(plugin.InputBuses(), plugin.OutputBuses(), 1);
    if (!plugin.Activate(rateHz, blockFrames, false, error)) return false;
    plugin.Process(flush, 0);
    if (!plugin.TakeLatencyChanged()) return true;
    // Latency is settled only across a restart, so the values just flushed take effect through a
    // second activation; a request raised by the second flush stays pending.
    plugin.Deactivate();
    if (!plugin.Activate(rateHz, blockFrames, false, error)) return false;
    plugin.Process(flush, 0);
    return true;
}

std::unique_ptr<PluginModule> OpenPluginModule(const std::filesystem::path& plugin, std::string& error)
{
    std::filesystem::path name = plugin;
    // "Gain.vst3/" has an empty file name and so no extension; its parent path is "Gain.vst3".
    if (!name.has_filename()) name = name.parent_path();
    if (name.extension() == ".vst3") return OpenVst3Module(plugin, error);
    if (name.extension() == ".clap") return OpenClapModule(plugin, error);
    error = "not a plug-in this host loads (expected a .vst3 bundle or a .clap file): " + plugin.string();
    return nullptr;
}

} // namespace nuvel::host
