// The library's entry points, as the host looks them up by name. Compiled into every VST 3 library (not
// archived), so the linker cannot drop them; the rest of the library is built with hidden visibility.

#include "kit/vst3/Vst3Abi.h"
#include "kit/vst3/Vst3Factory.h"
#include "kit/vst3/Vst3Module.h"

#include <atomic>

namespace nuvel::vst3 {

Vst3Factory& ModuleFactory() noexcept {
    static Vst3Factory factory(ThisModuleClass());
    return factory;
}

namespace {

std::atomic<int> gModuleUsers{0};
std::atomic<void*> gModuleHandle{nullptr};

bool EnterModule(void* handle) noexcept {
    if (gModuleUsers.fetch_add(1) == 0) gModuleHandle.store(handle);
    return true;
}

// Refuses an exit without an entry rather than letting the count go below zero.
bool ExitModule() noexcept {
    int users = gModuleUsers.load();
    while (users > 0 && !gModuleUsers.compare_exchange_weak(users, users - 1)) {
    }
    if (users <= 0) return false;
    if (users == 1) {
        ModuleFactory().ReleaseHostContext();
        gModuleHandle.store(nullptr);
    }
    return true;
}

} // namespace

void* ModuleHandle() noexcept { return gModuleHandle.load(); }

} // namespace nuvel::vst3

NUVEL_VST3_EXPORT nuvel::vst3::IPluginFactory* NUVEL_VST3_CALL GetPluginFactory() {
    nuvel::vst3::Vst3Factory& factory = nuvel::vst3::ModuleFactory();
    factory.addRef();
    return &factory;
}

#if NUVEL_VST3_WINDOWS
NUVEL_VST3_EXPORT bool NUVEL_VST3_CALL InitDll() { return nuvel::vst3::EnterModule(nullptr); }
NUVEL_VST3_EXPORT bool NUVEL_VST3_CALL ExitDll() { return nuvel::vst3::ExitModule(); }
#else
NUVEL_VST3_EXPORT bool NUVEL_VST3_CALL ModuleEntry(void* sharedLibraryHandle) {
    return nuvel::vst3::EnterModule(sharedLibraryHandle);
}
NUVEL_VST3_EXPORT bool NUVEL_VST3_CALL ModuleExit() { return nuvel::vst3::ExitModule(); }
#endif
