#pragma once
// The module surface every CLAP library shows its host: the entry's init / deinit / get_factory, the plug-in
// factory that knows exactly one plug-in, that plug-in's descriptor, and the creation of instances.
//
//  clap_entry.init  -> ClapModule::Init    (counted; the first one makes the descriptor)
//  clap_entry.deinit-> ClapModule::Deinit  (the last one drops it, once no instance uses it any more)
//  get_factory("clap.plugin-factory") -> the library's clap_factory
//  clap_factory.create_plugin -> ClapModule::CreatePlugin -> ModulePlugin::create under the creation lock
//
// The library's entry objects (ClapEntry.cpp) hold one ClapModule for the plug-in the library names with
// NUVEL_CLAP_PLUGIN; tests make their own.
//
// Thread rules: init and deinit are never concurrent with other entry calls (the host's promise); the
// factory's calls may come from any thread, and destroy from the main thread, so the module's bookkeeping is
// guarded by a mutex of its own. Creation is serialised process-wide by the kit's creation lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>

#include "clap/ClapDescriptors.h"
#include "kit/InstanceAllocation.h"
#include "kit/PassThrough.h"
#include "kit/clap/ClapAbi.h"
#include "kit/clap/IPlugCLAP.h"

namespace nuvel::clap {

// Creates one instance of the library's plug-in class; null on failure. Must not throw.
using CreateInstanceFn = IPlugCLAP* (*)(const InstanceInfo& info) noexcept;

struct ModulePlugin {
    DescriptorText text;
    CreateInstanceFn create;
};

class ClapModule {
public:
    // factory is what get_factory hands out (the library's exported clap_factory).
    ClapModule(const ModulePlugin& plugin, const clap_plugin_factory* factory) noexcept;
    ~ClapModule();
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    // clap_plugin_entry. The path is not used. Init is false only when the descriptor cannot be made.
    bool Init(const char* pluginPath) noexcept;
    // An unbalanced deinit (more than inits) is ignored.
    void Deinit() noexcept;
    // The factory for exactly "clap.plugin-factory"; null for any other id (also null or empty).
    const void* GetFactory(const char* factoryId) const noexcept;

    // clap_plugin_factory
    uint32_t GetPluginCount() const noexcept { return 1; }
    // The descriptor for index 0 while initialised; null otherwise.
    const clap_plugin_descriptor* GetPluginDescriptor(uint32_t index) const noexcept;
    // A new instance for exactly the descriptor's id, or null: before init or after deinit, for a null host,
    // and for a null, different, shorter or longer id nothing is created.
    const clap_plugin* CreatePlugin(const clap_host* host, const char* pluginId) noexcept;

    // For tests: whether a descriptor exists, and how many instances hold it.
    bool HasDescriptor() const noexcept;
    int NumLiveInstances() const noexcept;

private:
    static void OnInstanceDestroyed(void* context) noexcept;
    void ReleaseDescriptorIfUnused(); // with mMutex held

    ModulePlugin mPlugin;
    const clap_plugin_factory* mFactory;
    mutable std::mutex mMutex;
    int mInitCount = 0;
    int mLiveInstances = 0;
    std::unique_ptr<clap_plugin_descriptor> mDescriptor;
};

// The creation function for plug-in class T: the kit's creation (one constructor at a time in the process,
// 64-byte aligned, idle timer started) with the instance information.
template <class T>
IPlugCLAP* CreateClapInstance(const InstanceInfo& info) noexcept
{
    static_assert(std::is_base_of_v<IPlugCLAP, T>, "CLAP plug-ins derive from IPlugCLAP");
    return CreatePluginInstance<T>(info);
}

// Defined once per CLAP library, by NUVEL_CLAP_PLUGIN.
const ModulePlugin& ThisModulePlugin() noexcept;

} // namespace nuvel::clap

// Names the library's one plug-in class and its descriptor row, once per CLAP library (in the plug-in's
// source, inside #if NUVEL_API_CLAP). For a plug-in of the family:
//   NUVEL_CLAP_PLUGIN(nuvel::NuvelVasko, nuvel::clap::FamilyDescriptor("NvVa"))
// It also exports the class's pass-through declaration (kit/PassThrough.h).
#define NUVEL_CLAP_PLUGIN(PluginClass, descriptorText)                                                       \
    const ::nuvel::clap::ModulePlugin& ::nuvel::clap::ThisModulePlugin() noexcept                            \
    {                                                                                                        \
        static constexpr ::nuvel::clap::ModulePlugin kModulePlugin{(descriptorText),                        \
                                                                   &::nuvel::clap::CreateClapInstance<PluginClass>}; \
        return kModulePlugin;                                                                                \
    }                                                                                                        \
    NUVEL_EXPORT_PASS_THROUGH(PluginClass, extern "C" NUVEL_CLAP_EXPORT)
