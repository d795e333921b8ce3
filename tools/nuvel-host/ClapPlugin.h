#pragma once
// The CLAP loader: a .clap file opened through its one export `clap_entry` (init with the file's path,
// "clap.plugin-factory", deinit when the last user of the library goes), its descriptors listed as classes, and
// instances driven in the order hosts use (create_plugin, init, audio ports and parameters while inactive, state,
// activate, start_processing, process ..., stop_processing, deactivate, destroy). The host's side of the
// interface is in ClapHost.h.
//
// Parameters: CLAP values are plain; the host's normalised values map linearly onto [min, max], and stepped
// parameters round to a whole step. A value the host sets reaches the plug-in as a PARAM_VALUE event: at once
// through params.flush while the instance is inactive, with the next process call (or, for a zero-frame block,
// a params.flush) while it is active. Everything the plug-in pushes to the host's output events is recorded for
// TakeReportedEdits.
//
// Idle: Idle() answers the plug-in's request_callback (on_main_thread), its request_flush (a params.flush) and
// calls on_timer for the timers that are due. A NUVEL plug-in on Windows runs its idle tick from a thread timer of
// its own, which needs a message loop this host does not have; when the plug-in registered no timer with the host,
// its page bridge's idle entry ("nuvel.page-bridge", the same tick) stands in for it.
#include <filesystem>
#include <memory>
#include <string>

#include "tools/nuvel-host/PluginInstance.h"

namespace nuvel::host {

std::unique_ptr<PluginModule> OpenClapModule(const std::filesystem::path& plugin, std::string& error);

} // namespace nuvel::host
