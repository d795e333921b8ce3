#pragma once
// The module's one factory: lists the library's single class (the plug-in as a single-component effect) and
// creates its instances. One static factory per loaded library; its reference count only counts.

#include "kit/vst3/Vst3Abi.h"
#include "kit/vst3/Vst3ClassIds.h"

#include <atomic>

namespace nuvel::vst3 {

// Creates one instance with one reference, as its FUnknown (the component sub-object); null on failure.
// Must not throw.
using CreateInstanceFn = FUnknown* (*)() noexcept;

struct ModuleClass {
    ClassIdentity identity;
    CreateInstanceFn create;
};

class Vst3Factory final : public IPluginFactory3 {
public:
    explicit Vst3Factory(const ModuleClass& moduleClass) noexcept;
    Vst3Factory(const Vst3Factory&) = delete;
    Vst3Factory& operator=(const Vst3Factory&) = delete;

    tresult NUVEL_VST3_CALL queryInterface(const TUID iid, void** obj) noexcept override;
    uint32 NUVEL_VST3_CALL addRef() noexcept override;
    uint32 NUVEL_VST3_CALL release() noexcept override;

    tresult NUVEL_VST3_CALL getFactoryInfo(PFactoryInfo* info) noexcept override;
    int32 NUVEL_VST3_CALL countClasses() noexcept override;
    tresult NUVEL_VST3_CALL getClassInfo(int32 index, PClassInfo* info) noexcept override;
    tresult NUVEL_VST3_CALL createInstance(FIDString cid, FIDString iid, void** obj) noexcept override;
    tresult NUVEL_VST3_CALL getClassInfo2(int32 index, PClassInfo2* info) noexcept override;
    tresult NUVEL_VST3_CALL getClassInfoUnicode(int32 index, PClassInfoW* info) noexcept override;
    tresult NUVEL_VST3_CALL setHostContext(FUnknown* context) noexcept override;

    const Uid& ClassId() const noexcept { return mClassId; }
    // The host object given to setHostContext (a reference is held), or null. UI thread.
    FUnknown* HostContext() const noexcept { return mHostContext; }
    // Drops the host context; the module calls this when the host unloads it.
    void ReleaseHostContext() noexcept;
    // The host context of the library's factory, for instances looking for the host's run loop. UI thread.
    static FUnknown* CurrentHostContext() noexcept;

private:
    ModuleClass mClass;
    Uid mClassId;
    PClassInfo2 mInfo2{};
    PClassInfoW mInfoW{};
    std::atomic<uint32> mRefCount{1};
    FUnknown* mHostContext = nullptr;
};

// Defined once per plug-in library, by NUVEL_VST3_PLUGIN (kit/vst3/IPlugVST3.h).
const ModuleClass& ThisModuleClass() noexcept;

// The library's factory, made on first use from ThisModuleClass() (defined with the module exports).
Vst3Factory& ModuleFactory() noexcept;

} // namespace nuvel::vst3
