/*
 * Serves one plug-in to the host and owns the descriptor the host and the instances point at. Init
 * builds the descriptor, CreatePlugin checks the requested id against it and counts the new
 * instance, and the destroy hook takes that count back. The descriptor is freed when both the init
 * count and the instance count are zero, whichever falls last. Both counts and the descriptor are
 * guarded by mMutex.
 */
#include "clap/ClapModule.h"

#include <cstring>
#include <new>

namespace nuvel::clap {

ClapModule::ClapModule(const ModulePlugin& plugin, const clap_plugin_factory* factory) noexcept
    : mPlugin(plugin)
    , mFactory(factory)
{
}

ClapModule::~ClapModule() = default;

// The descriptor lives while the host holds the module initialised or any instance points at it: a host
// that calls deinit before destroying its last instance must not leave that instance's desc dangling.
bool ClapModule::Init(const char*) noexcept
{
    std::lock_guard<std::mutex> lock(mMutex);
    // A descriptor kept alive by an instance after the last deinit is reused, so pointers to it
    // stay valid across a new init.
    if (!mDescriptor) {
        auto descriptor = std::unique_ptr<clap_plugin_descriptor>(new (std::nothrow) clap_plugin_descriptor{});
        if (!descriptor)
            return false;
        descriptor->clap_version = kClapVersion;
        descriptor->id = mPlugin.text.id;
        descriptor->name = mPlugin.text.name;
        descriptor->vendor = kDescriptorVendor;
        descriptor->url = "";
        descriptor->manual_url = "";
        descriptor->support_url = "";
        descriptor->version = kDescriptorVersion;
        descriptor->description = mPlugin.text.description;
        descriptor->features = mPlugin.text.features;
        mDescriptor = std::move(descriptor);
    }
    ++mInitCount;
    return true;
}

void ClapModule::Deinit() noexcept
{
    std::lock_guard<std::mutex> lock(mMutex);
    // A surplus deinit is ignored, so the count cannot go below zero.
    if (mInitCount == 0)
        return;
    --mInitCount;
    ReleaseDescriptorIfUnused();
}

// Callers hold mMutex. After init, create, deinit the counts are 0 and 1 and the descriptor stays;
// destroying the instance then frees it.
void ClapModule::ReleaseDescriptorIfUnused()
{
    if (mInitCount == 0 && mLiveInstances == 0)
        mDescriptor.reset();
}

const void* ClapModule::GetFactory(const char* factoryId) const noexcept
{
    if (factoryId == nullptr || std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) != 0)
        return nullptr;
    return mFactory;
}

const clap_plugin_descriptor* ClapModule::GetPluginDescriptor(uint32_t index) const noexcept
{
    std::lock_guard<std::mutex> lock(mMutex);
    // There is a single plug-in, at index 0, and it is offered only between init and the matching
    // last deinit.
    if (index != 0 || mInitCount == 0)
        return nullptr;
    return mDescriptor.get();
}

const clap_plugin* ClapModule::CreatePlugin(const clap_host* host, const char* pluginId) noexcept
{
    if (host == nullptr || pluginId == nullptr || mPlugin.create == nullptr)
        return nullptr;
    const clap_plugin_descriptor* descriptor = nullptr;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mInitCount == 0 || !mDescriptor || std::strcmp(pluginId, mDescriptor->id) != 0)
            return nullptr;
        descriptor = mDescriptor.get();
        // Counted before the instance exists, because create runs outside the lock and a deinit on
        // another thread could otherwise free the descriptor it is using.
        ++mLiveInstances; // holds the descriptor from here
    }

    IPlugCLAP* instance = mPlugin.create(InstanceInfo{descriptor, host});
    if (instance == nullptr) {
        // No instance came of it, so the count is taken back; if deinit ran meanwhile, this is
        // where the descriptor goes.
        std::lock_guard<std::mutex> lock(mMutex);
        --mLiveInstances;
        ReleaseDescriptorIfUnused();
        return nullptr;
    }
    // Pairs with the count raised above: the hook is what lowers it when the instance is
    // destroyed.
    instance->SetDestroyHook(&ClapModule::OnInstanceDestroyed, this);
    return instance->GetClapPlugin();
}

void ClapModule::OnInstanceDestroyed(void* context) noexcept
{
    auto* module = static_cast<ClapModule*>(context);
    std::lock_guard<std::mutex> lock(module->mMutex);
    if (module->mLiveInstances > 0)
        --module->mLiveInstances;
    module->ReleaseDescriptorIfUnused();
}

bool ClapModule::HasDescriptor() const noexcept
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mDescriptor != nullptr;
}

int ClapModule::NumLiveInstances() const noexcept
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mLiveInstances;
}

} // namespace nuvel::clap
