/*
 * Answers the host's questions about the library's one class and makes instances of it. The
 * constructor fills an 8-bit and a UTF-16 record once; the info getters then only copy from them,
 * so the host sees the same id and name whichever interface version it asks through. The host
 * context is kept twice: the member owns the reference, and a file-wide atomic mirrors the pointer
 * for instances that have no factory at hand.
 */
#include "kit/vst3/Vst3Factory.h"

#include "kit/vst3/Vst3Strings.h"


namespace nuvel::vst3 {
namespace {
// One factory per library; kept apart from the object so instances need not know the factory.
std::atomic<FUnknown*> gHostContext{nullptr};
} // namespace

// No reference is added for the caller, so the pointer is good only until the context is replaced
// or released.
FUnknown* Vst3Factory::CurrentHostContext() noexcept { return gHostContext.load(); }

Vst3Factory::Vst3Factory(const ModuleClass& moduleClass) noexcept
    : mClass(moduleClass), mClassId(ClassIdOf(moduleClass.identity.pluginCode)) {
    // The texts are short literals and the class name at most a display name plus the suffix, so building
    // them here cannot realistically fail; a fixed buffer keeps this constructor free of allocation anyway.
    char name[64] = {};
    CopyToFixed(name, sizeof(name), mClass.identity.displayName);
    // The suffix starts on the name's terminator: "VASKO" gives used = 5, leaving 59 bytes for " -
    // NUVEL" and a text of 13 characters.
    const std::size_t used = std::strlen(name);
    CopyToFixed(name + used, sizeof(name) - used, kClassNameSuffix);

    std::memcpy(mInfo2.cid, mClassId.bytes, 16);
    mInfo2.cardinality = kManyInstances;
    CopyToFixed(mInfo2.category, sizeof(mInfo2.category), kVstAudioEffectClass);
    CopyToFixed(mInfo2.name, sizeof(mInfo2.name), name);
    mInfo2.classFlags = kClassFlags;
    CopyToFixed(mInfo2.subCategories, sizeof(mInfo2.subCategories), mClass.identity.subCategories);
    CopyToFixed(mInfo2.vendor, sizeof(mInfo2.vendor), "");
    CopyToFixed(mInfo2.version, sizeof(mInfo2.version), kClassVersion);
    CopyToFixed(mInfo2.sdkVersion, sizeof(mInfo2.sdkVersion), kClassSdkVersion);

    std::memcpy(mInfoW.cid, mClassId.bytes, 16);
    mInfoW.cardinality = mInfo2.cardinality;
    // Category and sub-categories are 8-bit in the wide record too, so their bytes are copied as
    // they are; only the other texts need widening.
    std::memcpy(mInfoW.category, mInfo2.category, sizeof(mInfoW.category));
    // The 64 counts UTF-16 units, not bytes.
    CopyToUtf16(mInfoW.name, 64, name);
    mInfoW.classFlags = mInfo2.classFlags;
    std::memcpy(mInfoW.subCategories, mInfo2.subCategories, sizeof(mInfoW.subCategories));
    CopyToUtf16(mInfoW.vendor, 64, "");
    CopyToUtf16(mInfoW.version, 64, kClassVersion);
    CopyToUtf16(mInfoW.sdkVersion, 64, kClassSdkVersion);
}

tresult Vst3Factory::queryInterface(const TUID iid, void** obj) noexcept {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr) return kInvalidArgument;
    // The four interfaces form one inheritance chain, so a single pointer serves every accepted
    // id.
    if (FUnknown::iid.Matches(iid) || IPluginFactory::iid.Matches(iid) || IPluginFactory2::iid.Matches(iid) ||
        IPluginFactory3::iid.Matches(iid)) {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    return kNoInterface;
}

uint32 Vst3Factory::addRef() noexcept { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

// The factory lives as long as the library: the count never destroys it, and never wraps below 1 either,
// so an unbalanced host cannot make a later GetPluginFactory hand out a "dead" count.
uint32 Vst3Factory::release() noexcept {
    uint32 count = mRefCount.load(std::memory_order_relaxed);
    // A failed exchange reloads count, so the test against 1 is repeated on the fresh value. A
    // count of 2 becomes 1 and returns 1; a count of 1 stays and also returns 1.
    while (count > 1 && !mRefCount.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) {
    }
    return count > 1 ? count - 1 : 1;
}

tresult Vst3Factory::getFactoryInfo(PFactoryInfo* info) noexcept {
    if (info == nullptr) return kInvalidArgument;
    CopyToFixed(info->vendor, sizeof(info->vendor), kFactoryVendor);
    CopyToFixed(info->url, sizeof(info->url), "");
    CopyToFixed(info->email, sizeof(info->email), "");
    info->flags = FactoryFlags::kUnicode;
    return kResultOk;
}

int32 Vst3Factory::countClasses() noexcept { return 1; }

tresult Vst3Factory::getClassInfo(int32 index, PClassInfo* info) noexcept {
    // Zero is the only valid index, matching the count of one that countClasses reports.
    if (index != 0 || info == nullptr) return kInvalidArgument;
    std::memcpy(info->cid, mInfo2.cid, 16);
    info->cardinality = mInfo2.cardinality;
    std::memcpy(info->category, mInfo2.category, sizeof(info->category));
    std::memcpy(info->name, mInfo2.name, sizeof(info->name));
    return kResultOk;
}

tresult Vst3Factory::getClassInfo2(int32 index, PClassInfo2* info) noexcept {
    if (index != 0 || info == nullptr) return kInvalidArgument;
    *info = mInfo2;
    return kResultOk;
}

tresult Vst3Factory::getClassInfoUnicode(int32 index, PClassInfoW* info) noexcept {
    if (index != 0 || info == nullptr) return kInvalidArgument;
    *info = mInfoW;
    return kResultOk;
}

tresult Vst3Factory::createInstance(FIDString cid, FIDString iid, void** obj) noexcept {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr) return kInvalidArgument;
    if (!mClassId.Matches(cid)) return kNoInterface;
    if (mClass.create == nullptr) return kNotInitialized;
    FUnknown* instance = mClass.create();
    if (instance == nullptr) return kOutOfMemory;
    // The instance arrives with one reference. A successful query makes it two and the release
    // below leaves the caller's one; after a failed query the same release gives up the last.
    const tresult result = instance->queryInterface(iid, obj);
    instance->release(); // the caller's reference, if any, is the one queryInterface added
    if (result != kResultOk) *obj = nullptr;
    return result == kResultOk ? kResultOk : kNoInterface;
}

tresult Vst3Factory::setHostContext(FUnknown* context) noexcept {
    // The new reference is taken before the old one is dropped: if the host passes the same object
    // again, releasing first could destroy it. A null context simply clears the stored one.
    if (context != nullptr) context->addRef();
    ReleaseHostContext();
    mHostContext = context;
    gHostContext.store(context);
    return kResultOk;
}

void Vst3Factory::ReleaseHostContext() noexcept {
    if (mHostContext != nullptr) {
        FUnknown* old = mHostContext;
        // Both pointers are cleared before the release, because that call may destroy the object
        // or come back into this code. The exchange empties the mirror only while it still holds
        // this factory's context.
        mHostContext = nullptr;
        FUnknown* expected = old;
        gHostContext.compare_exchange_strong(expected, nullptr);
        old->release();
    }
}

} // namespace nuvel::vst3
