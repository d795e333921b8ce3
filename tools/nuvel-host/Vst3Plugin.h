#pragma once
// The VST 3 loader: a .vst3 bundle's binary opened through its exports (ModuleEntry / InitDll,
// GetPluginFactory, ModuleExit / ExitDll), its factory read, and single-component instances driven in the order
// hosts use (initialize, buses, handler, parameters, arrangements, setupProcessing, activateBus, setActive,
// setProcessing, process ...).
#include <filesystem>
#include <memory>
#include <string>

#include "tools/nuvel-host/PluginInstance.h"

namespace nuvel::host {

// The binary inside a bundle for this platform, or the path itself when it is a file.
std::filesystem::path Vst3BinaryPath(const std::filesystem::path& plugin);

std::unique_ptr<PluginModule> OpenVst3Module(const std::filesystem::path& plugin, std::string& error);

} // namespace nuvel::host
