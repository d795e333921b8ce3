// The family's identity towards hosts and the factory that hands out instances.

#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "kit/vst3/Vst3ClassIds.h"
#include "kit/vst3/Vst3Factory.h"
#include "kit/vst3/Vst3Strings.h"
#include "tests/vst3/TestPlugins.h"

namespace nuvel::vst3::testing {
namespace {

// Works from words, not bytes, so the text is the same on both platforms although the stored bytes
// differ.
std::string HostText(const Uid& id) {
    // What hosts print and store: the four words in hex, in order.
    const UidWords w = WordsOfUid(id);
    // Four words of eight digits plus the terminating zero.
    char text[33];
    std::snprintf(text, sizeof(text), "%08X%08X%08X%08X", w.l1, w.l2, w.l3, w.l4);
    return text;
}

TEST(Vst3ClassIds, EveryPluginHasItsOwnStableIdentity) {
    const auto& family = kFamilyClasses;
    // Sets drop duplicates, so a size equal to the number of rows proves that no two plug-ins
    // share a code, id or name.
    std::set<std::string> ids, names;
    std::set<std::uint32_t> codes;
    for (const ClassIdentity& row : family) {
        codes.insert(row.pluginCode);
        ids.insert(HostText(ClassIdOf(row.pluginCode)));
        names.insert(ClassNameOf(row));
        // The shift discards the lower two characters and leaves the prefix "Nv" to compare.
        EXPECT_EQ(row.pluginCode >> 16, FourCharCode("Nv\0\0") >> 16) << row.displayName;
        EXPECT_EQ(std::string_view(row.subCategories).substr(0, 3), "Fx|") << row.displayName;
        // The field holds 64 characters including the terminating zero, so 63 is the longest name
        // that fits.
        EXPECT_LT(ClassNameOf(row).size(), 64u) << "fits the class records' name fields";
        // Compares addresses: the lookup must return this very row, which also fails if an earlier
        // row has the same code.
        EXPECT_EQ(FindClassIdentity(row.pluginCode), &row);
    }
    // The count is written out, so adding or removing a plug-in means changing these four lines on
    // purpose.
    EXPECT_EQ(std::size(family), 28u);
    EXPECT_EQ(codes.size(), 28u);
    EXPECT_EQ(ids.size(), 28u);
    EXPECT_EQ(names.size(), 28u);
    EXPECT_EQ(FindClassIdentity(FourCharCode("NvFx")), nullptr);
}

TEST(Vst3ClassIds, VaskoClassIdIsFixed) {
    // {0xF2AEE70D, 0x00DE4F4E, 'Nvel', 'NvVa'}: hosts store projects under this; it never changes.
    const Uid id = ClassIdOf(FourCharCode("NvVa"));
    EXPECT_EQ(HostText(id), "F2AEE70D00DE4F4E4E76656C4E765661");
    // Spelled out by hand so that the expectation does not depend on the conversion functions
    // being tested.
    const unsigned char linuxBytes[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                          0x4E, 0x76, 0x65, 0x6C, 0x4E, 0x76, 0x56, 0x61};
    // The first word is reversed whole and the second in two halves, so 00DE4F4E becomes DE 00 4E
    // 4F. The last two words, the maker and plug-in codes, read the same in both layouts.
    const unsigned char windowsBytes[16] = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F,
                                            0x4E, 0x76, 0x65, 0x6C, 0x4E, 0x76, 0x56, 0x61};
    EXPECT_EQ(0, std::memcmp(id.bytes, NUVEL_VST3_WINDOWS ? windowsBytes : linuxBytes, 16));
    EXPECT_EQ(ClassNameOf(FamilyClass("NvVa")), "VASKO - NUVEL");
    EXPECT_STREQ(FamilyClass("NvVa").subCategories, "Fx|EQ");
}

FUnknown* CreateProbe() noexcept { return CreateVst3Instance<ProbePlugin>(); }
// Stands in for a creation that fails.
FUnknown* CreateNothing() noexcept { return nullptr; }

// Carries the same plug-in code that ProbePlugin puts in its own configuration.
const ModuleClass kProbeClass{{"PROBE", FourCharCode("NvPr"), "Fx|Tools"}, &CreateProbe};

TEST(Vst3Factory, DescribesOneClass) {
    Vst3Factory factory(kProbeClass);
    PFactoryInfo fi{};
    ASSERT_EQ(factory.getFactoryInfo(&fi), kResultOk);
    EXPECT_STREQ(fi.vendor, "NUVEL");
    EXPECT_STREQ(fi.url, "");
    EXPECT_STREQ(fi.email, "");
    EXPECT_EQ(fi.flags, FactoryFlags::kUnicode);
    EXPECT_EQ(factory.countClasses(), 1);

    PClassInfo info{};
    ASSERT_EQ(factory.getClassInfo(0, &info), kResultOk);
    EXPECT_TRUE(ClassIdOf(FourCharCode("NvPr")).Matches(info.cid));
    EXPECT_EQ(info.cardinality, kManyInstances);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_STREQ(info.name, "PROBE - NUVEL");

    PClassInfo2 info2{};
    ASSERT_EQ(factory.getClassInfo2(0, &info2), kResultOk);
    EXPECT_EQ(info2.classFlags, 2u);
    EXPECT_STREQ(info2.subCategories, "Fx|Tools");
    EXPECT_STREQ(info2.vendor, "");
    EXPECT_STREQ(info2.version, "1.0.0");
    EXPECT_STREQ(info2.sdkVersion, "VST 3.8.1");

    PClassInfoW infoW{};
    ASSERT_EQ(factory.getClassInfoUnicode(0, &infoW), kResultOk);
    EXPECT_EQ(Utf16ToUtf8(infoW.name, 64), "PROBE - NUVEL");
    EXPECT_EQ(Utf16ToUtf8(infoW.version, 64), "1.0.0");
    EXPECT_STREQ(infoW.subCategories, "Fx|Tools");

    // One below the range, the first index past the single class, and one far outside.
    for (int32 bad : {-1, 1, 1000}) {
        EXPECT_EQ(factory.getClassInfo(bad, &info), kInvalidArgument);
        EXPECT_EQ(factory.getClassInfo2(bad, &info2), kInvalidArgument);
        EXPECT_EQ(factory.getClassInfoUnicode(bad, &infoW), kInvalidArgument);
    }
    EXPECT_EQ(factory.getFactoryInfo(nullptr), kInvalidArgument);
    EXPECT_EQ(factory.getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory.getClassInfo2(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory.getClassInfoUnicode(0, nullptr), kInvalidArgument);
}

TEST(Vst3Factory, AnswersItsFourIdsWithOnePointer) {
    Vst3Factory factory(kProbeClass);
    for (const Uid* iid : {&FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid}) {
        void* obj = nullptr;
        ASSERT_EQ(factory.queryInterface(iid->bytes, &obj), kResultOk);
        // One address for all four ids shows that they share a single table, each interface
        // extending the one before.
        EXPECT_EQ(obj, static_cast<IPluginFactory3*>(&factory));
        // Gives back the reference the query added, so the count is level again for the next id.
        factory.release();
    }
    for (const Uid* iid : {&IComponent::iid, &IEditController::iid, &IPlugView::iid}) {
        // A non-null start value, so a null afterwards proves that the failed query cleared it.
        void* obj = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory.queryInterface(iid->bytes, &obj), kNoInterface);
        EXPECT_EQ(obj, nullptr);
    }
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory.queryInterface(nullptr, &obj), kInvalidArgument);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory.queryInterface(FUnknown::iid.bytes, nullptr), kInvalidArgument);
}

