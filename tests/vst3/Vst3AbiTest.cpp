// The binary layout as a host sees it: identifiers against the interface sheet's bytes, methods called by
// slot number through the raw table (as a C host would), and structures read and written at the sheet's
// byte offsets.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "kit/vst3/Vst3Abi.h"
#include "kit/vst3/Vst3Factory.h"
#include "kit/vst3/Vst3Strings.h"
#include "tests/vst3/TestPlugins.h"

namespace nuvel::vst3::testing {
namespace {

// Writes bytes in memory order, high digit first, so 0x2F becomes "2F". No word is reordered,
// which is what makes the layout itself visible.
std::string Hex(const void* bytes, std::size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<const std::uint8_t*>(bytes)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Both layouts are kept for each interface, so a build on either platform can check its own bytes
// and the other's.
struct IidRow {
    const char* name;
    Uid iid;
    const char* linuxBytes;
    // The first four bytes are reversed, the next two pairs are each swapped, and the last eight
    // stay: IPluginBase's 22888DDB 156E 45AE becomes DB8D8822 6E15 AE45. FUnknown reads the same
    // both ways because its first eight bytes are zero.
    const char* windowsBytes;
};

// Copied from the interface sheet's identifier table (byte 0 first).
const IidRow kIidRows[] = {
    {"FUnknown", FUnknown::iid, "0000000000000000C000000000000046", "0000000000000000C000000000000046"},
    {"IPluginBase", IPluginBase::iid, "22888DDB156E45AE8358B34808190625", "DB8D88226E15AE458358B34808190625"},
    {"IPluginFactory", IPluginFactory::iid, "7A4D811C52114A1FAED9D2EE0B43BF9F", "1C814D7A11521F4AAED9D2EE0B43BF9F"},
    {"IPluginFactory2", IPluginFactory2::iid, "0007B650F24B4C0BA464EDB9F00B2ABB", "50B607004BF20B4CA464EDB9F00B2ABB"},
    {"IPluginFactory3", IPluginFactory3::iid, "4555A2ABC1234E579B12291036878931", "ABA2554523C1574E9B12291036878931"},
    {"IHostApplication", IHostApplication::iid, "58E595CCDB2D49698B6AAF8C36A664E5", "CC95E5582DDB69498B6AAF8C36A664E5"},
    {"IPlugInterfaceSupport", IPlugInterfaceSupport::iid, "4FB58B9E9EAA4E0FAB361C1CCCB56FEA", "9E8BB54FAA9E0F4EAB361C1CCCB56FEA"},
    {"IComponent", IComponent::iid, "E831FF31F2D54301928EBBEE25697802", "31FF31E8D5F20143928EBBEE25697802"},
    {"IAudioProcessor", IAudioProcessor::iid, "42043F99B7DA453CA569E79D9AAEC33D", "993F0442DAB73C45A569E79D9AAEC33D"},
    {"IProcessContextRequirements", IProcessContextRequirements::iid, "2A654303EF764E3D95B5FE83730EF6D0", "0343652A76EF3D4E95B5FE83730EF6D0"},
    {"IAudioPresentationLatency", IAudioPresentationLatency::iid, "309ECE78EB7D4FAE8B2225D909FD08B6", "78CE9E307DEBAE4F8B2225D909FD08B6"},
    {"IEditController", IEditController::iid, "DCD7BBE37742448DA874AACC979C759E", "E3BBD7DC42778D44A874AACC979C759E"},
    {"IEditController2", IEditController2::iid, "7F4EFE59F3204967AC27A3AEAFB63038", "59FE4E7F20F36749AC27A3AEAFB63038"},
    {"IEditControllerHostEditing", IEditControllerHostEditing::iid, "C127120870594098B9DD34B36BB0195E", "081227C159709840B9DD34B36BB0195E"},
    {"IMidiMapping", IMidiMapping::iid, "DF0FF9F749B74669B63AB7327ADBF5E5", "F7F90FDFB7496946B63AB7327ADBF5E5"},
    {"IUnitInfo", kUnitInfoIid, "3D4BD6B5913A4FD2A886E768A5EB92C1", "B5D64B3D3A91D24FA886E768A5EB92C1"},
    {"IComponentHandler", IComponentHandler::iid, "93A0BEA30BD045DB8E890B0CC1E46AC6", "A3BEA093D00BDB458E890B0CC1E46AC6"},
    {"IComponentHandler2", IComponentHandler2::iid, "F040B4B3A36045ECABCDC045B4D5A2CC", "B3B440F060A3EC45ABCDC045B4D5A2CC"},
    {"IConnectionPoint", IConnectionPoint::iid, "70A4156F6E6E4026989148BFAA60D8D1", "6F15A4706E6E2640989148BFAA60D8D1"},
    {"IMessage", IMessage::iid, "936F033BC6C047DBBB0882F813C1E613", "3B036F93C0C6DB47BB0882F813C1E613"},
    {"IAttributeList", IAttributeList::iid, "1E5F0AEBCC7F4533A254401138AD5EE4", "EB0A5F1E7FCC3345A254401138AD5EE4"},
    {"IBStream", IBStream::iid, "C3BF6EA2309947529B6BF9901EE33E9B", "A26EBFC3993052479B6BF9901EE33E9B"},
    {"ISizeableStream", ISizeableStream::iid, "04F9549EE02F4E6E87E86A8747F4E17F", "9E54F9042FE06E4E87E86A8747F4E17F"},
    {"IParameterChanges", IParameterChanges::iid, "A47796630BB64A56B44384A8466FEB9D", "639677A4B60B564AB44384A8466FEB9D"},
    {"IParamValueQueue", IParamValueQueue::iid, "01263A18ED074F6F98C9D3564686F9BA", "183A260107ED6F4F98C9D3564686F9BA"},
    {"IEventList", IEventList::iid, "3A2C4214346349FEB2C4F397B9695A44", "14422C3A6334FE49B2C4F397B9695A44"},
    {"IPlugView", IPlugView::iid, "5BC32507D06049EAA6151B522B755B29", "0725C35B60D0EA49A6151B522B755B29"},
    {"IPlugFrame", IPlugFrame::iid, "367FAF01AFA946938D4DA2A0ED0882A3", "01AF7F36A9AF93468D4DA2A0ED0882A3"},
    {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid, "65ED96908AC445258AADEF7A72EA703F", "9096ED65C48A25458AADEF7A72EA703F"},
    {"IParameterFinder", IParameterFinder::iid, "0F618302215D4587A512073C77B9D383", "0283610F5D218745A512073C77B9D383"},
    {"IRunLoop", IRunLoop::iid, "18C3536697764F1A9C5B83857A871389", "6653C31876971A4F9C5B83857A871389"},
    {"IEventHandler", IEventHandler::iid, "561E65C913A0496F813A2C35654D7983", "C9651E56A0136F49813A2C35654D7983"},
    {"ITimerHandler", ITimerHandler::iid, "10BDD94F41424774821FAD8FECA72CA9", "4FD9BD1042417447821FAD8FECA72CA9"},
};

// Checks only the column of the platform being built; the next test derives the other one.
TEST(Vst3Abi, InterfaceIdsMatchTheSheetInThisPlatformsOrder) {
    for (const IidRow& row : kIidRows)
        EXPECT_EQ(Hex(row.iid.bytes, 16), NUVEL_VST3_WINDOWS ? row.windowsBytes : row.linuxBytes) << row.name;
}

TEST(Vst3Abi, BothByteOrdersComeFromOneQuadruple) {
    // The other platform's bytes, from the same four words: a cross-platform project keeps its class.
    for (const IidRow& row : kIidRows) {
        // Undoes this platform's byte order to recover the four words, which MakeUidInOrder then
        // lays out in the opposite order. A mistake in either direction shows up as a mismatch
        // with the table.
        const UidWords w = WordsOfUid(row.iid);
        const UidOrder other = NUVEL_VST3_WINDOWS ? UidOrder::BigEndianWords : UidOrder::ComGuid;
        EXPECT_EQ(Hex(MakeUidInOrder(other, w.l1, w.l2, w.l3, w.l4).bytes, 16),
                  NUVEL_VST3_WINDOWS ? row.linuxBytes : row.windowsBytes)
            << row.name;
    }
}

TEST(Vst3Abi, ResultCodesOfThisPlatform) {
    // The Windows column is unsigned because values such as 0x80004002 do not fit a positive
    // 32-bit int; the cast in the comparison turns them into the negative codes that tresult
    // holds.
    struct Row { tresult code; std::uint32_t windows; int linux; };
    const Row rows[] = {
        {kResultOk, 0, 0},           {kResultFalse, 1, 1},         {kNoInterface, 0x80004002u, -1},
        {kInvalidArgument, 0x80070057u, 2}, {kNotImplemented, 0x80004001u, 3}, {kInternalError, 0x80004005u, 4},
        {kNotInitialized, 0x8000FFFFu, 5},  {kOutOfMemory, 0x8007000Eu, 6},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.code, NUVEL_VST3_WINDOWS ? static_cast<tresult>(row.windows) : row.linux);
}

// Calls slot `slot` of the table `iface` points at, passing the object first, as the host's compiler does.
template <class R, class... A>
R CallSlot(void* iface, int slot, A... args) {
    using Fn = R(NUVEL_VST3_CALL*)(void*, A...);
    // The object begins with a pointer to its method table, hence the double indirection. Slots 0
    // to 2 are queryInterface, addRef and release, and derived interfaces continue the numbering.
    // Each interface has its own table, so iface must be the pointer for the interface whose slots
    // are meant. The argument types are deduced from the call and decide how each value is passed,
    // which is why callers write ParamID{0} or a typed null instead of a bare literal.
    void** table = *static_cast<void***>(iface);
    return reinterpret_cast<Fn>(table[slot])(iface, args...);
}

template <class T>
T At(const std::uint8_t* bytes, std::size_t offset) {
    // Copying avoids reading the byte array through a pointer of another type and puts no
    // alignment demand on the offset.
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

// Callers name T explicitly, because it sets how many bytes are written; a bare literal could pick
// the wrong width.
template <class T>
void Put(std::uint8_t* bytes, std::size_t offset, T value) {
    std::memcpy(bytes + offset, &value, sizeof(T));
}

// A UTF-16 field of `units` units (String128 unless given).
std::string Utf16At(const std::uint8_t* bytes, std::size_t offset, std::size_t units = 128) {
    // units must not exceed 128, the size of this buffer.
    char16 text[128] = {};
    std::memcpy(text, bytes + offset, units * sizeof(char16));
    return Utf16ToUtf8(text, units);
}

// A method added, removed or moved in an interface shifts the slots after it, and these calls then
// reach the wrong method even though C++ callers would still compile.
TEST(Vst3Abi, SlotsAnswerByNumber) {
    Instance<NuvelFixture> fx;
    // Dropping the types leaves the slot number as the only way to pick a method.
    void* component = fx.component;
    void* processor = fx.processor;
    void* controller = fx.controller;
    // Query adds a reference that Instance does not know about, so it is released by hand below;
    // otherwise the plug-in would outlive fx.
    void* requirements = Instance<NuvelFixture>::Query<IProcessContextRequirements>(fx.component);

    // Slots 3 and 4 belong to IPluginBase, so IComponent's own methods start at 5 and the bus
    // count is at 7.
    EXPECT_EQ((CallSlot<int32>(component, 7, MediaTypes::kAudio, BusDirections::kOutput)), 1);
    EXPECT_EQ((CallSlot<int32>(component, 7, MediaTypes::kEvent, BusDirections::kInput)), 0);
    // Component and controller are one object here, so there is no separate controller class to
    // name. The refusal is kNotImplemented even though the pointer is null.
    EXPECT_EQ((CallSlot<tresult>(component, 5, static_cast<char*>(nullptr))), kNotImplemented);
    EXPECT_EQ((CallSlot<tresult>(processor, 5, SymbolicSampleSizes::kSample64)), kResultTrue);
    // 7 is no sample size, and the answer is a plain no rather than an error.
    EXPECT_EQ((CallSlot<tresult>(processor, 5, 7)), kResultFalse);
    EXPECT_EQ((CallSlot<uint32>(processor, 6)), 0u);
    EXPECT_EQ((CallSlot<uint32>(processor, 10)), kNoTail);
    // The controller shows one parameter more than the plug-in itself declares.
    EXPECT_EQ((CallSlot<int32>(controller, 8)), kNumFixtureParams + 1);
    // Also proves that a double comes back correctly through a raw call.
    EXPECT_DOUBLE_EQ((CallSlot<double>(controller, 14, ParamID{kFixtureMix})), 1.0);
    EXPECT_NE((CallSlot<uint32>(requirements, 3)) & ContextRequirements::kNeedTempo, 0u);
    static_cast<IProcessContextRequirements*>(requirements)->release();

    // Arguments the interface declares as references arrive as pointers, and a faulty host may send null.
    EXPECT_EQ((CallSlot<tresult>(component, 8, MediaTypes::kAudio, BusDirections::kInput, 0,
                                 static_cast<BusInfo*>(nullptr))), kInvalidArgument);
    EXPECT_EQ((CallSlot<tresult>(processor, 4, BusDirections::kInput, 0,
                                 static_cast<SpeakerArrangement*>(nullptr))), kInvalidArgument);
    EXPECT_EQ((CallSlot<tresult>(processor, 7, static_cast<ProcessSetup*>(nullptr))), kInvalidArgument);
    EXPECT_EQ((CallSlot<tresult>(processor, 9, static_cast<ProcessData*>(nullptr))), kInvalidArgument);
    EXPECT_EQ((CallSlot<tresult>(controller, 9, 0, static_cast<ParameterInfo*>(nullptr))), kInvalidArgument);
    // The text is a readable number, so the null result pointer is the only thing wrong with the
    // call.
    char16 text[] = u"1";
    EXPECT_EQ((CallSlot<tresult>(controller, 11, ParamID{0}, static_cast<char16*>(text),
                                 static_cast<double*>(nullptr))), kInvalidArgument);
}

TEST(Vst3Abi, ParameterAndBusInfoAtTheSheetsOffsets) {
    Instance<NuvelFixture> fx;
    // The last field is four bytes at 788, which makes 792; the alignment suits the double at 776.
    alignas(8) std::uint8_t info[792];
    // A pattern instead of zeros, because several expected values are 0 or empty and would pass on
    // a cleared buffer even if the field was never written.
    std::memset(info, 0xEE, sizeof(info));
    ASSERT_EQ((CallSlot<tresult>(fx.controller, 9, int32{kFixtureMode}, static_cast<void*>(info))), kResultOk);
    EXPECT_EQ(At<std::uint32_t>(info, 0), std::uint32_t{kFixtureMode});
    EXPECT_EQ(Utf16At(info, 4), "Mode");
    // Each text takes 128 units of 2 bytes: the title starts at 4, the short title at 260 and the
    // unit text at 516.
    EXPECT_EQ(Utf16At(info, 516), "");
    EXPECT_EQ(At<std::int32_t>(info, 772), 2);        // three values
    EXPECT_EQ(At<double>(info, 776), 0.0);
    EXPECT_EQ(At<std::int32_t>(info, 784), 0);        // root unit
    EXPECT_EQ(At<std::int32_t>(info, 788), 1 | 8);    // can automate, list

    // Three 4-byte fields, 256 bytes of name starting at 12, then the type at 268 and the flags at
    // 272, 276 bytes in all.
    alignas(4) std::uint8_t bus[276];
    std::memset(bus, 0xEE, sizeof(bus));
    ASSERT_EQ((CallSlot<tresult>(fx.component, 8, MediaTypes::kAudio, BusDirections::kOutput, 0,
                                 static_cast<void*>(bus))), kResultOk);
    EXPECT_EQ(At<std::int32_t>(bus, 0), MediaTypes::kAudio);
    EXPECT_EQ(At<std::int32_t>(bus, 4), BusDirections::kOutput);
    EXPECT_EQ(At<std::int32_t>(bus, 8), 2);
    EXPECT_EQ(Utf16At(bus, 12), "Output");
    EXPECT_EQ(At<std::int32_t>(bus, 268), BusTypes::kMain);
    EXPECT_EQ(At<std::uint32_t>(bus, 272), BusFlags::kDefaultActive);
}

TEST(Vst3Abi, ProcessDataBuiltFromRawBytes) {
    Instance<NuvelFixture> fx;
    // Three 4-byte fields end at 12, and the sample rate sits at 16 because a double is aligned to
    // 8. The gap stays zero.
    alignas(8) std::uint8_t setup[24] = {};
    Put<std::int32_t>(setup, 0, ProcessModes::kRealtime);
    Put<std::int32_t>(setup, 4, SymbolicSampleSizes::kSample32);
    Put<std::int32_t>(setup, 8, 64);
    Put<double>(setup, 16, 44100.0);
    ASSERT_EQ((CallSlot<tresult>(fx.processor, 7, static_cast<void*>(setup))), kResultOk);
    ASSERT_EQ(fx.component->setActive(1), kResultOk);

    // Shorter than the 64 frames announced in the setup, as a host's block may be.
    constexpr int kFrames = 48;
    float left[kFrames], right[kFrames], outL[kFrames] = {}, outR[kFrames] = {};
    // The channels carry different ramps so that swapped or duplicated channels are noticed, and
    // the values reach 11.75 and -23.5, so clipping would show too. All are exact in a float.
    // right[0] is -0.0f, whose sign bit the later memcmp also compares.
    for (int i = 0; i < kFrames; ++i) {
        left[i] = 0.25f * float(i);
        right[i] = -0.5f * float(i);
    }
    float* inPtrs[2] = {left, right};
    float* outPtrs[2] = {outL, outR};
    // The channel count is at 0, the silence flags at 8 and the pointer to the channel array at
    // 16.
    alignas(8) std::uint8_t inBus[24] = {}, outBus[24] = {};
    Put<std::int32_t>(inBus, 0, 2);
    Put<float**>(inBus, 16, inPtrs);
    Put<std::int32_t>(outBus, 0, 2);
    // All flags start set, so finding 0 afterwards proves that process wrote them.
    Put<std::uint64_t>(outBus, 8, ~0ull);
    Put<float**>(outBus, 16, outPtrs);
    // The bytes from 40 on hold the pointers for parameter changes, events and context. They stay
    // null, so this block must also work without any of them.
    alignas(8) std::uint8_t data[80] = {};
    Put<std::int32_t>(data, 4, SymbolicSampleSizes::kSample32);
    Put<std::int32_t>(data, 8, kFrames);
    Put<std::int32_t>(data, 12, 1);
    Put<std::int32_t>(data, 16, 1);
    Put<void*>(data, 24, inBus);
    Put<void*>(data, 32, outBus);
    ASSERT_EQ((CallSlot<tresult>(fx.processor, 9, static_cast<void*>(data))), kResultOk);
    EXPECT_EQ(0, std::memcmp(outL, left, sizeof(left)));
    EXPECT_EQ(0, std::memcmp(outR, right, sizeof(right)));
    EXPECT_EQ(At<std::uint64_t>(outBus, 8), 0u); // silence flags cleared
}

TEST(Vst3Abi, FactoryRecordsAtTheSheetsOffsets) {
    // The creation function is null because the test only reads records and never asks for an
    // instance.
    const ModuleClass moduleClass{FamilyClass("NvVa"), nullptr};
    Vst3Factory factory(moduleClass);
    // Sized for the Unicode record, the larger of the two read into it; the 8-bit one ends at 440.
    alignas(4) std::uint8_t info[696];
    // The cast comes before the conversion to void* so that the address passed is the one whose
    // table holds the factory's slots.
    ASSERT_EQ((CallSlot<tresult>(static_cast<IPluginFactory3*>(&factory), 7, 0, static_cast<void*>(info))),
              kResultOk);
    EXPECT_EQ(Hex(info, 16), Hex(ClassIdOf(FourCharCode("NvVa")).bytes, 16));
    EXPECT_EQ(At<std::int32_t>(info, 16), 0x7FFFFFFF);
    EXPECT_STREQ(reinterpret_cast<const char*>(info + 20), "Audio Module Class");
    EXPECT_STREQ(reinterpret_cast<const char*>(info + 52), "VASKO - NUVEL");
    EXPECT_EQ(At<std::uint32_t>(info, 116), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(info + 120), "Fx|EQ");
    // The class record leaves its vendor empty; the name stands in the factory record read at the
    // end.
    EXPECT_STREQ(reinterpret_cast<const char*>(info + 248), "");
    EXPECT_STREQ(reinterpret_cast<const char*>(info + 312), "1.0.0");
    EXPECT_STREQ(reinterpret_cast<const char*>(info + 376), "VST 3.8.1");

    ASSERT_EQ((CallSlot<tresult>(static_cast<IPluginFactory3*>(&factory), 8, 0, static_cast<void*>(info))),
              kResultOk);
    EXPECT_STREQ(reinterpret_cast<const char*>(info + 20), "Audio Module Class");
    // Only some texts widen to UTF-16. The name now takes 128 bytes, moving the flags from 116 to
    // 52 + 128 = 180, while category and subcategories remain 8-bit.
    EXPECT_EQ(Utf16At(info, 52, 64), "VASKO - NUVEL");
    EXPECT_EQ(At<std::uint32_t>(info, 180), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(info + 184), "Fx|EQ");
    EXPECT_EQ(Utf16At(info, 312, 64), "");
    EXPECT_EQ(Utf16At(info, 440, 64), "1.0.0");
    EXPECT_EQ(Utf16At(info, 568, 64), "VST 3.8.1");

    // 64 bytes of vendor, 256 of URL and 128 of e-mail put the flags at 448.
    alignas(4) std::uint8_t fi[452];
    ASSERT_EQ((CallSlot<tresult>(static_cast<IPluginFactory3*>(&factory), 3, static_cast<void*>(fi))), kResultOk);
    EXPECT_STREQ(reinterpret_cast<const char*>(fi), "NUVEL");
    EXPECT_STREQ(reinterpret_cast<const char*>(fi + 64), "");
    EXPECT_STREQ(reinterpret_cast<const char*>(fi + 320), "");
    EXPECT_EQ(At<std::int32_t>(fi, 448), 16);
    EXPECT_EQ((CallSlot<int32>(static_cast<IPluginFactory3*>(&factory), 4)), 1);
}

} // namespace
} // namespace nuvel::vst3::testing
