// The module's entry points: linked in (this program carries the fixture's registration) and as the host
// finds them, in the built NuvelFixture.vst3 bundle.

#include <string>

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "kit/vst3/Vst3Factory.h"
#include "kit/vst3/Vst3Strings.h"
#include "tests/fixture/NuvelFixture.h"

// Declared here so the first test can call the entry points linked into this program directly; the
// bundle test looks the same names up in the built binary instead.
NUVEL_VST3_EXPORT nuvel::vst3::IPluginFactory* NUVEL_VST3_CALL GetPluginFactory();
#if NUVEL_VST3_WINDOWS
NUVEL_VST3_EXPORT bool NUVEL_VST3_CALL InitDll();
NUVEL_VST3_EXPORT bool NUVEL_VST3_CALL ExitDll();
#else
NUVEL_VST3_EXPORT bool NUVEL_VST3_CALL ModuleEntry(void*);
NUVEL_VST3_EXPORT bool NUVEL_VST3_CALL ModuleExit();
#endif

namespace nuvel::vst3 {
namespace {

// Hides the platform's entry pair from the test. Linked in, there is no library handle to hand
// over, so ModuleEntry gets null and must still return true.
bool Enter() {
#if NUVEL_VST3_WINDOWS
    return InitDll();
#else
    return ModuleEntry(nullptr);
#endif
}

bool Exit() {
#if NUVEL_VST3_WINDOWS
    return ExitDll();
#else
    return ModuleExit();
#endif
}

// Entries are counted: two calls to Enter allow two successful exits, and the third Exit returns
// false. References to the factory are counted apart from that, so each GetPluginFactory call here
// is paired with a release.
TEST(Vst3Module, OneFactoryForTheLibrarysLife) {
    ASSERT_TRUE(Enter());
    ASSERT_TRUE(Enter()); // hosts may enter more than once
    IPluginFactory* first = GetPluginFactory();
    IPluginFactory* second = GetPluginFactory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    PClassInfo info{};
    ASSERT_EQ(first->getClassInfo(0, &info), kResultOk);
    EXPECT_STREQ(info.name, "FIXTURE - NUVEL");
    EXPECT_TRUE(ClassIdOf(NuvelFixture::kPluginCode).Matches(info.cid));
    void* obj = nullptr;
    ASSERT_EQ(first->createInstance(info.cid, IComponent::iid.bytes, &obj), kResultOk);
    // A result of 0 shows that createInstance handed out the sole reference.
    EXPECT_EQ(static_cast<IComponent*>(obj)->release(), 0u);
    first->release();
    second->release();
    EXPECT_TRUE(Exit());
    EXPECT_TRUE(Exit());
    EXPECT_FALSE(Exit()) << "more exits than entries";
    // Comparing with the old pointer means something only because the factory is not destroyed
    // when its references and the module's entries are used up.
    EXPECT_EQ(GetPluginFactory(), first) << "the factory outlives the host's references";
    first->release();
}

#ifndef NUVEL_FIXTURE_BINARY
#error "the build gives the path of the fixture's binary"
#endif

// The deliverable as a host loads it: its entry points by name, then the factory.
TEST(Vst3Module, BuiltBundleShowsItsEntryPoints) {
#if defined(_WIN32)
    HMODULE library = LoadLibraryA(NUVEL_FIXTURE_BINARY);
    ASSERT_NE(library, nullptr) << NUVEL_FIXTURE_BINARY;
    auto find = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(library, name)); };
    auto enter = reinterpret_cast<InitDllFn>(find("InitDll"));
    auto exit = reinterpret_cast<ExitDllFn>(find("ExitDll"));
    ASSERT_NE(enter, nullptr);
    ASSERT_NE(exit, nullptr);
    ASSERT_TRUE(enter());
#else
    // RTLD_NOW makes an unresolved symbol fail here and not at some later call. RTLD_LOCAL keeps
    // the bundle's symbols from serving libraries loaded afterwards.
    void* library = dlopen(NUVEL_FIXTURE_BINARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto find = [&](const char* name) { return dlsym(library, name); };
    auto enter = reinterpret_cast<ModuleEntryFn>(find("ModuleEntry"));
    auto exit = reinterpret_cast<ModuleExitFn>(find("ModuleExit"));
    ASSERT_NE(enter, nullptr);
    ASSERT_NE(exit, nullptr);
    ASSERT_TRUE(enter(library));
    // These are mangled C++ names of library internals, IParam::Set and a Vst3Factory constructor.
    // Finding either would mean the binary exports more than its C entry points.
    EXPECT_EQ(find("_ZN5nuvel6IParam3SetEd"), nullptr) << "nothing but the entry points is visible";
    EXPECT_EQ(find("_ZN5nuvel4vst311Vst3FactoryC1ERKNS0_11ModuleClassE"), nullptr);
#endif
    auto getFactory = reinterpret_cast<GetPluginFactoryFn>(find("GetPluginFactory"));
    ASSERT_NE(getFactory, nullptr);
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    void* obj = nullptr;
    // The query adds a reference of its own, so factory and factory3 are both released below.
    ASSERT_EQ(factory->queryInterface(IPluginFactory3::iid.bytes, &obj), kResultOk);
    auto* factory3 = static_cast<IPluginFactory3*>(obj);
    PClassInfoW info{};
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &info), kResultOk);
    EXPECT_EQ(Utf16ToUtf8(info.name, 64), "FIXTURE - NUVEL");
    EXPECT_TRUE(ClassIdOf(NuvelFixture::kPluginCode).Matches(info.cid));
    ASSERT_EQ(factory3->createInstance(info.cid, IAudioProcessor::iid.bytes, &obj), kResultOk);
    auto* processor = static_cast<IAudioProcessor*>(obj);
    EXPECT_EQ(processor->canProcessSampleSize(SymbolicSampleSizes::kSample64), kResultTrue);
    EXPECT_EQ(processor->release(), 0u);
    // Order matters from here: interface pointers go back first, then the module's exit runs, and
    // the library is unloaded last, since all of these calls run code inside it.
    factory3->release();
    factory->release();
    EXPECT_TRUE(exit());
#if defined(_WIN32)
    FreeLibrary(library);
#else
    dlclose(library);
#endif
}

} // namespace
} // namespace nuvel::vst3