TEST(Vst3Factory, CreatesAlignedInstancesOfItsClassOnly) {
    Vst3Factory factory(kProbeClass);
    const Uid cid = ClassIdOf(FourCharCode("NvPr"));
    // The counter is shared by the whole test process, so only differences from this value mean
    // anything.
    const int liveBefore = ProbePlugin::sLive;

    for (const Uid* iid : {&IComponent::iid, &IAudioProcessor::iid, &IEditController::iid, &FUnknown::iid}) {
        void* obj = nullptr;
        ASSERT_EQ(factory.createInstance(cid.bytes, iid->bytes, &obj), kResultOk);
        ASSERT_NE(obj, nullptr);
        // The constructor recorded the address of the object itself, while obj may point at an
        // interface inside it.
        EXPECT_EQ(ProbePlugin::sLastAddress % 64, 0u);
        EXPECT_EQ(ProbePlugin::sLive, liveBefore + 1);
        // FUnknown's methods open each interface's table, so the release works whichever interface
        // was requested. A result of 0 shows that the caller was given exactly one reference.
        EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), 0u);
        EXPECT_EQ(ProbePlugin::sLive, liveBefore) << "the host's release destroys it";
    }

    // Unknown class, unknown interface, null arguments: nothing handed out, nothing left alive.
    const Uid otherClass = ClassIdOf(FourCharCode("NvVa"));
    struct Row { const char* cid; const char* iid; bool withObj; tresult expected; };
    const Row rows[] = {
        {otherClass.bytes, IComponent::iid.bytes, true, kNoInterface},
        {cid.bytes, IPlugView::iid.bytes, true, kNoInterface},
        {cid.bytes, IConnectionPoint::iid.bytes, true, kNoInterface},
        {nullptr, IComponent::iid.bytes, true, kInvalidArgument},
        {cid.bytes, nullptr, true, kInvalidArgument},
        {cid.bytes, IComponent::iid.bytes, false, kInvalidArgument},
    };
    // Whichever check fails, the output must be nulled if there is one, and the live count must be
    // back at its start. For an interface the class lacks, that means any instance made along the
    // way is gone again.
    for (const Row& row : rows) {
        void* obj = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory.createInstance(row.cid, row.iid, row.withObj ? &obj : nullptr), row.expected);
        if (row.withObj) {
            EXPECT_EQ(obj, nullptr);
        }
        EXPECT_EQ(ProbePlugin::sLive, liveBefore);
    }

    // Same identity, so the class id matches and only the creation step fails; its null result is
    // reported as kOutOfMemory.
    Vst3Factory failing(ModuleClass{kProbeClass.identity, &CreateNothing});
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(failing.createInstance(cid.bytes, IComponent::iid.bytes, &obj), kOutOfMemory);
    EXPECT_EQ(obj, nullptr);
}

TEST(Vst3Factory, HoldsTheHostContextUntilReleased) {
    Vst3Factory factory(kProbeClass);
    StackObject<FUnknown> context;
    EXPECT_EQ(factory.setHostContext(&context), kResultOk);
    // One reference is the test's own and the second is the factory's.
    EXPECT_EQ(context.mRefs, 2u);
    EXPECT_EQ(Vst3Factory::CurrentHostContext(), &context);
    // Passing null releases the stored context. The accessor is static, so without this step it
    // could go on returning the address of a local that has ceased to exist.
    EXPECT_EQ(factory.setHostContext(nullptr), kResultOk);
    EXPECT_EQ(context.mRefs, 1u);
    EXPECT_EQ(Vst3Factory::CurrentHostContext(), nullptr);
}

} // namespace
} // namespace nuvel::vst3::testing
