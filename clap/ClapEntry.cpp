// The library's exported symbols, as hosts look them up by name: `clap_entry` (the entry record) and
// `clap_factory` (the plug-in factory it hands out), both with C linkage and undecorated. Compiled into every
// CLAP library as an object, not archived, so the linker cannot drop them; the rest of the library is built
// with hidden visibility.
#include "clap/ClapModule.h"

namespace nuvel::clap {
namespace {

ClapModule& Module() noexcept;

// A null factory pointer is a host fault; it gets the failure value, never a crash.
uint32_t FactoryGetPluginCount(const clap_plugin_factory* factory) noexcept
{
    return factory != nullptr ? Module().GetPluginCount() : 0;
}

const clap_plugin_descriptor* FactoryGetPluginDescriptor(const clap_plugin_factory* factory, uint32_t index) noexcept
{
    return factory != nullptr ? Module().GetPluginDescriptor(index) : nullptr;
}

const clap_plugin* FactoryCreatePlugin(const clap_plugin_factory* factory, const clap_host* host,
                                       const char* pluginId) noexcept
{
    return factory != nullptr ? Module().CreatePlugin(host, pluginId) : nullptr;
}

bool EntryInit(const char* pluginPath) noexcept { return Module().Init(pluginPath); }
void EntryDeinit() noexcept { Module().Deinit(); }
const void* EntryGetFactory(const char* factoryId) noexcept { return Module().GetFactory(factoryId); }

} // namespace
} // namespace nuvel::clap

extern "C" {

NUVEL_CLAP_EXPORT extern const nuvel::clap::clap_plugin_factory clap_factory;
NUVEL_CLAP_EXPORT extern const nuvel::clap::clap_plugin_entry clap_entry;

const nuvel::clap::clap_plugin_factory clap_factory = {
    &nuvel::clap::FactoryGetPluginCount,
    &nuvel::clap::FactoryGetPluginDescriptor,
    &nuvel::clap::FactoryCreatePlugin,
};

const nuvel::clap::clap_plugin_entry clap_entry = {
    nuvel::clap::kClapVersion,
    &nuvel::clap::EntryInit,
    &nuvel::clap::EntryDeinit,
    &nuvel::clap::EntryGetFactory,
};

#if defined(_WIN32)
// Success for every reason, and no work: everything is set up by static initialisers and by init.
int __stdcall DllMain(void*, unsigned long, void*) { return 1; }
#endif

} // extern "C"

namespace nuvel::clap {
namespace {

// Made on first use; its destructor at module exit frees a descriptor still held.
ClapModule& Module() noexcept
{
    static ClapModule module(ThisModulePlugin(), &clap_factory);
    return module;
}

} // namespace
} // namespace nuvel::clap
